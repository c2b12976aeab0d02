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

// A run of names in one folder, names created on the way, and folders made under another
// spelling: every answer is the one a fresh look at the listings would give.
TEST(GamePathResolver, NamesResolvedInARowFollowWhatWasCreated)
{
    TempGameFolder game;
    game.write("Data/Main.ini", "x");
    platform::GamePathResolver resolver(game.path());
    struct Step
    {
        const char* name;     // resolved, unless `created` is set
        const char* expected; // below the game folder: the answer, or the name created
        bool isNew = false;
        bool created = false;
    };
    const std::vector<Step> steps = {
        {"Data\\a.txt", "Data/a.txt", true},
        {"", "Data/a.txt", false, true},
        {"Data\\A.TXT", "Data/a.txt", false},
        {"Data\\main.INI", "Data/Main.ini", false},
        {"DATA\\b.txt", "Data/b.txt", true},
        {"New\\x.txt", "New/x.txt", true},
        {"", "New/x.txt", false, true}, // its folder too
        {"new\\X.TXT", "New/x.txt", false},
        {"new\\y.txt", "New/y.txt", true},
        // Another folder under the spelling just used: an exact match wins from now on.
        {"", "new/z.txt", false, true},
        {"new\\y.txt", "new/y.txt", true},
        {"new\\Z.txt", "new/z.txt", false},
        {"NEW\\x.txt", "New/x.txt", false},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.created) {
            game.write(step.expected, "made");
            resolver.created(game.path() + "/" + step.expected);
            continue;
        }
        bool isNew = !step.isNew;
        EXPECT_EQ(resolver.resolve(step.name, &isNew), game.path() + "/" + step.expected) << "step " << i;
        EXPECT_EQ(isNew, step.isNew) << "step " << i;
    }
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
