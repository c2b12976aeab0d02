// Repair through the real launcher: a three-level release published with patchtool (manifests,
// a full base archive), an installation brought to the newest level with packing, then damaged
// in every way and repaired with "Tolvane --repair" against nginx: byte for byte, only the
// damaged entries fetched, nothing else touched; a refused manifest, a host without ranges, and
// repairs killed at random moments.
#include "patch/manifest/Manifest.h"
#include "tests/e2e/LauncherRunFixture.h"
#include "tests/support/TestData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

const std::string kPatchtool = std::string(SELKA_TOOLS_DIR) + "/patchtool";
// Index i names tree t(i+1), both in SetUp's folders and in the level list.
const char* const kLevels[] = {"202612160001", "202612160002", "202612160003"};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Turns a game name with backslashes into the '/' path used on disk and by m_game.
std::string slashed(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Files of a tree by game name.
using Tree = std::map<std::string, std::string>;

// The fixture builds three trees in memory, each derived from the one before, and writes them
// under t1..t3 with a list for publish. The installation gets tree one plus a save file that no
// tree holds. Each test publishes with a full base archive, updates through the launcher, then
// damages the installation and repairs it.
class RepairRun : public LauncherRunFixture
{
protected:
    void SetUp() override
    {
        LauncherRunFixture::SetUp();
        m_releases = m_game.file("../" + fs::path(m_game.path()).filename().string() + "-releases");
        // Random payloads stand for files that do not compress. Files under Data\3DData end up
        // inside packs in the installation, as expectNewestTree reads them.
        Tree one = {
            {"Data\\3DData\\Char\\hero.mdl", randomBytes(30000, 1)},
            {"Data\\3DData\\Char\\cape.mdl", std::string(20000, 'c')},
            {"Data\\3DData\\Tree\\oak.mdl", randomBytes(12000, 2)},
            {"Data\\Sound\\bgm.ogg", randomBytes(1 << 20, 3)},
            {"sys\\base.cfg", "never changed"},
            {"sys\\keys.cfg", std::string(3000, 'k')},
            {"notes.txt", "notes 1"},
        };
        // This adds twelve maps, m10 to m21, each 4000+100*i bytes of one letter: m10 is 4000 'a's
        // and m21 is 5100 'l's.
        for (int i = 0; i < 12; ++i)
            one["Data\\Map\\m" + std::to_string(10 + i) + ".map"] =
                std::string(4000 + 100 * i, char('a' + i));
        // Level two changes hero.mdl, adds field.map and replaces m12 with a short text.
        Tree two = one;
        two["Data\\3DData\\Char\\hero.mdl"] = randomBytes(31000, 4);
        two["Data\\Map\\field.map"] = std::string(100000, 'f');
        two["Data\\Map\\m12.map"] = "m12, level two";
        // Level three changes notes.txt, replaces m13 and adds voice.ogg. Files such as bgm.ogg,
        // base.cfg and keys.cfg keep their level-one bytes throughout, and the first test expects
        // their repair to draw on the base archive.
        Tree three = two;
        three["notes.txt"] = "notes 3";
        three["Data\\Map\\m13.map"] = std::string(9000, 'z');
        three["Data\\Sound\\voice.ogg"] = randomBytes(200000, 5);
        m_trees = {one, two, three};
        std::string list;
        for (size_t level = 0; level < m_trees.size(); ++level) {
            const std::string folder = m_releases + "/t" + std::to_string(level + 1);
            for (const auto& [name, data] : m_trees[level]) {
                fs::create_directories(fs::path(folder + "/" + slashed(name)).parent_path());
                std::ofstream(folder + "/" + slashed(name), std::ios::binary) << data;
            }
            // Each list line is "<level> t<n>", in the same order as kLevels.
            list += std::string(kLevels[level]) + " t" + std::to_string(level + 1) + "\n";
        }
        std::ofstream(m_releases + "/levels.txt") << list;
        for (const auto& [name, data] : one)
            m_game.write(slashed(name), data);
        // This file belongs to no tree, and repair must leave it exactly as it is.
        m_game.write("save/slot1.sav", "the player's own game");
    }

    void TearDown() override
    {
        LauncherRunFixture::TearDown();
        std::error_code ec;
        fs::remove_all(m_releases, ec);
    }

    // Always publishes with --full-base. Stderr is merged and the exit status appended as
    // "exit=N", so a failing publish shows its output.
    std::string publish(const std::string& options = std::string())
    {
        const std::string output =
            commandOutput(kPatchtool + " publish '" + m_releases + "/levels.txt' -o '" + m_www +
                          "' --full-base " + options + " 2>&1; echo \"exit=$?\"");
        EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
        return output;
    }

    // The launcher run to its ready state (with `arguments`), and until its log holds
    // `logLine` when one is given, then ended.
    void runLauncher(const std::vector<std::string>& arguments = {}, const std::string& logLine = "")
    {
        std::error_code ec;
        // The screenshot folder is cleared first so that waitForStage sees only this run's stages.
        fs::remove_all(m_shots, ec);
        auto launcher = launch(arguments);
        ASSERT_TRUE(waitForStage("ready", 120000)) << launcherLog() << messageBoxes();
        // The loop polls up to 1200 times at 100 ms, about two minutes. With the default empty
        // logLine, find returns 0, so the loop ends at once and the following expectation holds.
        for (int i = 0; i < 1200 && launcherLog().find(logLine) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_NE(launcherLog().find(logLine), std::string::npos) << launcherLog();
        launcher->terminate();
        EXPECT_TRUE(launcher->wait(20000).exited);
    }

    // Parses a level's published manifest from the host folder; a parse failure fails the test and
    // prints ReadManifest's error.
    patch::Manifest manifest(const std::string& level) const
    {
        patch::Manifest read;
        std::string error;
        EXPECT_TRUE(patch::ReadManifest(readAll(m_www + "/pc/jscs/" + level + ".manifest"), read, error))
            << error;
        return read;
    }

    // Every file of the newest tree, as the installation holds it: loose, or inside its pack.
    void expectNewestTree()
    {
        const Tree& newest = m_trees.back();
        std::map<std::string, Tree> packs;
        for (const auto& [name, data] : newest) {
            if (name.rfind("Data\\3DData\\", 0) == 0) {
                const size_t slash = name.rfind('\\');
                packs[name.substr(0, slash)][name.substr(slash + 1)] = data;
                continue;
            }
            // EXPECT_TRUE on == keeps megabyte-sized payloads out of the failure message.
            EXPECT_TRUE(m_game.read(slashed(name)) == data) << name << " differs";
        }
        for (const auto& [folder, files] : packs) {
            // The extraction folder is a sibling of the game folder and is emptied before and
            // after each pack, so no pack's files leak into the next check.
            const std::string out = m_game.file("../unpacked-" + fs::path(m_game.path()).filename().string());
            std::error_code ec;
            fs::remove_all(out, ec);
            // A pack is its folder's path plus ".pak", so the Char files live in
            // Data/3DData/Char.pak.
            const std::string pack = m_game.file(slashed(folder) + ".pak");
            EXPECT_EQ(commandOutput(std::string(SELKA_TOOLS_DIR) + "/packtool extract '" + pack + "' '" +
                                    out + "' >/dev/null 2>&1; echo $?"),
                      "0\n")
                << folder;
            for (const auto& [file, data] : files)
                EXPECT_TRUE(readAll(out + "/" + file) == data)
                    << folder << "\\" << file << " differs in its pack";
            fs::remove_all(out, ec);
        }
    }

    // Records the modification time of every regular file in the installation, keyed by its path
    // relative to the game folder, so tests can tell which files a run rewrote.
    std::map<std::string, fs::file_time_type> times() const
    {
        std::map<std::string, fs::file_time_type> result;
        for (const auto& entry : fs::recursive_directory_iterator(m_game.path())) {
            const std::string name = fs::relative(entry.path(), m_game.path()).string();
            // Left out: what every launcher run writes, repair or not (its log, pictures, the saved
            // choices, the registry, the version file at the end of a run, the check cache).
            static const char* const kRunFiles[] = {"shots",    "SelkaLauncher.log", "system/launcher.sav",
                                                    "config",   "SelkaVerInfo.ver",  "SelkaCheck.cache",
                                                    "boxes.txt"};
            // Matching is by prefix, so "shots" and "config" exclude everything whose path begins
            // with them.
            const bool runFile = std::any_of(std::begin(kRunFiles), std::end(kRunFiles),
                                             [&](const char* f) { return name.rfind(f, 0) == 0; });
            if (entry.is_regular_file() && !runFile)
                result[name] = entry.last_write_time();
        }
        return result;
    }

    std::string m_releases;
    std::vector<Tree> m_trees;
};

// XORs one byte at the given offset with 0x10 in place, changing the content while keeping the
// size; the offset has to lie inside the file.
void flipByte(const std::string& path, std::streamoff at)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(at);
    char c = 0;
    file.get(c);
    file.seekp(at);
    file.put(static_cast<char>(c ^ 0x10));
}

} // namespace

TEST_F(RepairRun, EveryKindOfDamageIsRepairedFromTheDamagedEntriesAloneAndNothingElseIsTouched)
{
    publish();
    serve();
    // The first run updates to level three and packs Data/3DData/Char into Char.pak before any
    // damage is done.
    runLauncher();
    ASSERT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160003");
    ASSERT_TRUE(m_game.exists("Data/3DData/Char.pak"));
    ASSERT_FALSE(m_game.exists("Data/3DData/Char/hero.mdl")) << "packing removes the loose files";
    expectNewestTree();

    // Damage of every kind; the names the manifest gives the damaged files.
    fs::remove(m_game.file("Data/Map/m10.map"));              // deleted
    fs::resize_file(m_game.file("Data/Sound/bgm.ogg"), 1000); // truncated, from the base archive
    flipByte(m_game.file("Data/Map/field.map"), 5000);        // one byte flipped
    fs::remove(m_game.file("notes.txt"));                     // replaced by a folder
    fs::create_directory(m_game.file("notes.txt"));
    fs::remove_all(m_game.file("sys"));              // a whole folder removed
    fs::remove(m_game.file("Data/3DData/Char.pak")); // a pack deleted
    // These are the game names of files the repair may rewrite. Char.pak is not listed: it was
    // deleted, so it is absent from the times recorded before the repair.
    const std::vector<std::string> damagedFiles = {"Data\\Map\\m10.map",   "Data\\Sound\\bgm.ogg",
                                                   "Data\\Map\\field.map", "notes.txt",
                                                   "sys\\base.cfg",        "sys\\keys.cfg"};
    // The pause gives any rewrite a later modification time than the one recorded next.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = times();

    // Clearing the access log leaves only the repair's requests to count.
    m_server->clearAccessLog();
    runLauncher({"--repair"});
    expectNewestTree();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160003");
    EXPECT_EQ(m_game.read("save/slot1.sav"), "the player's own game");
    const auto after = times();
    // Every file recorded before must still exist afterwards. Undamaged ones, such as the other
    // packs and the save file, must keep exactly the same time.
    for (const auto& [path, time] : before) {
        const bool damaged = std::any_of(damagedFiles.begin(), damagedFiles.end(),
                                         [&](const std::string& name) { return slashed(name) == path; });
        ASSERT_TRUE(after.count(path)) << path << " is gone";
        if (!damaged) {
            EXPECT_TRUE(after.at(path) == time) << path << " was written";
        }
    }
    const std::string log = launcherLog();
    EXPECT_NE(log.find("Repair of level 202612160003"), std::string::npos) << log;

    // Only the damaged entries travelled, in range requests into the archives.
    const patch::Manifest newest = manifest("202612160003");
    // The upper bound on bytes is the compressed size of each damaged file plus every entry of the
    // deleted Char pack.
    uint64_t entryBytes = 0;
    for (const patch::ManifestFile& file : newest.files) {
        const bool packed = file.packFolder == "Data\\3DData\\Char";
        if (packed ||
            std::find(damagedFiles.begin(), damagedFiles.end(), file.gameName) != damagedFiles.end())
            entryBytes += file.compressedSize;
    }
    uint64_t sent = 0;
    size_t ranges = 0;
    // Only requests ending in ".zip" are checked, and each must be a 206 answer to a Range
    // request.
    for (const NginxRequest& request : m_server->accessLog()) {
        if (request.uri.size() < 4 || request.uri.compare(request.uri.size() - 4, 4, ".zip") != 0)
            continue;
        EXPECT_EQ(request.status, 206) << m_server->accessLogText();
        EXPECT_FALSE(request.range.empty()) << m_server->accessLogText();
        sent += request.bytes;
        ++ranges;
    }
    EXPECT_GT(ranges, 0u);
    // Each range may bring up to 4096 bytes beyond the entries themselves; for example, three
    // ranges allow 12288 extra bytes.
    EXPECT_LE(sent, entryBytes + 4096 * ranges) << m_server->accessLogText();
    EXPECT_NE(m_server->accessLogText().find("/pc/jscs/base-202612160001.zip"), std::string::npos)
        << "files no level changed come from the full base archive";
}

TEST_F(RepairRun, AManifestWithABadSignatureIsRefusedAndNothingChanges)
{
    const std::string key = m_releases + "/publisher.pem";
    ASSERT_EQ(commandOutput("openssl genpkey -algorithm ed25519 -out '" + key + "' 2>&1; echo $?"), "0\n");
    const std::string report = publish("--sign-key '" + key + "'");
    const size_t at = report.find("patchPublicKey=");
    ASSERT_NE(at, std::string::npos) << report;
    serve();
    // The key goes in before the first run, so the update to level three is already
    // signature-checked.
    m_game.write("debugcfg.ini",
                 m_game.read("debugcfg.ini") + report.substr(at, report.find('\n', at) - at) + "\r\n");
    runLauncher();
    ASSERT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160003");

    // Level two's genuine manifest and signature served as level three's.
    const std::string folder = m_www + "/pc/jscs/";
    fs::copy_file(folder + "202612160002.manifest", folder + "202612160003.manifest",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(folder + "202612160002.manifest.sig", folder + "202612160003.manifest.sig",
                  fs::copy_options::overwrite_existing);
    // One map is removed so that a repair would have work to do if it accepted the manifest.
    fs::remove(m_game.file("Data/Map/m10.map"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = times();
    runLauncher({"--repair"});
    EXPECT_FALSE(m_game.exists("Data/Map/m10.map"));
    // Equal maps mean the same set of files with the same times; together with the map still being
    // absent, this shows the repair wrote nothing.
    EXPECT_TRUE(times() == before) << "a refused manifest changes nothing";
    const std::string log = launcherLog();
    EXPECT_NE(log.find("the manifest's signature is refused"), std::string::npos) << log;
}

TEST_F(RepairRun, AHostWithoutRangesIsReadWholeOnceAndTheLogSaysSo)
{
    publish();
    serve();
    runLauncher();
    // max_ranges 0 makes nginx ignore Range headers and answer with the whole file.
    serve("max_ranges 0;");
    // Two files of the base archive with a large one between them: two ranges, one answer.
    fs::remove(m_game.file("Data/Map/m10.map"));
    fs::remove(m_game.file("sys/keys.cfg"));
    runLauncher({"--repair"});
    expectNewestTree();
    const std::string log = launcherLog();
    EXPECT_NE(log.find("ignores range requests: base-202612160001.zip is downloaded whole"),
              std::string::npos)
        << log;
    // Exactly one archive request is expected: the base archive, read whole once, serves both
    // missing files.
    size_t archiveRequests = 0;
    for (const NginxRequest& request : m_server->accessLog())
        archiveRequests += request.uri.find(".zip") != std::string::npos;
    EXPECT_EQ(archiveRequests, 1u) << m_server->accessLogText();
}

TEST_F(RepairRun, ARepairKilledAtRandomMomentsLeavesEveryFileOldOrNewAndASecondRepairFinishes)
{
    publish();
    serve();
    runLauncher();
    // Served slowly, so that a kill can land while bytes arrive, while files are placed or a
    // pack is built.
    serve("limit_rate 4m;");
    // Each file is overwritten with "cut", so after any kill it must read either "cut" or its
    // newest content.
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"Data/Sound/bgm.ogg", "cut"}, {"Data/Sound/voice.ogg", "cut"},
        {"Data/Map/field.map", "cut"}, {"Data/Map/m11.map", "cut"},
        {"notes.txt", "cut"},
    };
    for (const auto& [path, content] : damaged)
        m_game.write(path, content);
    // Removing Tree.pak forces the repair to rebuild a pack, which gives a kill one more moment to
    // land in.
    fs::remove(m_game.file("Data/3DData/Tree.pak"));
    const Tree& newest = m_trees.back();
    const std::string url = m_server->url("/pc/jscs/");
    // The seed comes from random_device, so kill moments differ between runs; the failure message
    // reports the delay used.
    std::mt19937 random(std::random_device{}());
    for (int kill = 0; kill < 5; ++kill) {
        const int afterMs = std::uniform_int_distribution<int>(20, 400)(random);
        {
            // patchtool's repair runs directly against the host with the test CA. The block scope
            // ends the child before the files are checked.
            RunningChild repair(kPatchtool, {"repair", m_game.path(), url, "--ca", testCaFile()},
                                m_game.path(), {});
            std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
            repair.kill();
            repair.wait(10000);
        }
        for (const auto& [path, content] : damaged) {
            std::string name = path;
            // The path is turned back into a backslash game name to look up the file's newest
            // content.
            std::replace(name.begin(), name.end(), '/', '\\');
            const std::string now = m_game.read(path);
            EXPECT_TRUE(now == content || now == newest.at(name))
                << path << " is neither old nor new after a kill at " << afterMs << " ms";
        }
    }
    // A final, uninterrupted repair must exit with 0 and leave the whole newest tree in place.
    const std::string last = commandOutput(kPatchtool + " repair '" + m_game.path() + "' '" + url +
                                           "' --ca '" + testCaFile() + "' 2>&1; echo \"exit=$?\"");
    EXPECT_NE(last.find("exit=0"), std::string::npos) << last;
    expectNewestTree();
    // No folder starting with ".SelkaPatch-" may remain at the top of the installation.
    for (const auto& entry : fs::directory_iterator(m_game.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".SelkaPatch-", 0), 0u) << "a staging folder stays";
}

TEST_F(RepairRun, TheQuickCheckAtStartRepairsWhatChangedBesideTheReadyWindow)
{
    publish();
    serve();
    runLauncher();
    // quickCheck=1 is appended, and the next start runs the check after ready.
    m_game.write("debugcfg.ini", m_game.read("debugcfg.ini") + "quickCheck=1\r\n");
    // The first start with the key fills the check cache; nothing is damaged yet.
    runLauncher({}, "Quick check finished");
    EXPECT_NE(launcherLog().find("Quick check of level 202612160003"), std::string::npos) << launcherLog();
    // m12 is cut to three bytes and m15 removed; the next start's quick check has to restore both.
    fs::resize_file(m_game.file("Data/Map/m12.map"), 3);
    fs::remove(m_game.file("Data/Map/m15.map"));
    runLauncher({}, "Quick check finished");
    expectNewestTree();
    const std::string log = launcherLog();
    EXPECT_NE(log.find("repair: Data\\Map\\m12.map is restored"), std::string::npos) << log;
    EXPECT_NE(log.find("repair: Data\\Map\\m15.map is restored"), std::string::npos) << log;
}

TEST_F(RepairRun, AQuickCheckOnASlowHostHoldsNeitherTheStartButtonNorAClose)
{
    publish();
    serve();
    runLauncher();
    // A manifest of 1 MiB at 8 KiB a second: the check would wait two minutes for it (what it
    // holds does not matter: neither run reads it to its end).
    std::ofstream(m_www + "/pc/jscs/202612160003.manifest", std::ios::binary | std::ios::trunc)
        << randomBytes(1 << 20, 9);
    // The location block slows only requests for .manifest files.
    serve("location ~ \\.manifest$ { limit_rate 8k; }");
    m_game.write("debugcfg.ini", m_game.read("debugcfg.ini") + "quickCheck=1\r\n");
    // Polls up to 600 times at 100 ms, about a minute, and reports whether the line appeared.
    auto waitForLog = [this](const std::string& line) {
        for (int i = 0; i < 600 && launcherLog().find(line) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return launcherLog().find(line) != std::string::npos;
    };

    // Closed while the manifest comes: the launcher ends at once.
    {
        auto launcher = launch();
        ASSERT_TRUE(waitForLog("Quick check of level 202612160003")) << launcherLog();
        // A one-second pause so the close lands while the manifest is still arriving.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(pressClose(*launcher)) << launcherLog();
        // Waits up to 300 times 100 ms, 30 s, for the launcher to exit; thread stacks are taken
        // only if it is still running.
        for (int i = 0; i < 300 && launcher->running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string stacks = launcher->running() ? launcher->threadStacks() : std::string();
        const ChildResult result = launcher->wait(1000);
        EXPECT_TRUE(result.exited) << "still running 30 s after its window closed; its threads:\n" << stacks;
        EXPECT_NE(launcherLog().find("repair: the manifest's fetch is stopped"), std::string::npos)
            << launcherLog();
    }

    // The start button works while the check waits; starting the game drops the check.
    {
        std::error_code ec;
        fs::remove_all(m_shots, ec);
        auto launcher = launch();
        ASSERT_TRUE(waitForStage("ready", 60000)) << launcherLog() << messageBoxes();
        ASSERT_TRUE(waitForLog("Quick check of level 202612160003")) << launcherLog();
        // Start is pressed while the quick check still waits for the manifest.
        ASSERT_TRUE(pressStart(*launcher)) << launcherLog();
        const ChildResult result = launcher->wait(20000);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(launcherLog().find("Quick check dropped: the game starts"), std::string::npos)
            << launcherLog();
        std::string client;
        // The record file is polled up to 300 times at 20 ms, about six seconds, until it holds an
        // "accepted=" line.
        for (int i = 0; i < 300 && client.find("accepted=") == std::string::npos; ++i) {
            client = m_game.read("SELKAClient.record");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_NE(client.find("accepted=true"), std::string::npos) << client;
    }
    EXPECT_EQ(messageBoxes(), "");
}
