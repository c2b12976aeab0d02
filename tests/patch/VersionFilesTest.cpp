/*
 * Tests for the version files. ReadInstalledVersion fills the installed version, server version
 * and server file name of the shared PatchState from the first twelve bytes of the
 * installed-version file. IsPatchNeeded compares two version texts byte by byte.
 * ReadArchiveVersion takes the first word of the version file that came with a patch and deletes
 * that file, and WriteVersionAfterPatch and WriteInstalledVersion write a version back. Each test
 * starts from a reset state, with the launcher log in test.log so logged lines can be checked.
 */
#include "patch/VersionFiles.h"
#include "patch/LauncherLog.h"
#include "patch/PatchState.h"
#include "patch/PatchTexts.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

namespace {

class VersionFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The patch state is process-wide, so values from earlier tests are cleared first.
        resetPatchState();
        setLauncherLogPathForTesting(m_game.file("test.log"));
    }
    // The empty path ends the log redirection before the temporary folder is removed.
    void TearDown() override { setLauncherLogPathForTesting(""); }

    TempGameFolder m_game;
};

} // namespace

TEST_F(VersionFilesTest, InstalledVersionIsTheFirstTwelveBytes)
{
    struct Case
    {
        const char* name;
        // "\x01" marks the row that deletes the file instead of writing it.
        std::string content; // "\x01" alone: no file
        InstalledVersionRead result;
        const char* version;
        const char* serverFile;
    };
    // A successful read sets installedVersion and serverVersion to the same text. The server file
    // name is the version's first four characters followed by "OrvVerInfo_New.ver". A read that
    // fails leaves all three empty. The fields are C strings, so a NUL inside the twelve bytes
    // ends the version there: the read still returns Ok, with "20261", and with a NUL at the third
    // byte the name prefix shrinks to "20".
    const std::vector<Case> cases = {
        {"exactly 12 bytes", "202612160001", InstalledVersionRead::Ok, "202612160001",
         "2026OrvVerInfo_New.ver"},
        {"longer file", "202612160001 and more\n", InstalledVersionRead::Ok, "202612160001",
         "2026OrvVerInfo_New.ver"},
        {"11 bytes", "20261216000", InstalledVersionRead::TooShort, "", ""},
        {"empty", "", InstalledVersionRead::TooShort, "", ""},
        {"missing", "\x01", InstalledVersionRead::CannotOpen, "", ""},
        {"NUL inside",
         std::string("20261\0"
                     "6000123",
                     12),
         InstalledVersionRead::Ok, "20261", "2026OrvVerInfo_New.ver"},
        {"NUL within the first four",
         std::string("20\0"
                     "261216000123",
                     12),
         InstalledVersionRead::Ok, "20", "20OrvVerInfo_New.ver"},
    };
    for (const Case& c : cases) {
        resetPatchState();
        // The file is removed so the CannotOpen row finds none, even after earlier rows wrote one.
        if (c.content == "\x01")
            std::remove(m_game.file(kInstalledVersionFile).c_str());
        else
            m_game.write(kInstalledVersionFile, c.content);
        PatchState& state = patchState();
        EXPECT_EQ(ReadInstalledVersion(state), c.result) << c.name;
        EXPECT_STREQ(state.installedVersion, c.version) << c.name;
        EXPECT_STREQ(state.serverVersion, c.version) << c.name;
        EXPECT_STREQ(state.serverVersionFileName, c.serverFile) << c.name;
    }
}

TEST_F(VersionFilesTest, ComparisonIsByteWiseWithPrefixesSmaller)
{
    struct Case
    {
        const char* server;
        const char* installed;
        bool patch;
    };
    // A patch is needed only when the server text is strictly greater. A longer text whose start
    // matches counts as greater ("...0010\n" against "...0010"), a shorter prefix as smaller
    // ("2026121600" against "202612160010"), and 0xE9 counts above 'z'.
    const std::vector<Case> cases = {
        {"202612160010", "202612160009", true},   {"202612160010", "202612160010", false},
        {"202612160010", "202612160011", false},  // no downgrade
        {"202612160010\n", "202612160010", true}, // a line end makes the server text greater
        {"2026121600", "202612160010", false},    {"\xe9", "z", true}, // bytes compare as unsigned values
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPatchNeeded(c.server, c.installed), c.patch) << c.server << " vs " << c.installed;
}

TEST_F(VersionFilesTest, ArchiveVersionIsItsFirstWordAndTheFileIsRemoved)
{
    struct Case
    {
        const char* name;
        const char* content;
        bool found;
        const char* installed;
    };
    // Leading blanks and a trailing CR LF are trimmed, and only the first word is taken. With no
    // word the result is false and the installed version stays as read.
    const std::vector<Case> cases = {
        {"plain", "202612170001", true, "202612170001"},
        {"line end and blanks", "  202612170002 \r\n", true, "202612170002"},
        {"more words", "202612170003 extra words", true, "202612170003"},
        {"no word names no level", " \n", false, "202612160001"},
    };
    for (const Case& c : cases) {
        resetPatchState();
        m_game.write(kInstalledVersionFile, "202612160001");
        PatchState& state = patchState();
        ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
        m_game.write("2026OrvVerInfo_New.ver", c.content);
        EXPECT_EQ(ReadArchiveVersion(state), c.found) << c.name;
        EXPECT_STREQ(state.installedVersion, c.installed) << c.name;
        // The archive's version file is gone after every row, whether a version was found or not.
        EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver")) << c.name;
    }
    // The log keeps growing across rows, so the third row's success line is still there after the
    // loop.
    EXPECT_NE(m_game.read("test.log").find("Succeed to read 2026OrvVerInfo_New.ver version : 202612170003\n"),
              std::string::npos);
}

TEST_F(VersionFilesTest, MissingArchiveVersionChangesNothing)
{
    m_game.write(kInstalledVersionFile, "202612160001");
    PatchState& state = patchState();
    ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
    // With no archive version file, the result is false and the version read above is kept.
    EXPECT_FALSE(ReadArchiveVersion(state));
    EXPECT_STREQ(state.installedVersion, "202612160001");
}

TEST_F(VersionFilesTest, WrittenVersionReadsBackWithoutALineEnd)
{
    m_game.write(kInstalledVersionFile, "202612160001");
    PatchState& state = patchState();
    ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
    std::strcpy(state.installedVersion, "202612170009");
    // Twelve characters and no line end are written, so the next ReadInstalledVersion gets the
    // same text back.
    ASSERT_TRUE(WriteVersionAfterPatch(state));
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612170009");

    resetPatchState();
    // A fresh state followed by a read shows that the written file alone carries the version.
    ASSERT_EQ(ReadInstalledVersion(patchState()), InstalledVersionRead::Ok);
    EXPECT_STREQ(patchState().installedVersion, "202612170009");
    EXPECT_NE(m_game.read("test.log").find("Succeed to update SelkaVerInfo.ver version : 202612170009\n"),
              std::string::npos);
}

TEST_F(VersionFilesTest, EndOfRunWritesTheServerVersionOrShowsTheFailure)
{
    PatchTexts settings;
    settings.msgCaption = "Selka";
    settings.msgFailedVersionFileDelete = "cannot write the version";
    std::vector<std::string> boxes;
    // showBox collects each message text instead of showing it, so the test can check which
    // messages were raised.
    const auto showBox = [&boxes](const std::string& text) { boxes.push_back(text); };
    PatchState& state = patchState();
    std::strcpy(state.serverVersion, "202612180000");

    // The server version is written, not the installed one, and no message is shown on success.
    ASSERT_TRUE(WriteInstalledVersion(state, settings, showBox));
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612180000");
    EXPECT_TRUE(boxes.empty());

    // A folder in the file's place makes the write fail.
    std::remove(m_game.file(kInstalledVersionFile).c_str());
    // The folder in the file's place makes the write fail; only msgFailedVersionFileDelete reaches
    // showBox, without the caption.
    mkdir(m_game.file(kInstalledVersionFile).c_str(), 0755);
    EXPECT_FALSE(WriteInstalledVersion(state, settings, showBox));
    EXPECT_EQ(boxes, std::vector<std::string>{"cannot write the version"});
    EXPECT_NE(m_game.read("test.log").find("Failed to  open SelkaVerInfo.ver version : 202612180000\n"),
              std::string::npos);
}
