// Whole launcher runs: the real Tolvane in a game folder, a patch host on loopback HTTPS, the
// window under the test display, and the sample client started by the start button.
#include "tests/e2e/LauncherRunFixture.h"
#include "tests/support/TmpfsMount.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string record(const TempGameFolder& game)
{
    for (int i = 0; i < 300; ++i) {
        const std::string text = game.read("SELKAClient.record");
        if (text.find("crlf=") != std::string::npos)
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::string();
}

} // namespace

using LauncherRun = LauncherRunFixture;

TEST_F(LauncherRun, ThreeLevelsBehindReachTheNewestLevelPackAndStartTheClient)
{
    // What the last full install left: loose resources, an older pack, and the player's choices.
    m_game.write("Data/3DData/loose.txt", "loose");
    m_game.write("Data/3DData/Char/base.mdl", "base");
    m_game.write("Data/3DData/old.pak", "an older pack");
    m_game.write("system/launcher.sav", "resolution = 3\r\nwindowMode = true\r\n");
    for (int level = 1; level <= 3; ++level)
        addPatch("20261216000" + std::to_string(level), "20261216000" + std::to_string(level + 1),
                 levelArchive(level));
    setServerVersion("202612160004");
    serve();

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160004");
    // Each level reached is shown in the title.
    EXPECT_EQ(stageCount("title"), 3);
    const std::string log = launcherLog();
    for (const char* level : {"202612160001", "202612160002", "202612160003"})
        EXPECT_NE(log.find(m_server->url("/pc/jscs/") + level + ".zip\n"), std::string::npos) << level;
    EXPECT_EQ(log.find("202612160004.zip"), std::string::npos);

    // Packed, packed loose files gone, the older pack and the file in no pack kept; the image
    // folder became a pack beside it.
    EXPECT_EQ(packEntries("Data/3DData/Char.pak"),
              (std::vector<std::string>{"base.mdl", "hero_1.mdl", "hero_2.mdl", "hero_3.mdl"}));
    EXPECT_EQ(packEntries("Data/3DData/MAP.pak"),
              (std::vector<std::string>{"field_1.map", "field_2.map", "field_3.map"}));
    EXPECT_EQ(packEntries("Data/interface/2dimage/image.pak"),
              (std::vector<std::string>{"icon_1.dds", "icon_2.dds", "icon_3.dds"}));
    EXPECT_EQ(m_game.read("Data/3DData/loose.txt"), "loose");
    EXPECT_FALSE(m_game.exists("Data/3DData/Char"));
    EXPECT_FALSE(m_game.exists("Data/interface/2dimage/image"));
    EXPECT_TRUE(m_game.exists("Data/3DData/old.pak"));
    EXPECT_FALSE(m_game.exists("data")) << "a second folder differing only in case";
    EXPECT_EQ(m_game.read("patchnotes/level3.txt"), "level 3\r\n");
    EXPECT_FALSE(m_game.exists("SelkaPatch.orp"));

    ASSERT_TRUE(pressStart(*launcher));
    const ChildResult result = launcher->wait(20000);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(record(m_game), "arguments=1\n"
                              "argument=[ selkaonline]\n"
                              "accepted=true\n"
                              "resolution=3\n"
                              "windowMode=true\n"
                              "imagePath=data\\interface\\windows\\image_path.bin\n"
                              "crlf=true\n");
    EXPECT_EQ(messageBoxes(), "");
}

TEST_F(LauncherRun, EqualVersionsReachReadyAndLeaveTheVersionFileUntouched)
{
    m_game.write("_DONOTUSEENGINEPACK", "");
    m_game.write("SelkaVerInfo.ver", "202612160001 as installed");
    struct stat before;
    ASSERT_EQ(stat(m_game.file("SelkaVerInfo.ver").c_str(), &before), 0);
    setServerVersion("202612160001");
    serve();

    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(launcherLog().find("Download:"), std::string::npos);
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160001 as installed");
    struct stat after;
    ASSERT_EQ(stat(m_game.file("SelkaVerInfo.ver").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    launcher->terminate();
    const ChildResult result = launcher->wait(20000);
    EXPECT_TRUE(result.exited);
}

TEST_F(LauncherRun, ANewLauncherInAPatchHandsOverAndTheNewCopyReachesReady)
{
    // The delivered launcher is the same program with a few bytes more, so it can be told apart.
    std::string newLauncher = m_game.read("Tolvane") + "\n#delivered-launcher";
    ZipBuilder zip = levelArchive(1);
    zip.file("Tolvane.new", newLauncher);
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    m_game.write("_DONOTUSEENGINEPACK", "");
    serve();

    auto launcher = launch();
    const ChildResult first = launcher->wait(60000);
    ASSERT_TRUE(first.exited) << launcherLog();
    EXPECT_EQ(stageCount("ready"), 0);

    // The helper waits for the old launcher, replaces it and starts the new one.
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("Tolvane"), newLauncher);
    EXPECT_FALSE(m_game.exists("Tolvane.new"));
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    EXPECT_EQ(launchersInGameFolder().size(), 1u);
}

// The helper quarantined by an antivirus: a patch delivers a new launcher, but "Hastor" is gone.
// Every start reaches ready and says so on the status line (the log carries the same text),
// instead of ending without a word; the first marks the copy as a failed try.
TEST_F(LauncherRun, WithoutTheHelperEveryStartReachesReadyAndSaysSo)
{
    const char* const failure =
        "The launcher was not updated: Hastor is missing. Reinstalling the game mends it.";
    const std::string newLauncher = m_game.read("Tolvane") + "\n#delivered-launcher";
    ZipBuilder zip = levelArchive(1);
    zip.file("Tolvane.new", newLauncher);
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    m_game.write("_DONOTUSEENGINEPACK", "");
    fs::remove(m_game.file("Hastor"));
    serve();

    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        fs::remove_all(m_shots);
        auto launcher = launch();
        ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
        const std::string log = launcherLog();
        if (start == 1)
            EXPECT_NE(log.find(std::string(failure) + "\n"), std::string::npos) << log;
        else
            EXPECT_NE(
                log.find(std::string("Self-update of Tolvane.new failed 1 time(s), not tried again yet: ") +
                         failure + "\n"),
                std::string::npos)
                << log;
        EXPECT_TRUE(launcher->running());
        launcher->terminate();
        EXPECT_TRUE(launcher->wait(20000).exited);
    }
    EXPECT_EQ(messageBoxes(), "");
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    EXPECT_EQ(m_game.read("Tolvane.new"), newLauncher);
    const std::string marker = m_game.read("Tolvane.new.failed");
    EXPECT_NE(marker.find(std::string("\nfailure=") + failure + "\ntries=1\n"), std::string::npos) << marker;
}

// A disk without a free byte under the whole installation: the helper cannot copy the new
// launcher nor write why, but it leaves an empty marker and starts the old launcher, which
// reaches ready (and says that the disk may be full) instead of leaving the player with nothing.
class LauncherRunOnAFullDisk : public LauncherRunFixture
{
protected:
    void SetUp() override
    {
        // Room for the installation (an instrumented build's is larger), a second launcher and
        // the rest of the files; the test fills what is left.
        std::uintmax_t bytes = 2 * fs::file_size(m_buildGameDir + "/" + m_launcherName) + (16u << 20);
        for (const auto& entry : fs::recursive_directory_iterator(m_buildGameDir))
            if (entry.is_regular_file())
                bytes += entry.file_size() + 4096;
        m_disk = std::make_unique<TmpfsMount>(m_game.path(), static_cast<unsigned>(bytes >> 10));
        if (!m_disk->ok())
            GTEST_SKIP() << m_disk->reason();
        LauncherRunFixture::SetUp();
        // The window's pictures go elsewhere: the full disk would refuse them.
        m_shots = m_game.file("../" + fs::path(m_game.path()).filename().string() + "-shots");
    }
    void TearDown() override
    {
        LauncherRunFixture::TearDown();
        std::error_code ec;
        fs::remove_all(m_shots, ec);
        fs::remove(m_shots + "-boxes.txt", ec);
    }
    std::unique_ptr<TmpfsMount> m_disk;
};

TEST_F(LauncherRunOnAFullDisk, TheOldLauncherStartsAndReachesReady)
{
    const std::string oldLauncher = m_game.read("Tolvane");
    m_game.write("Tolvane.new", oldLauncher + "\n#delivered-launcher");
    // Packing needs room of its own (its failure on a full disk is its own matter).
    m_game.write("_DONOTUSEENGINEPACK", "");
    setServerVersion("202612160001");
    serve();
    // Message boxes are written down off the full disk.
    fs::create_symlink(m_shots + "-boxes.txt", m_game.file("boxes.txt"));
    {
        std::ofstream filler(m_game.file("filler"), std::ios::binary);
        const std::string block(1 << 16, 'x');
        while (filler.write(block.data(), block.size()))
            ;
        const std::string page(4096, 'x');
        filler.clear();
        while (filler.write(page.data(), page.size()))
            ;
    }
    std::FILE* probe = std::fopen(m_game.file("probe").c_str(), "wb");
    ASSERT_NE(probe, nullptr);
    const bool put = std::fputc('x', probe) != EOF;
    ASSERT_FALSE(std::fclose(probe) == 0 && put) << "the disk is not full";
    fs::remove(m_game.file("probe"));

    auto first = launch();
    const ChildResult handedOver = first->wait(60000);
    ASSERT_TRUE(handedOver.exited);
    EXPECT_EQ(stageCount("ready"), 0);
    ASSERT_TRUE(waitForStage("ready")) << messageBoxes();
    EXPECT_EQ(launchersInGameFolder().size(), 1u);
    EXPECT_EQ(messageBoxes(), "");
    EXPECT_EQ(m_game.read("Tolvane"), oldLauncher);
    EXPECT_TRUE(m_game.exists("Tolvane.new.failed"));
    EXPECT_EQ(m_game.read("Tolvane.new.failed"), "");
}

TEST_F(LauncherRun, NineFailedVersionRequestsShowTheFailureAndClose)
{
    // The host answers, but has no version file for this installation.
    serve();
    auto launcher = launch();
    const ChildResult result = launcher->wait(60000);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(messageBoxes(), "Selka Online\tCannot reach the update server. Please try again later.\n");
    size_t failures = 0;
    const std::string log = launcherLog();
    for (size_t at = 0; (at = log.find("Request Error: SUCCESS 404 Not Found\n", at)) != std::string::npos;
         ++at)
        ++failures;
    EXPECT_EQ(failures, 9u);
}

TEST_F(LauncherRun, AVersionTextOverItsCapIsAFailedCheck)
{
    // A page where the version text should be (a portal, a wrong file): a check that fails like an
    // unreachable host, nine times, with what was refused in the log, and nothing patched.
    setServerVersion("202612160002" + std::string(8192, ' '));
    serve();
    auto launcher = launch();
    const ChildResult result = launcher->wait(60000);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(messageBoxes(), "Selka Online\tCannot reach the update server. Please try again later.\n");
    const std::string log = launcherLog();
    const auto count = [&log](const std::string& line) {
        size_t found = 0;
        for (size_t at = 0; (at = log.find(line, at)) != std::string::npos; ++at)
            ++found;
        return found;
    };
    EXPECT_EQ(count("Request Error: TOO_LARGE 200 OK\n"), 9u) << log;
    EXPECT_EQ(count("Version text refused: over 4096 bytes\n"), 9u) << log;
    EXPECT_EQ(log.find("Download:"), std::string::npos) << log;
}

TEST_F(LauncherRun, ARefusedCertificateIsNamedInTheLog)
{
    // A host whose certificate the installation does not trust: the check fails as the records
    // say ("UNKNOWN_ERROR"), and the log says which TLS check refused it.
    setServerVersion("202612160002");
    serve(std::string(), "untrusted");
    auto launcher = launch();
    const ChildResult result = launcher->wait(60000);
    ASSERT_TRUE(result.exited);
    const std::string log = launcherLog();
    EXPECT_NE(log.find("Request Error: UNKNOWN_ERROR UNKNOWN\n"), std::string::npos) << log;
    const size_t line = log.find("TLS failure: ");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.substr(line, log.find('\n', line) - line).find("certificate"), std::string::npos) << log;
}

TEST_F(LauncherRun, AMissingPatchStallsWithTheWindowOpen)
{
    setServerVersion("202612160002");
    serve();
    auto launcher = launch();
    for (int i = 0; i < 600 && messageBoxes().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(messageBoxes(), "Selka Online\tAn update could not be downloaded.\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(launcher->running());
    EXPECT_EQ(stageCount("ready"), 0);
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160001");

    launcher->terminate();
    EXPECT_TRUE(launcher->wait(20000).exited);
}

TEST_F(LauncherRun, ADamagedArchiveShowsTheExtractionFailureAndCloses)
{
    std::ofstream(m_www + "/pc/jscs/202612160001.zip", std::ios::binary) << "this is not a zip archive";
    setServerVersion("202612160002");
    serve();
    auto launcher = launch();
    const ChildResult result = launcher->wait(60000);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(messageBoxes(), "Selka Online\tAn update could not be installed.\n");
    EXPECT_NE(launcherLog().find(" extraction failed: SelkaPatch.orp(not existed)\n"), std::string::npos);
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160001");
    EXPECT_FALSE(m_game.exists("SelkaPatch.orp"));
}

TEST_F(LauncherRun, ALauncherKilledDuringAnExtractionIsRepairedByTheNextRun)
{
    ZipBuilder zip;
    for (int i = 0; i < 4000; ++i)
        zip.file("data\\items\\part" + std::to_string(i / 100) + "\\item" + std::to_string(i) + ".bin",
                 std::string(2000, static_cast<char>('A' + i % 26)));
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    m_game.write("_DONOTUSEENGINEPACK", "");
    serve();

    {
        auto launcher = launch();
        // Kill it once the extraction is under way and not finished.
        bool killedMidway = false;
        for (int i = 0; i < 6000 && launcher->running(); ++i) {
            const std::string log = launcherLog();
            if (log.find("...200th") != std::string::npos) {
                launcher->kill();
                killedMidway = launcherLog().find("Succeed to extract") == std::string::npos;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        launcher->wait(10000);
        ASSERT_TRUE(killedMidway) << "the extraction ended before the launcher could be killed";
        EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160001");
    }

    auto again = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    for (int i = 0; i < 4000; i += 333)
        EXPECT_EQ(
            m_game.read("data/items/part" + std::to_string(i / 100) + "/item" + std::to_string(i) + ".bin"),
            std::string(2000, static_cast<char>('A' + i % 26)));
    // Nothing of the killed run's unpacking is left in the game folder.
    for (const auto& entry : fs::directory_iterator(m_game.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".SelkaPatch-", 0), 0u) << entry.path();
    again->terminate();
    again->wait(20000);
}

TEST_F(LauncherRun, ClosingTheWindowDuringADownloadAbortsItAndTheLauncherEnds)
{
    // A large archive from a slow host: the download would take about two minutes, far longer than
    // the time the closed launcher is given to end (generous, for a loaded two-core machine).
    std::string data(8 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 2654435761u) >> 13);
    ZipBuilder zip;
    zip.file("data\\big.bin", data, false);
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    m_game.write("_DONOTUSEENGINEPACK", "");
    serve("limit_rate 64k;");

    auto launcher = launch();
    auto downloaded = [this] {
        std::error_code ec;
        const auto size = fs::file_size(m_game.file("SelkaPatch.orp"), ec);
        return ec ? 0 : size;
    };
    for (int i = 0; i < 1200 && downloaded() < 100000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(downloaded(), 100000u) << launcherLog();

    ASSERT_TRUE(pressClose(*launcher));
    for (int i = 0; i < 300 && launcher->running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string stacks = launcher->running() ? launcher->threadStacks() : std::string();
    const ChildResult result = launcher->wait(1000);
    EXPECT_TRUE(result.exited) << "still running 30 s after its window closed; its threads:\n" << stacks;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_LT(downloaded(), data.size());
    EXPECT_FALSE(m_game.exists("data/big.bin"));
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160001");
    EXPECT_EQ(messageBoxes(), "");
}

TEST_F(LauncherRun, ClosingTheWindowDuringAnExtractionLeavesFilesOldOrNewAndTheNextLauncherWaitsAndRepairs)
{
    // Enough files that the extraction lasts well beyond the close.
    const int kFiles = 30000;
    auto name = [](int i) {
        return "data/items/part" + std::to_string(i / 100) + "/item" + std::to_string(i) + ".bin";
    };
    auto content = [](int i) {
        return "new " + std::to_string(i) + std::string(1000, static_cast<char>('A' + i % 26));
    };
    ZipBuilder zip;
    for (int i = 0; i < kFiles; ++i)
        zip.file(name(i), content(i));
    addPatch("202612160001", "202612160002", zip);
    setServerVersion("202612160002");
    m_game.write("_DONOTUSEENGINEPACK", "");
    for (int i = 0; i < kFiles; i += 97)
        m_game.write(name(i), "old");
    serve();

    auto first = launch();
    for (int i = 0; i < 6000 && first->running() && launcherLog().find("...300th") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(launcherLog().find("...300th"), std::string::npos) << launcherLog() << messageBoxes();
    ASSERT_TRUE(pressClose(*first));
    // Started while the first is ending: it waits for it, then runs as usual.
    auto second = launch();
    const ChildResult ended = first->wait(15000);
    ASSERT_TRUE(ended.exited) << "still running 15 s after its window closed";

    // What the first left, before the second (at least a second from touching the files after
    // its window shows) gets to it: every file old or new, and the level recorded that the files
    // hold.
    const std::string version = m_game.read("SelkaVerInfo.ver");
    const bool archiveKept = m_game.exists("SelkaPatch.orp");
    for (const auto& entry : fs::directory_iterator(m_game.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".SelkaPatch-", 0), 0u) << entry.path();
    int newFiles = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string text = m_game.read(name(i));
        if (text == content(i))
            ++newFiles;
        else if (!(text == "old" && i % 97 == 0) && !(text.empty() && !m_game.exists(name(i))))
            ADD_FAILURE() << name(i) << " is neither old nor new: " << text.substr(0, 40);
    }
    // The level recorded is the one the files hold: a finished extraction is not thrown away.
    EXPECT_EQ(version, newFiles == kFiles ? "202612160002" : "202612160001")
        << newFiles << " of " << kFiles << " files new";
    EXPECT_EQ(archiveKept, newFiles < kFiles);
    EXPECT_LT(newFiles, kFiles) << "the close came after the extraction had ended";
    EXPECT_EQ(messageBoxes(), "");

    EXPECT_TRUE(second->running()) << "the second launcher gave way to one that was ending";
    ASSERT_TRUE(waitForStage("ready", 120000)) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    for (int i = 0; i < kFiles; i += 997)
        EXPECT_EQ(m_game.read(name(i)), content(i)) << name(i);
    second->terminate();
    EXPECT_TRUE(second->wait(20000).exited);
}

// An archive whose version file names no newer level fails once, like a damaged archive: nothing
// is recorded (a short text would leave an installation the next start refuses) and the run does
// not fetch the same archive again and again (which a level it starts from would make it do).
TEST_F(LauncherRun, AnArchiveWhoseVersionIsNoNewerLevelFailsOnceAndRecordsNothing)
{
    m_game.write("_DONOTUSEENGINEPACK", "");
    setServerVersion("202612160002");
    const std::string access = m_game.file("access.log");
    serve("access_log " + access + ";");
    for (const char* text : {"20261216", "202612160001", "202612150001", ""}) {
        SCOPED_TRACE(std::string("version file: \"") + text + "\"");
        addPatch("202612160001", text, levelArchive(1));
        std::ofstream(access, std::ios::trunc).close();
        std::remove(m_game.file("boxes.txt").c_str());
        auto launcher = launch();
        const ChildResult result = launcher->wait(60000);
        ASSERT_TRUE(result.exited) << launcherLog();
        EXPECT_EQ(messageBoxes(), "Selka Online\tAn update could not be installed.\n");
        EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160001");
        EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver"));
        EXPECT_FALSE(m_game.exists("SelkaPatch.orp"));
        EXPECT_NE(launcherLog().find(" extraction failed: SelkaPatch.orp(not existed)\n"), std::string::npos)
            << launcherLog();
        const std::string requests = m_game.read("access.log");
        size_t downloads = 0;
        for (size_t at = 0; (at = requests.find("GET /pc/jscs/202612160001.zip ", at)) != std::string::npos;
             ++at)
            ++downloads;
        EXPECT_EQ(downloads, 1u) << requests;
    }
}

// The server's reply with a byte-order mark and line ends around the version drives the run; a
// captive portal's page is a failed check, retried, then reported.
TEST_F(LauncherRun, AServerReplyIsTakenAsAVersionOnlyWhenItIsOne)
{
    m_game.write("_DONOTUSEENGINEPACK", "");
    addPatch("202612160001", "202612160002", levelArchive(1));
    setServerVersion("\xEF\xBB\xBF\r\n202612160002\r\n");
    serve();
    auto launcher = launch();
    ASSERT_TRUE(waitForStage("ready")) << launcherLog() << messageBoxes();
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
    EXPECT_EQ(m_game.read("patchnotes/level1.txt"), "level 1\r\n");
    EXPECT_EQ(messageBoxes(), "");
    launcher->terminate();
    EXPECT_TRUE(launcher->wait(20000).exited);

    std::ofstream(m_www + "/pc/jscs/202612160002.zip", std::ios::binary) << "never asked for";
    setServerVersion("<!DOCTYPE html>\n<html><body><form>Sign in to use this network</form></body></html>\n");
    auto portal = launch();
    const ChildResult result = portal->wait(60000);
    ASSERT_TRUE(result.exited) << launcherLog();
    EXPECT_EQ(messageBoxes(), "Selka Online\tCannot reach the update server. Please try again later.\n");
    const std::string log = launcherLog();
    size_t failures = 0;
    for (size_t at = 0; (at = log.find("Request Error: the reply is not a version of 12 characters\n", at)) !=
                        std::string::npos;
         ++at)
        ++failures;
    EXPECT_EQ(failures, 9u) << log;
    EXPECT_EQ(log.find("Download:"), std::string::npos) << log;
    EXPECT_EQ(m_game.read("SelkaVerInfo.ver"), "202612160002");
}
