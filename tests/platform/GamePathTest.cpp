#include "platform/GamePath.h"
#include "platform/ProgramNames.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using platform::resolveGamePath;

TEST(GamePath, ExistingEntriesAreMatchedWithoutRegardToCase)
{
    TempGameFolder game;
    game.write("Data/3DData/Char/a.bin", "x");
    game.write("Data/interface/2dimage/image/b.dds", "y");

    struct Case
    {
        const char* windowsName;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Data\\3DData\\Char\\a.bin", "Data/3DData/Char/a.bin"},
        {"DATA\\3ddata\\CHAR\\A.BIN", "Data/3DData/Char/a.bin"},
        {"data\\Interface\\2DImage\\IMAGE\\b.dds", "Data/interface/2dimage/image/b.dds"},
        {"./debugcfg.ini", "./debugcfg.ini"},
        // Missing components keep the spelling they were given, under the matched parents.
        {"data\\3DDATA\\New\\c.bin", "Data/3DData/New/c.bin"},
        {"system\\\\launcher.sav", "system/launcher.sav"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveGamePath(c.windowsName), c.expected) << c.windowsName;
}

TEST(GamePath, ResolvesAgainstABaseFolderAndKeepsAbsoluteNames)
{
    TempGameFolder game;
    game.write("System/Setting.cfg", "");
    EXPECT_EQ(resolveGamePath("system\\setting.cfg", game.path()), game.path() + "/System/Setting.cfg");
    EXPECT_EQ(resolveGamePath(game.path() + "/SYSTEM/setting.CFG"), game.path() + "/System/Setting.cfg");
}

TEST(GamePath, AnExactMatchWinsOverACaseTwin)
{
    TempGameFolder game;
    game.write("Data/x", "upper");
    game.write("data/x", "lower");
    EXPECT_EQ(resolveGamePath("data\\x"), "data/x");
    EXPECT_EQ(resolveGamePath("Data\\x"), "Data/x");
}

TEST(ProgramNames, WindowsNamesMapToHostConventions)
{
    struct Case
    {
        const char* windowsName;
        const char* host;
    };
    const std::vector<Case> cases = {
        {"Tolvane.exe", "Tolvane"},
        {"Hastor.EXE", "Hastor"},
        {"SELKAClient.exe", "SELKAClient"},
        {"GrallicGXExecutive.dll", "libGrallicGXExecutive.so"},
        {"bin\\GrallicFileStorage.dll", "bin\\libGrallicFileStorage.so"},
        {"Tolvane.new", "Tolvane.new"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::hostProgramName(c.windowsName), c.host) << c.windowsName;
}
