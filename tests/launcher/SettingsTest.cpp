/*
 * Checks how LauncherSettings reads and writes the player's choices in system/launcher.sav, and
 * how readLauncherMarkers picks the channel and the packing switch from marker files and
 * debugcfg.ini. Neither reader takes a path, so each case builds its own TempGameFolder just
 * before loading and depends on that folder alone. Table-driven cases print their name with any
 * failed expectation. Saving needs an existing system folder in either letter case, and it writes
 * CR LF lines that the loader reads back unchanged.
 */
#include "launcher/LauncherSettings.h"
#include "patch/sequence/PatchSequence.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

namespace {

struct ChoicesCase
{
    const char* name;
    const char* file; // null: no file at all
    int resolution;
    bool windowMode;
    const char* imagePath;
};

// This image path is kept when the file sets none; with it, the table shows resolution 1 and
// window mode off as the other defaults.
const char* const kStandard = "data\\interface\\windows\\image_path.bin";

} // namespace

// Separators are blanks, '=' and ',' but not tabs. Keys match in any case, only "true" in any case
// turns window mode on, and lines starting with ';', even after a blank, are skipped. A key with
// no value keeps the old field, but a value without leading digits gives 0. Digits are read up to
// the first non-digit, so "12abc" gives 12, and -7 shows no range check is applied.
TEST(SavedChoices, ReadingFollowsTheTokenRules)
{
    const std::vector<ChoicesCase> cases = {
        {"missing file", nullptr, 1, false, kStandard},
        {"empty file", "", 1, false, kStandard},
        {"capitals, equals, no blanks", "RESOLUTION=4\n", 4, false, kStandard},
        {"blank comma blank", "resolution , 3\n", 3, false, kStandard},
        {"tab is not a separator", "resolution\t5\n", 1, false, kStandard},
        {"true in capitals", "windowMode = TRUE\n", 1, true, kStandard},
        {"yes is not true", "windowMode = yes\n", 1, false, kStandard},
        {"comment lines", ";resolution = 5\n ; windowMode = true\n", 1, false, kStandard},
        {"key without value keeps the field", "resolution\nresolution =\n", 1, false, kStandard},
        {"later line wins", "resolution = 2\nresolution = 0\n", 0, false, kStandard},
        {"digits up to the first non-digit", "resolution = 12abc\n", 12, false, kStandard},
        {"no digits gives 0", "resolution = abc\n", 0, false, kStandard},
        {"sign and out-of-list index kept", "resolution = -7\n", -7, false, kStandard},
        {"CR LF lines", "resolution = 2\r\nwindowMode = true\r\nimagePath = a\\b.bin\r\n", 2, true,
         "a\\b.bin"},
        {"image path stops at a blank", "imagePath = my path.bin\n", 1, false, "my"},
        {"unknown keys ignored", "volume = 3\nresolution = 5\n", 5, false, kStandard},
    };
    for (const ChoicesCase& c : cases) {
        // A fresh folder and a fresh settings object per case keep one case's file or values from
        // leaking into the next.
        TempGameFolder game;
        if (c.file)
            game.write("system/launcher.sav", c.file);
        LauncherSettings settings;
        settings.loadChoices();
        EXPECT_EQ(settings.resolution, c.resolution) << c.name;
        EXPECT_EQ(settings.windowMode, c.windowMode) << c.name;
        EXPECT_EQ(settings.imagePath, c.imagePath) << c.name;
    }
}

TEST(SavedChoices, SavedFileHasTheFourteenLinesWithCrLfAndReadsBack)
{
    TempGameFolder game;
    // Writing a placeholder creates the system folder that saveChoices needs; compare the case
    // below where the folder is missing and saving fails.
    game.write("system/placeholder", "");
    LauncherSettings saved;
    saved.resolution = 4;
    saved.windowMode = true;
    saved.imagePath = "data\\interface\\windows\\image_path_pink.bin";
    ASSERT_TRUE(saved.saveChoices());

    // Fourteen CR LF lines: the resolution index list 0 to 5 as comments, then each choice under
    // its own comment line, with blank lines between the groups.
    EXPECT_EQ(game.read("system/launcher.sav"),
              "; resolution\r\n"
              ";0 - 800 X 600\r\n"
              ";1 - 1024 x 768\r\n"
              ";2 - 1280 x 1024\r\n"
              ";3 - 1600 x 900\r\n"
              ";4 - 1920 x 1080\r\n"
              ";5 - 2560 x 1440\r\n"
              "resolution = 4\r\n"
              "\r\n"
              "; window mode\r\n"
              "windowMode = true\r\n"
              "\r\n"
              "; image path\r\n"
              "imagePath = data\\interface\\windows\\image_path_pink.bin\r\n");

    LauncherSettings loaded;
    loaded.loadChoices();
    EXPECT_EQ(loaded.resolution, 4);
    EXPECT_TRUE(loaded.windowMode);
    EXPECT_EQ(loaded.imagePath, saved.imagePath);
}

// With only a capitalised System folder present, saving writes into it rather than creating a
// lowercase system folder beside it.
TEST(SavedChoices, SavingFindsTheSystemFolderWhateverItsCase)
{
    TempGameFolder game;
    game.write("System/launcher.sav", "resolution = 0\n");
    LauncherSettings settings;
    settings.loadChoices();
    EXPECT_EQ(settings.resolution, 0);
    settings.resolution = 5;
    ASSERT_TRUE(settings.saveChoices());
    EXPECT_FALSE(game.exists("system"));
    EXPECT_NE(game.read("System/launcher.sav").find("resolution = 5\r\n"), std::string::npos);
}

// With no system folder at all, saveChoices returns false and creates nothing.
TEST(SavedChoices, ASaveWithoutTheSystemFolderFailsSilently)
{
    TempGameFolder game;
    LauncherSettings settings;
    EXPECT_FALSE(settings.saveChoices());
    EXPECT_FALSE(game.exists("system"));
}

// _BSVERSION forces channel zazoru over any ini. Otherwise the channel comes from the [Config]
// section, whose name and key match in any case and whose value loses surrounding blanks, while an
// empty value keeps jscs. channelFolder maps test to Selka/ and the other channels here to their
// name plus a slash, and _DONOTUSEENGINEPACK turns packing off.
TEST(Markers, ChannelAndPackingSwitch)
{
    struct Case
    {
        const char* name;
        bool bsVersion;
        const char* debugcfg; // null: no file
        bool noEnginePack;
        const char* channel;
        const char* folder;
        bool packing;
    };
    const std::vector<Case> cases = {
        {"defaults", false, nullptr, false, "jscs", "jscs/", true},
        {"bs version wins over the ini", true, "[Config]\nchannel=beta\n", false, "zazoru", "zazoru/", true},
        {"channel from the ini", false, "[Config]\r\nchannel = beta\r\n", false, "beta", "beta/", true},
        {"test selects Selka", false, "[config]\nCHANNEL=test\n", false, "test", "Selka/", true},
        {"empty value keeps jscs", false, "[Config]\nchannel=\n", false, "jscs", "jscs/", true},
        {"other section ignored", false, "[Other]\nchannel=beta\n", false, "jscs", "jscs/", true},
        {"packing switched off", false, nullptr, true, "jscs", "jscs/", false},
    };
    for (const Case& c : cases) {
        TempGameFolder game;
        if (c.bsVersion)
            game.write("_BSVERSION", "");
        if (c.debugcfg)
            game.write("debugcfg.ini", c.debugcfg);
        if (c.noEnginePack)
            game.write("_DONOTUSEENGINEPACK", "");
        const LauncherMarkers markers = readLauncherMarkers();
        EXPECT_EQ(markers.channel, c.channel) << c.name;
        EXPECT_EQ(channelFolder(markers.channel), c.folder) << c.name;
        EXPECT_EQ(markers.packingEnabled, c.packing) << c.name;
    }
}

TEST(Markers, ChannelIsCutToTheBufferOfTheIniReader)
{
    TempGameFolder game;
    game.write("debugcfg.ini", "[Config]\nchannel=" + std::string(400, 'c') + "\n");
    EXPECT_EQ(readLauncherMarkers().channel, std::string(259, 'c'));
}
