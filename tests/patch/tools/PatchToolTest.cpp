// patchtool as publishers and scripts run it: the launcher's log lines on standard output and
// an exit status that tells whether the step worked.
#include "tests/patch/tools/ToolRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// Four runs of extract: a good archive, one whose entry climbs out of the target folder, an
// archive that does not exist, and no arguments at all. Only the last has its exact status fixed
// (2); the failing ones need just a nonzero status.
TEST(PatchTool, ExtractPrintsTheLauncherLogAndFailsOnABadArchive)
{
    TempGameFolder folder;
    // The explicit "Data/" directory entry is why the log below counts two entries, a 0th for the
    // folder and a 1st for the file.
    ZipBuilder().directory("Data/").file("Data/a.txt", "alpha").writeTo(folder.file("good.zip"));
    ToolRun run = runTool({"extract", folder.file("good.zip"), folder.file("game")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(folder.read("game/Data/a.txt"), "alpha");
    // Every line of the log starts with a number that changes from run to run; this turns it into
    // "T", so "1734 archive count: 1" becomes "T archive count: 1". "$1" puts back the newline the
    // match consumed.
    const std::string shape = std::regex_replace(run.output, std::regex("(^|\n)[0-9]+ "), "$1T ");
    // A substring search, so lines the tool prints before or after these five do not matter, but
    // these must be adjacent and in this order.
    EXPECT_NE(shape.find("T archive count: 1, password: )\n"
                         "T ...0th Data/ information(size: 51)\n"
                         "T ...file extraction is succeed\n"
                         "T ...1th Data/a.txt information(size: 56)\n"
                         "T ...file extraction is succeed\n"),
              std::string::npos)
        << run.output;

    // The entry would land at game/../escape.txt, that is beside "game" in the temporary folder,
    // which is where the check below looks for it.
    ZipBuilder().file("../escape.txt", "x").writeTo(folder.file("bad.zip"));
    run = runTool({"extract", folder.file("bad.zip"), folder.file("game")});
    EXPECT_NE(run.exitCode, 0);
    // The refusal is reported in the same log form as a success, not only through the exit status.
    EXPECT_NE(run.output.find("...file extraction is failed\n"), std::string::npos);
    EXPECT_FALSE(folder.exists("escape.txt"));

    // A missing archive fails without any expectation on the log; only the status is checked.
    EXPECT_NE(runTool({"extract", folder.file("missing.zip"), folder.file("game")}).exitCode, 0);
    EXPECT_EQ(runTool({"extract"}).exitCode, 2);
}

// Three fetches against a local HTTPS server: with the test CA it downloads, without it it fails,
// and a file the server does not have fails even though the client reports a completed request.
TEST(PatchTool, FetchDownloadsWithTheGivenCaAndRefusesWithoutIt)
{
    TempGameFolder folder;
    // 300000 identical bytes; comparing the whole file catches a truncated or padded download.
    folder.write("www/pc/Selka/000100000002.zip", std::string(300000, 'z'));
    NginxServer server(folder.path() + "/www");
    ASSERT_TRUE(server.running());
    const std::string url = server.url("/pc/Selka/000100000002.zip");

    ToolRun run = runTool({"fetch", url, folder.file("SelkaPatch.orp"), "--ca", testCaFile()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(folder.read("SelkaPatch.orp"), std::string(300000, 'z'));
    // The header dump follows the download and status lines directly; the leading newline keeps
    // "Download:" anchored at the start of its line.
    EXPECT_NE(run.output.find("\nDownload: " + url +
                              "\niclient status: SUCCESS\n"
                              "------ Headers ------------------------------\n"),
              std::string::npos)
        << run.output;
    // The header is echoed with two spaces after the colon, and its value must match the file's
    // exact size.
    EXPECT_NE(run.output.find("content-length:  300000\n"), std::string::npos) << run.output;

    // Same URL, no --ca: the fetch must fail, and the client status names the failure rather than
    // reporting success.
    run = runTool({"fetch", url, folder.file("again.orp")});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("iclient status: UNKNOWN_ERROR\n"), std::string::npos) << run.output;

    // A path the server lacks: the request itself completes, so the status line still reads
    // SUCCESS, and only the exit status tells the caller nothing usable arrived.
    run = runTool(
        {"fetch", server.url("/pc/Selka/missing.zip"), folder.file("missing.orp"), "--ca", testCaFile()});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.output.find("iclient status: SUCCESS\n"), std::string::npos) << run.output;
}

// A host signed by the publisher's command; fetch with --public-key takes a file only with a
// signature that matches its content and its place on the host, as the launcher does.
TEST(PatchTool, FetchWithAPublicKeyTakesOnlyAFileSignedForItsPlace)
{
    TempGameFolder folder;
    const std::string archive = "www/pc/Selka/000100000002.zip";
    folder.write(archive, std::string(200000, 'a'));
    folder.write("www/pc/Selka/000100000003.zip", std::string(200000, 'b'));
    // Two independent ed25519 keys, so a signature made with one can be checked against the
    // other's public key.
    for (const char* key : {"publisher.pem", "other.pem"})
        ASSERT_EQ(runCommand("openssl genpkey -algorithm ed25519 -out " + quoted(folder.file(key))).exitCode,
                  0);
    // Signs every file under www with the given key, writing a .sig beside each, and returns the
    // text after "patchPublicKey=" (15 characters) up to the end of that line, or "" when the line
    // is absent.
    auto publicKeyOf = [&](const std::string& pem) {
        const ToolRun run = runTool({"sign", folder.file(pem), folder.file("www")});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const size_t at = run.output.find("patchPublicKey=");
        return at == std::string::npos ? std::string()
                                       : run.output.substr(at + 15, run.output.find('\n', at) - at - 15);
    };
    // Order matters: "other" signs first and "publisher" second, so the .sig files left on the
    // host are the publisher's.
    const std::string otherKey = publicKeyOf("other.pem");
    const std::string publisherKey = publicKeyOf("publisher.pem");
    // An ed25519 public key is 32 bytes, and base64 of 32 bytes is 44 characters (4 × 11 groups,
    // one padding "=").
    ASSERT_EQ(publisherKey.size(), 44u);
    ASSERT_NE(publisherKey, otherKey);
    NginxServer server(folder.path() + "/www");
    ASSERT_TRUE(server.running());
    const std::string url = server.url("/pc/Selka/000100000002.zip");

    // The cases run in order against one host and their changes accumulate: the third overwrites
    // the archive, and the fourth then removes the signature of that already-replaced file.
    const struct
    {
        const char* what;
        std::string publicKey;
        std::function<void()> change;
        const char* refusal; // nullptr: the file is taken
    } cases[] = {
        {"the publisher's key", publisherKey, [] {}, nullptr},
        {"another key", otherKey, [] {}, "signature does not match"},
        {"an older level served under this name", publisherKey,
         [&] {
             // Only the content changes; the .sig beside it still describes the original bytes, so
             // the digest no longer matches.
             fs::copy_file(folder.file("www/pc/Selka/000100000003.zip"), folder.file(archive),
                           fs::copy_options::overwrite_existing);
         },
         "signature does not match"},
        {"no signature beside it", publisherKey, [&] { fs::remove(folder.file(archive) + ".sig"); },
         "signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Cleared before each case so a file left by an earlier accepted fetch cannot satisfy the
        // exists checks.
        fs::remove(folder.file("fetched.orp"));
        // Run through the shell with 2>&1 so refusal messages on standard error land in the
        // checked output too.
        const ToolRun run = runCommand(quoted(PATCHTOOL_PATH) + " fetch " + quoted(url) + " " +
                                       quoted(folder.file("fetched.orp")) + " --ca " + quoted(testCaFile()) +
                                       " --public-key " + quoted(c.publicKey) + " 2>&1");
        if (!c.refusal) {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find("signature: good for pc/Selka/000100000002.zip\n"), std::string::npos)
                << run.output;
            EXPECT_TRUE(folder.exists("fetched.orp"));
            continue;
        }
        EXPECT_NE(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("signature refused for pc/Selka/000100000002.zip: "), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(c.refusal), std::string::npos) << run.output;
        // The tool must delete what it downloaded once the check fails, not merely exit with an
        // error.
        EXPECT_FALSE(folder.exists("fetched.orp")) << "a refused file is removed";
        // Without the key the same file is fetched: the refusal is the signature check's.
        EXPECT_EQ(runTool({"fetch", url, folder.file("unchecked.orp"), "--ca", testCaFile()}).exitCode, 0);
    }
}

// First a level that must be built, with names matched regardless of case, then a table of inputs
// make-level must refuse without writing an archive.
TEST(PatchTool, MakeLevelComparesWithoutCaseAndRefusesWhatTheLauncherCouldNotUse)
{
    TempGameFolder folder;
    // hero.mdl is "same" in both trees under differently cased paths, so it counts as unchanged;
    // gone.txt exists only in the old tree (deleted), new.txt only in the new one (new), and
    // Tolvane.exe differs (changed). SelkaVerInfo.ver also differs but is kept out of the tally,
    // giving the 1/1/1/1 below.
    folder.write("old/Data/Char/hero.mdl", "same");
    folder.write("old/data/gone.txt", "gone");
    folder.write("old/SelkaVerInfo.ver", "202612160001");
    folder.write("new/DATA/char/HERO.MDL", "same");
    folder.write("new/Data/new.txt", "new");
    folder.write("new/SelkaVerInfo.ver", "202612160002");
    folder.write("old/Tolvane.exe", "launcher 1");
    folder.write("new/Tolvane.exe", "launcher 2");
    const ToolRun made = runTool({"make-level", folder.file("old"), folder.file("new"), "--from",
                                  "202612160001", "--to", "202612160002", "-o", folder.file("out")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_NE(made.output.find("1 new, 1 changed, 1 unchanged, 1 deleted"), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("the new launcher goes in as Tolvane.new"), std::string::npos) << made.output;
    // Deleted names are listed with backslashes and in the old tree's own case, "data" rather than
    // "Data".
    EXPECT_NE(made.output.find("  data\\gone.txt\n"), std::string::npos) << made.output;
    EXPECT_EQ(folder.read("out/2026OrvVerInfo_New.ver"), "202612160002");
    // A small level is plain ZIP 2.0: no ZIP64 field or end record anywhere.
    const ToolRun records = checkZipRecords(folder.file("out/202612160001.zip"));
    EXPECT_EQ(records.exitCode, 0) << records.output;
    // Three entries: Data/new.txt, Tolvane.new and 2026OrvVerInfo_New.ver; nothing unchanged or
    // deleted is carried.
    EXPECT_EQ(records.output, "entries=3 zip64-entries=0 end64=no read=3\n");
    const ToolRun extracted = runTool({"extract", folder.file("out/202612160001.zip"), folder.file("game")});
    ASSERT_EQ(extracted.exitCode, 0);
    EXPECT_EQ(folder.read("game/Data/new.txt"), "new");
    EXPECT_EQ(folder.read("game/2026OrvVerInfo_New.ver"), "202612160002");
    EXPECT_FALSE(folder.exists("game/SelkaVerInfo.ver")) << "each launcher writes its own";
    // The running launcher cannot be overwritten: the new copy waits for the self-update helper.
    EXPECT_EQ(folder.read("game/Tolvane.new"), "launcher 2");
    EXPECT_FALSE(folder.exists("game/Tolvane.exe"));

    // a.txt and A.TXT are distinct files here but the same name once case is ignored.
    folder.write("twins/a.txt", "1");
    folder.write("twins/A.TXT", "2");
    // A tree that already contains the file make-level itself writes into every level.
    folder.write("versioned/2026OrvVerInfo_New.ver", "x");
    struct Case
    {
        const char* label;
        std::vector<std::string> arguments;
        int exitCode;
    };
    // Exit 1 means the inputs were refused; exit 2 is the one case without an output folder.
    const std::vector<Case> cases = {
        {"no downgrade",
         {folder.file("old"), folder.file("new"), "--from", "202612160002", "--to", "202612160001"},
         1},
        {"same version",
         {folder.file("old"), folder.file("new"), "--from", "202612160001", "--to", "202612160001"},
         1},
        {"version with a blank",
         {folder.file("old"), folder.file("new"), "--from", "2026 1216", "--to", "202612160002"},
         1},
        {"new version of 11 characters",
         {folder.file("old"), folder.file("new"), "--from", "202612160001", "--to", "20261216001"},
         1},
        {"new version of 13 characters",
         {folder.file("old"), folder.file("new"), "--from", "202612160001", "--to", "2026121600021"},
         1},
        {"old version of 11 characters",
         {folder.file("old"), folder.file("new"), "--from", "20261216000", "--to", "202612160002"},
         1},
        {"names differing only in case",
         {folder.file("old"), folder.file("twins"), "--from", "202612160001", "--to", "202612160002"},
         1},
        {"a file named like the version file",
         {folder.file("old"), folder.file("versioned"), "--from", "202612160001", "--to", "202612160002"},
         1},
        {"missing tree",
         {folder.file("old"), folder.file("nowhere"), "--from", "202612160001", "--to", "202612160002"},
         1},
        {"no output folder",
         {folder.file("old"), folder.file("new"), "--from", "202612160001", "--to", "202612160002"},
         2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"make-level"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Only the status-2 case goes without "-o", since that missing option is what it tests.
        if (c.exitCode != 2) {
            arguments.push_back("-o");
            arguments.push_back(folder.file("refused"));
        }
        EXPECT_EQ(runTool(arguments).exitCode, c.exitCode) << c.label;
        // Both possible archive names are checked, so a refused run writes no archive under either
        // version.
        EXPECT_FALSE(folder.exists("refused/202612160001.zip")) << c.label;
        EXPECT_FALSE(folder.exists("refused/202612160002.zip")) << c.label;
    }
}

// Levels a launcher could not use are refused with the reason, and nothing is written: a version
// must be exactly 12 printable characters without blanks, each one greater than the one before.
TEST(PatchTool, PublishAndMakeLevelRefuseVersionsThatAreNotTwelveCharactersOrDoNotGrow)
{
    // Each case runs publish on a levels list or make-level on two versions, and must end with
    // status 1, the given message and no "www" folder.
    TempGameFolder folder;
    folder.write("t1/a.txt", "1");
    folder.write("t2/a.txt", "2");
    folder.write("t3/a.txt", "3");
    struct Case
    {
        const char* name;
        // make-level cases use the form "make-level FROM TO"; the loop below splits it at its
        // blanks.
        std::string levels; // the levels list, or "make-level FROM TO"
        const char* message;
    };
    const std::vector<Case> cases = {
        {"11 characters", "202612160001 t1\n20261216001 t2\n",
         "levels.txt:2: \"20261216001\" is not a version: a level is named by exactly 12 printable "
         "characters "
         "without blanks"},
        {"13 characters", "202612160001 t1\n2026121600021 t2\n", "levels.txt:2: \"2026121600021\" is not a"},
        {"the first level short", "2026121 t1\n202612160002 t2\n", "levels.txt:1: \"2026121\" is not a"},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "202612160001 t1\n202612160002 t2\n",
         "levels.txt:1: "},
        {"the same level twice", "202612160001 t1\n202612160002 t2\n202612160002 t3\n",
         "levels.txt:3: versions must grow from line to line (202612160002 does not come after "
         "202612160002)"},
        {"an older level", "202612160002 t1\n202612160001 t2\n",
         "levels.txt:2: versions must grow from line to line"},
        {"make-level: 11 characters", "make-level 202612160001 20261216001",
         "patchtool: make-level: \"20261216001\" is not a version"},
        {"make-level: 13 characters", "make-level 2026121600011 202612160002",
         "patchtool: make-level: \"2026121600011\" is not a version"},
        {"make-level: not greater", "make-level 202612160002 202612160001",
         "patchtool: make-level: the new version 202612160001 must compare greater than 202612160002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Cleared with an error_code so a missing folder is no failure; the check at the end of
        // each case needs it absent beforehand.
        fs::remove_all(folder.file("www"), ec);
        std::string command;
        // A prefix test: rfind starting at 0 can only match at the start.
        if (c.levels.rfind("make-level ", 0) == 0) {
            // "make-level " is 11 characters, so FROM runs from index 11 to the next blank; for
            // "make-level 202612160001 20261216001" FROM is "202612160001" and TO, after the last
            // blank, is "20261216001".
            const std::string from = c.levels.substr(11, c.levels.find(' ', 11) - 11);
            const std::string to = c.levels.substr(c.levels.rfind(' ') + 1);
            command = quoted(PATCHTOOL_PATH) + " make-level " + quoted(folder.file("t1")) + " " +
                      quoted(folder.file("t2")) + " --from " + quoted(from) + " --to " + quoted(to) + " -o " +
                      quoted(folder.file("www"));
        } else {
            folder.write("levels.txt", c.levels);
            command = quoted(PATCHTOOL_PATH) + " publish " + quoted(folder.file("levels.txt")) + " -o " +
                      quoted(folder.file("www"));
        }
        const ToolRun run = runCommand(command + " 2>&1");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(folder.exists("www")) << "nothing is published";
    }
}

// Levels whose first four characters change: every archive carries its version file under the
// name of each earlier level's first four characters (a launcher run keeps the name of the level
// it started at), and the host serves the newest level under every level's name, the newest's
// own included (what a player asks for once there).
TEST(PatchTool, PublishAcrossTheFirstFourCharactersServesEveryNameARunCanAskFor)
{
    // Five levels across three prefixes, 2026, 2026, 2027, 2027, 2028, published from one list in
    // a single run.
    TempGameFolder folder;
    const std::vector<std::string> levels = {"202612300001", "202612310001", "202701020001", "202701050001",
                                             "202801010001"};
    std::string list;
    for (size_t i = 0; i < levels.size(); ++i) {
        folder.write("t" + std::to_string(i) + "/notes.txt", "level " + levels[i]);
        list += levels[i] + " t" + std::to_string(i) + "\n";
    }
    folder.write("levels.txt", list);
    const ToolRun run = runCommand(quoted(PATCHTOOL_PATH) + " publish " + quoted(folder.file("levels.txt")) +
                                   " -o " + quoted(folder.file("www")) + " 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Each of the three prefixes names a version file on the host, and all of them hold the newest
    // level, 202801010001.
    for (const char* prefix : {"2026", "2027", "2028"})
        EXPECT_EQ(folder.read(std::string("www/pc/jscs/") + prefix + "OrvVerInfo_New.ver"), "202801010001")
            << prefix;
    // An archive carries the names of its own level's prefix and every earlier one:
    // 202612310001.zip carries only 2026, while 202701020001.zip adds 2027. No archive carries
    // 2028, the prefix of the level it leads to.
    const std::map<std::string, std::string> carried = {
        {"202612300001", "2026OrvVerInfo_New.ver\n"},
        {"202612310001", "2026OrvVerInfo_New.ver\n"},
        {"202701020001", "2026OrvVerInfo_New.ver\n2027OrvVerInfo_New.ver\n"},
        {"202701050001", "2026OrvVerInfo_New.ver\n2027OrvVerInfo_New.ver\n"},
    };
    // The newest level leads nowhere, so the loop stops one short of it.
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
        SCOPED_TRACE(levels[i]);
        const std::string archive = folder.file("www/pc/jscs/" + levels[i] + ".zip");
        const ToolRun names = runCommand("unzip -Z1 " + quoted(archive) + " | grep OrvVerInfo_New.ver");
        EXPECT_EQ(names.output, carried.at(levels[i]));
        // The version file of the level it leads to is the last entry, whatever its names.
        const ToolRun last = runCommand("unzip -Z1 " + quoted(archive) + " | tail -n 1");
        // For example 202701020001.zip ends with 2027OrvVerInfo_New.ver, named after the level it
        // starts from.
        EXPECT_EQ(last.output, levels[i].substr(0, 4) + "OrvVerInfo_New.ver\n");
        const std::string game = folder.file("game" + std::to_string(i));
        ASSERT_EQ(runTool({"extract", archive, game}).exitCode, 0);
        // Each carried name must extract to the next level's version, so game2 gets both 2026 and
        // 2027 files holding 202701050001.
        std::istringstream lines(names.output);
        for (std::string name; std::getline(lines, name);)
            EXPECT_EQ(folder.read("game" + std::to_string(i) + "/" + name), levels[i + 1]) << name;
    }
    // Lists both prefixes of earlier levels, which only the archives leading from 2027 levels
    // carry.
    EXPECT_NE(run.output.find("version file inside under the names of every earlier level's first four "
                              "characters: 2026OrvVerInfo_New.ver 2027OrvVerInfo_New.ver\n"),
              std::string::npos)
        << run.output;

    // One level at a time: make-level is told the earlier levels, and refuses one that is no version.
    const auto makeLevel = [&](const std::string& earlier) {
        // "earlier" is spliced in unquoted so one argument can hold a second "--earlier" option.
        return runCommand(quoted(PATCHTOOL_PATH) + " make-level " + quoted(folder.file("t2")) + " " +
                          quoted(folder.file("t3")) + " --from 202701020001 --to 202701050001 --earlier " +
                          earlier + " -o " + quoted(folder.file("one")) + " 2>&1");
    };
    // Two 2026 levels given as earlier, plus the level's own 2027 prefix, yield exactly the two
    // names below.
    const ToolRun one = makeLevel("202612300001 --earlier 202612310001");
    ASSERT_EQ(one.exitCode, 0) << one.output;
    EXPECT_EQ(
        runCommand("unzip -Z1 " + quoted(folder.file("one/202701020001.zip")) + " | grep OrvVerInfo_New")
            .output,
        "2026OrvVerInfo_New.ver\n2027OrvVerInfo_New.ver\n");
    // "2026" is four characters, not the twelve a version needs.
    const ToolRun refused = makeLevel("2026");
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_NE(refused.output.find("\"2026\" is not a version"), std::string::npos) << refused.output;
}

// Kills extract twenty times at random moments, checks every game file after each kill, then lets
// one run finish.
TEST(PatchTool, AnExtractionKilledAtAnyMomentNeverLeavesAHalfWrittenFile)
{
    TempGameFolder folder;
    // Old files the patch replaces, and new ones, of sizes from a few bytes to a few MiB.
    ZipBuilder zip;
    std::map<std::string, std::string> oldFiles, newFiles;
    std::mt19937 random(11);
    for (int i = 0; i < 120; ++i) {
        const std::string name = "Data" + std::to_string(i % 4) + "/file" + std::to_string(i) + ".bin";
        // Every 20th file is 3 MiB (3 << 20 = 3145728 bytes); the rest are under 200000 bytes.
        const size_t size = i % 20 == 0 ? (3u << 20) : (random() % 200000);
        std::string data(size, '\0');
        // Only every 97th byte is set at random; the rest stay zero.
        for (size_t b = 0; b < size; b += 97)
            data[b] = static_cast<char>(random());
        newFiles[name] = data;
        zip.file(name, data, i % 2 == 0);
        // Every third file (i % 3 == 0, 40 of 120) is already in the game with old content, so the
        // patch replaces it; the rest are new.
        if (i % 3 == 0) {
            oldFiles[name] = "old " + name;
            folder.write("game/" + name, oldFiles[name]);
        }
    }
    zip.writeTo(folder.file("patch.zip"));

    // How long a whole run takes here, to kill the others anywhere inside it.
    const auto start = std::chrono::steady_clock::now();
    // Timed into a separate "timing" folder so the game folder keeps its old files for the killed
    // runs.
    ASSERT_EQ(runTool({"extract", folder.file("patch.zip"), folder.file("timing")}).exitCode, 0);
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    // Every file under its own name holds its old or its new content, whole; nothing else is
    // there but our staging folders.
    const auto checkGame = [&](int attempt) {
        for (const auto& entry : fs::recursive_directory_iterator(folder.file("game"))) {
            const std::string name = fs::relative(entry.path(), folder.file("game")).generic_string();
            // The relative path starts with the staging prefix for the folder itself and
            // everything under it, so all of it is skipped.
            if (name.rfind(".SelkaPatch-", 0) == 0 || entry.is_directory())
                continue;
            const std::string content = folder.read("game/" + name);
            // count() first, so operator[] never inserts an empty entry for a name the map lacks.
            const bool isNew = newFiles.count(name) && newFiles[name] == content;
            const bool isOld = oldFiles.count(name) && oldFiles[name] == content;
            // An ASSERT inside the lambda only returns from the lambda; the failure is still
            // recorded for the test.
            ASSERT_TRUE(isNew || isOld) << "attempt " << attempt << ": " << name << " holds "
                                        << content.size() << " bytes of neither version";
        }
    };
    // Delays from 0 up to one whole run's duration, so a kill can land anywhere from before the
    // first write to near the end.
    std::uniform_int_distribution<long> moment(0, whole.count());
    for (int attempt = 0; attempt < 20; ++attempt) {
        // exec: the shell becomes patchtool, so the kill reaches it; its log is not wanted here.
        RunningChild tool("/bin/sh",
                          {"-c", "exec \"$0\" extract \"$1\" \"$2\" >/dev/null", PATCHTOOL_PATH,
                           folder.file("patch.zip"), folder.file("game")},
                          folder.path(), {});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        tool.kill();
        tool.wait(10000);
        checkGame(attempt);
    }
    // A whole run afterwards finishes the job and clears what the killed ones left.
    ASSERT_EQ(runTool({"extract", folder.file("patch.zip"), folder.file("game")}).exitCode, 0);
    // Attempt number 20 marks the check after the finishing run, after the twenty killed ones.
    checkGame(20);
    for (const auto& [name, data] : newFiles)
        EXPECT_TRUE(folder.read("game/" + name) == data) << name;
    // Only the top level is searched, where the staging folders appear, and none may remain after
    // a whole run.
    for (const auto& entry : fs::directory_iterator(folder.file("game")))
        EXPECT_NE(entry.path().filename().string().rfind(".SelkaPatch-", 0), 0u) << entry.path();
}
