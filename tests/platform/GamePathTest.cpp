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

// The resolver tells which names are new from its listings alone; a name that exists in any
// spelling, or that an earlier name of the same run created, is not.
TEST(GamePathResolver, KnowsWhichNamesAreNewWithoutRegardToCase)
{
    TempGameFolder game;
    game.write("Data/Main.ini", "x");
    platform::GamePathResolver resolver(game.path());
    bool isNew = false;
    resolver.created(resolver.resolve("DATA\\Made.txt", &isNew));
    ASSERT_TRUE(isNew);
    game.write("Data/Made.txt", "made");

    struct Case
    {
        const char* name;
        const char* expected; // below the game folder
        bool isNew;
    };
    const std::vector<Case> cases = {
        {"Data\\Main.ini", "Data/Main.ini", false},
        {"data\\MAIN.INI", "Data/Main.ini", false},
        {"DATA", "Data", false},
        {"data\\made.TXT", "Data/Made.txt", false},
        {"Data\\new.txt", "Data/new.txt", true},
        {"data\\Main.ini.bak", "Data/Main.ini.bak", true},
        {"Other\\x.txt", "Other/x.txt", true},
    };
    for (const Case& c : cases) {
        isNew = !c.isNew;
        EXPECT_EQ(resolver.resolve(c.name, &isNew), game.path() + "/" + c.expected) << c.name;
        EXPECT_EQ(isNew, c.isNew) << c.name;
    }
    // An absolute name is not looked up in the listings: never known to be new.
    isNew = true;
    resolver.resolve(game.path() + "/Data/absent.txt", &isNew);
    EXPECT_FALSE(isNew);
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
