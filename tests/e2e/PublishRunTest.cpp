// A publisher's release made with patchtool from installation trees, checked by Info-ZIP, and
// the real launcher run through it against nginx: plain, signed, and with a replayed archive.
#include "tests/e2e/LauncherRunFixture.h"
#include "tests/support/TestData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

const std::string kPatchtool = std::string(SELKA_TOOLS_DIR) + "/patchtool";

class PublishRun : public LauncherRunFixture
{
protected:
    void SetUp() override
    {
        LauncherRunFixture::SetUp();
        // The releases folder sits beside the game folder and is named after it with "-releases",
        // so it is not part of the installation and TearDown can remove it whole.
        m_releases = m_game.file("../" + fs::path(m_game.path()).filename().string() + "-releases");
        // Four installation trees, each one level newer; the installation starts at the first.
        tree(1, "Data\\3DData\\Char\\hero.mdl", "hero, level one");
        // Five thousand copies of one letter compress well, while the 1 MiB of random bytes added
        // in t3 does not; the archive checks below expect both kinds.
        tree(1, "data\\interface\\readme.txt", std::string(5000, 'r'));
        tree(1, "system\\old.cfg", "no longer shipped");
        tree(1, "notes.txt", "notes 1");
        // Each newer tree starts as a full copy of the one before, so every level only writes or
        // removes what differs from its predecessor.
        copyTree(2, 1);
        tree(2, "Data\\3DData\\Char\\hero.mdl", "hero, level two");
        tree(2, "Data\\Map\\field.map", std::string(100000, 'f'));
        // old.cfg is dropped from t2, so publish reports it as the one deleted file in the step
        // from level one to level two.
        fs::remove(m_releases + "/t2/system/old.cfg");
        copyTree(3, 2);
        // Same files in other case: unchanged when equal, changed (under the new case) when not.
        fs::rename(m_releases + "/t3/data", m_releases + "/t3/DATA");
        fs::rename(m_releases + "/t3/Data/Map/field.map", m_releases + "/t3/Data/Map/FIELD.map");
        tree(3, "Data\\Map\\FIELD.map", std::string(100000, 'g'));
        // The same randomBytes call is repeated in the first test's checks, and those checks
        // expect these exact bytes in the installation.
        tree(3, "Data\\Sound\\bgm.ogg", randomBytes(1 << 20, 42));
        copyTree(4, 3);
        tree(4, "notes.txt", "notes 4");
        // Only t1's regular files are copied into the game folder, keyed by their path relative to
        // t1, so the installation starts at level one.
        for (const auto& item : fs::recursive_directory_iterator(m_releases + "/t1")) {
            if (item.is_regular_file())
                m_game.write(fs::relative(item.path(), m_releases + "/t1").string(),
                             readAll(item.path().string()));
        }
        m_game.write("_DONOTUSEENGINEPACK", "");
        // The list pairs each level with its tree folder, oldest first, and starts with a '#'
        // line; every test expects publish to exit with 0 on this list.
        std::ofstream(m_releases + "/levels.txt") << "# version tree\n202612160001 t1\n202612160002 t2\n"
                                                     "202612160003 t3\n202612160004 t4\n";
    }

    void TearDown() override
    {
        LauncherRunFixture::TearDown();
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ec;
        fs::remove_all(m_releases, ec);
    }

    // Reads the whole file as bytes. A missing file leaves the stream failed, so the result is an
    // empty string rather than an exception.
    static std::string readAll(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Writes content under t<level> at a game-style name, turning backslashes into '/' and
    // creating folders as needed; writing the same name again replaces the file, as level two does
    // for hero.mdl.
    void tree(int level, std::string name, const std::string& content)
    {
        std::replace(name.begin(), name.end(), '\\', '/');
        const fs::path path = fs::path(m_releases) / ("t" + std::to_string(level)) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    void copyTree(int level, int from)
    {
        fs::copy(m_releases + "/t" + std::to_string(from), m_releases + "/t" + std::to_string(level),
                 fs::copy_options::recursive);
    }

    // patchtool publish into the patch host; its output.
    std::string publish(const std::string& options = std::string())
    {
        // Runs publish through the shell with stderr merged and the exit status appended as
        // "exit=N". A failure shows the tool's own output in the message, and the output is still
        // returned so tests can search it for report lines.
        const std::string output =
            commandOutput(kPatchtool + " publish '" + m_releases + "/levels.txt' -o '" + m_www + "' " +
                          options + " 2>&1; echo \"exit=$?\"");
        EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
        return output;
    }

    // The archive published under a level holds the step to the next level. For example, level
    // two's archive carries bgm.ogg and FIELD.map, which first appear in t3.
    std::string archive(const std::string& level) const { return m_www + "/pc/jscs/" + level + ".zip"; }

    std::string m_releases;
};

} // namespace

TEST_F(PublishRun, ThreeLevelsFromTreesAreAcceptedByUnzipAndBringTheInstallationToTheNewestTree)
{
    const std::string report = publish();
    // Worked from the trees, t1 to t2 gives: field.map new, hero.mdl changed, readme.txt and
    // notes.txt unchanged, and old.cfg deleted.
    EXPECT_NE(report.find("level 202612160001 -> 202612160002: 1 new, 1 changed, 2 unchanged, 1 deleted"),
              std::string::npos)
        << report;
    // Each deleted file is listed on its own indented line under its step, using the game's
    // backslash separator.
    EXPECT_NE(report.find("  system\\old.cfg\n"), std::string::npos) << report;
    // Worked from the trees, t2 to t3 gives: bgm.ogg new and FIELD.map changed. hero.mdl,
    // notes.txt and readme.txt count as unchanged even though readme now lies under DATA.
    EXPECT_NE(report.find("level 202612160002 -> 202612160003: 1 new, 1 changed, 3 unchanged, 0 deleted"),
              std::string::npos)
        << report;
    // The host's version file names level four, the newest level, which has no archive of its own
    // because nothing follows it.
    EXPECT_EQ(readAll(m_www + "/pc/jscs/2026OrvVerInfo_New.ver"), "202612160004");

    // Each archive must pass Info-ZIP's integrity test and also extract with patchtool's own
    // reader, into a check-<level> folder.
    for (const char* level : {"202612160001", "202612160002", "202612160003"}) {
        const std::string test = commandOutput("unzip -t '" + archive(level) + "' 2>&1; echo \"exit=$?\"");
        EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;
        EXPECT_NE(test.find("exit=0"), std::string::npos) << test;
        const std::string out = m_game.file("check-" + std::string(level));
        const std::string extract = commandOutput(kPatchtool + " extract '" + archive(level) + "' '" + out +
                                                  "' >/dev/null 2>&1; echo $?");
        // With only "echo $?" after the redirect, success prints exactly "0" and a newline.
        EXPECT_EQ(extract, "0\n") << level;
    }
    // Incompressible data is stored, the rest deflated; names carry the game's separators.
    const std::string verbose = commandOutput("unzip -v '" + archive("202612160002") + "' 2>&1");
    // "Stored" and "Defl:N" are unzip -v's method names. Level two's archive holds both the random
    // bgm.ogg and the repetitive FIELD.map.
    EXPECT_NE(verbose.find("Stored"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Defl:N"), std::string::npos) << verbose;
    // Entry names keep backslashes, matching the names passed to tree() rather than the '/' paths
    // on disk.
    EXPECT_NE(verbose.find("Data\\Sound\\bgm.ogg"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("Data\\Map\\FIELD.map"), std::string::npos) << verbose;

    serve();
    auto launcher = launch();
    // The launcher has to apply all three archives in order before it reports ready; the log and
    // message boxes are printed if it never does.
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160004");
    EXPECT_EQ(m_game.read("Data/3DData/Char/hero.mdl"), "hero, level two");
    // field.map holds level three's 'g' content under its old-case name, so the case change to
    // FIELD.map did not add a second file.
    EXPECT_EQ(m_game.read("Data/Map/field.map"), std::string(100000, 'g'));
    EXPECT_EQ(m_game.read("Data/Sound/bgm.ogg"), randomBytes(1 << 20, 42));
    EXPECT_EQ(m_game.read("data/interface/readme.txt"), std::string(5000, 'r'));
    EXPECT_EQ(m_game.read("notes.txt"), "notes 4");
    EXPECT_FALSE(m_game.exists("DATA")) << "a second folder differing only in case";
    EXPECT_TRUE(m_game.exists("system/old.cfg")) << "archives cannot delete; the report says so";
    // An empty string means no message box was shown during the run.
    EXPECT_EQ(messageBoxes(), "");
    launcher->terminate();
    EXPECT_TRUE(launcher->wait(20000).exited);
}

TEST_F(PublishRun, SignedReleaseRunsThroughAndAnOlderArchiveServedUnderANewerNameIsRefused)
{
    const std::string key = m_releases + "/publisher.pem";
    // Creates an Ed25519 private key with OpenSSL; only the status is printed, so success reads
    // "0" and a newline.
    ASSERT_EQ(commandOutput("openssl genpkey -algorithm ed25519 -out '" + key + "' 2>&1; echo $?"), "0\n");
    const std::string report = publish("--sign-key '" + key + "'");
    const size_t at = report.find("patchPublicKey=");
    ASSERT_NE(at, std::string::npos) << report;
    // The substring runs from "patchPublicKey=" up to the next newline, so publicKey holds the
    // whole setting line ready to append to debugcfg.ini.
    const std::string publicKey = report.substr(at, report.find('\n', at) - at);
    // Signing adds a .sig file beside each archive and beside the version file.
    EXPECT_TRUE(fs::exists(archive("202612160003") + ".sig"));
    EXPECT_TRUE(fs::exists(m_www + "/pc/jscs/2026OrvVerInfo_New.ver.sig"));

    // The level-one archive and its signature served again as level two's.
    fs::copy_file(archive("202612160001"), archive("202612160002"), fs::copy_options::overwrite_existing);
    fs::copy_file(archive("202612160001") + ".sig", archive("202612160002") + ".sig",
                  fs::copy_options::overwrite_existing);
    const std::string access = m_game.file("access.log");
    // The host writes an access log into the game folder, and the checks below read it back
    // through m_game.
    serve("access_log " + access + ";");
    // The key line is appended with CRLF, which makes this installation ask for signatures; the
    // last test shows that without a key none are requested.
    m_game.write("debugcfg.ini", m_game.read("debugcfg.ini") + publicKey + "\r\n");
    auto launcher = launch();
    // There is no wait for the ready stage here: the refused update ends the launcher, so the test
    // only waits up to a minute for it to exit.
    const ChildResult result = launcher->wait(60000);
    ASSERT_TRUE(result.exited) << launcherLog();
    // Exactly one message box is expected, with its title and text separated by a tab.
    EXPECT_EQ(messageBoxes(), "Selka Online\tAn update could not be installed.\n");
    const std::string log = launcherLog();
    EXPECT_NE(log.find(" signature check failed: pc/jscs/202612160002.zip (signature does not match)\n"),
              std::string::npos)
        << log;
    // The same run also logs the extraction of SelkaPatch.orp failing because the file does not
    // exist.
    EXPECT_NE(log.find(" extraction failed: SelkaPatch.orp(not existed)\n"), std::string::npos) << log;
    // The first, genuine level went in; nothing of the refused archive did.
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    EXPECT_EQ(m_game.read("Data/3DData/Char/hero.mdl"), "hero, level two");
    const std::string requests = m_game.read("access.log");
    // The version file's signature is requested with a "?t=" query, and level one's archive
    // signature without one, as the trailing space shows.
    EXPECT_NE(requests.find("GET /pc/jscs/2026OrvVerInfo_New.ver.sig?t="), std::string::npos) << requests;
    EXPECT_NE(requests.find("GET /pc/jscs/202612160001.zip.sig "), std::string::npos) << requests;

    // The genuine archive back in place: the same installation runs on to the newest level.
    ASSERT_EQ(std::system(("rm -f '" + m_game.file("boxes.txt") + "'").c_str()), 0);
    // Publishing again overwrites the replayed archive and signature with genuine ones. The same
    // key yields the same setting line, so debugcfg.ini needs no change.
    const std::string republish = publish("--sign-key '" + key + "'");
    EXPECT_NE(republish.find(publicKey), std::string::npos) << "same key, same setting";
    // This second launch starts at level two and applies the remaining archives to reach level
    // four.
    auto again = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160004");
    EXPECT_EQ(m_game.read("notes.txt"), "notes 4");
    EXPECT_EQ(messageBoxes(), "");
    again->terminate();
    EXPECT_TRUE(again->wait(20000).exited);
}

TEST_F(PublishRun, WithoutAKeyNoSignatureIsAskedFor)
{
    publish();
    const std::string access = m_game.file("access.log");
    serve("access_log " + access + ";");
    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160004");
    const std::string requests = m_game.read("access.log");
    // The same requests as ever: no signatures, and every file whole.
    EXPECT_EQ(requests.find(".sig"), std::string::npos) << requests;
    // Level three's archive is fetched whole with status 200, and no 206 partial answer appears
    // anywhere in the log.
    EXPECT_NE(requests.find("\"GET /pc/jscs/202612160003.zip HTTP/1.1\" 200 "), std::string::npos)
        << requests;
    EXPECT_EQ(requests.find("\" 206 "), std::string::npos) << requests;
    launcher->terminate();
    EXPECT_TRUE(launcher->wait(20000).exited);
}

// The levels of a new year: 202612300001, 202701020001, 202701050001, 202701080001, published by
// patchtool, and a player at the first. The run keeps asking for the version file its start
// named (2026...); each level is applied and the installation matches the newest level's
// manifest byte for byte. The next start asks for the 2027... file and finds nothing to do.
TEST_F(PublishRun, LevelsAcrossTheFirstFourCharactersBringThePlayerToTheNewestLevel)
{
    // The truncating open replaces the fixture's list. The first four characters of the level now
    // change between level one and level two.
    std::ofstream(m_releases + "/levels.txt", std::ios::trunc)
        << "202612300001 t1\n202701020001 t2\n202701050001 t3\n202701080001 t4\n";
    // The installation is declared to be at the first level of this new list.
    m_game.write("SelkaVerInfo.ver", "202612300001");
    publish();
    const std::string access = m_game.file("access.log");
    serve("access_log " + access + ";");

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202701080001");
    EXPECT_EQ(messageBoxes(), "");
    launcher->terminate();
    EXPECT_TRUE(launcher->wait(20000).exited);
    std::string requests = m_game.read("access.log");
    // The archives of levels one to three must each be fetched in full.
    for (const char* archive : {"202612300001", "202701020001", "202701050001"})
        EXPECT_NE(requests.find(std::string("\"GET /pc/jscs/") + archive + ".zip HTTP/1.1\" 200 "),
                  std::string::npos)
            << archive << "\n"
            << requests;
    // The host's version files, under either four-character prefix, must not end up in the
    // installation.
    for (const char* name : {"2026OrvVerInfo_New.ver", "2027OrvVerInfo_New.ver"})
        EXPECT_FALSE(m_game.exists(name)) << name;

    // patchtool verify compares the installation with the newest level's manifest; its report must
    // count zero damaged files, and the tool must exit with 0.
    const std::string verify = commandOutput(kPatchtool + " verify '" + m_game.path() + "' '" + m_www +
                                             "/pc/jscs/202701080001.manifest' 2>&1; echo \"exit=$?\"");
    EXPECT_NE(verify.find("\"damaged\":0,"), std::string::npos) << verify;
    EXPECT_NE(verify.find("exit=0"), std::string::npos) << verify;

    // The next start: at the newest level, asking for the version file its level names.
    fs::remove_all(m_shots);
    auto again = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    const std::string log = launcherLog();
    // The second start requests the version file under the newest level's first four characters.
    EXPECT_NE(log.find("/pc/jscs/2027OrvVerInfo_New.ver?t="), std::string::npos) << log;
    // The log has no "Download:" line, so nothing beyond the version file is fetched.
    EXPECT_EQ(log.find("Download:"), std::string::npos) << log;
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202701080001");
    again->terminate();
    EXPECT_TRUE(again->wait(20000).exited);
}
