#include "patch/LauncherLog.h"
#include "platform/Process.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TEST(LauncherLog, AppendsExactlyWhatWasFormattedAndCutsLongText)
{
    TempGameFolder game;
    setLauncherLogPathForTesting(game.file("SelkaLauncher.log"));
    WriteLauncherLog("%d archive count: %d, password: %s)\n", 42, 3, "");
    WriteLauncherLog("no line end");
    WriteLauncherLog("%s", std::string(9000, 'z').c_str());
    setLauncherLogPathForTesting("");

    // Appended in text mode: read back the same way, lines end in "\n" on Windows too.
    std::ifstream in(game.file("SelkaLauncher.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "42 archive count: 3, password: )\nno line end";
    ASSERT_EQ(log.substr(0, head.size()), head);
    EXPECT_EQ(log.substr(head.size()), std::string(8191, 'z'));
}

TEST(LauncherLog, AnUnwritableLogDropsTheTextSilently)
{
    TempGameFolder game;
    setLauncherLogPathForTesting(game.file("missing/folder/SelkaLauncher.log"));
    WriteLauncherLog("lost\n");
    setLauncherLogPathForTesting("");
    EXPECT_FALSE(game.exists("missing"));
}

TEST(LauncherLog, DefaultPathIsBesideTheExecutable)
{
    const std::filesystem::path path = launcherLogPath();
    EXPECT_EQ(path.filename(), "SelkaLauncher.log");
    EXPECT_EQ(path.parent_path(), std::filesystem::path(platform::executablePath()).parent_path()) << path;
    EXPECT_EQ(path.parent_path().filename(), "bin") << path;
}
