#include "patch/LauncherLog.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

TEST(LauncherLog, AppendsExactlyWhatWasFormattedAndCutsLongText)
{
    TempGameFolder game;
    setLauncherLogPathForTesting(game.file("SelkaLauncher.log"));
    WriteLauncherLog("%d archive count: %d, password: %s)\n", 42, 3, "");
    WriteLauncherLog("no line end");
    WriteLauncherLog("%s", std::string(9000, 'z').c_str());
    setLauncherLogPathForTesting("");

    const std::string log = game.read("SelkaLauncher.log");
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
    const std::string path = launcherLogPath();
    EXPECT_NE(path.find("/tests/bin/SelkaLauncher.log"), std::string::npos) << path;
}
