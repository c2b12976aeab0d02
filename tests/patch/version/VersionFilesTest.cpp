#include "patch/version/VersionFiles.h"
#include "patch/LauncherLog.h"
#include "patch/sequence/PatchState.h"
#include "patch/sequence/PatchTexts.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class VersionFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetPatchState();
        setLauncherLogPathForTesting(m_game.file("test.log"));
    }
    void TearDown() override { setLauncherLogPathForTesting(""); }

    // The log is written in text mode, so on Windows its lines end in CR LF; read back the
    // same way, they end in "\n" on every platform.
    std::string log() const
    {
        std::ifstream in(m_game.file("test.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    TempGameFolder m_game;
};

} // namespace

TEST_F(VersionFilesTest, InstalledVersionIsTheFirstTwelveBytes)
{
    struct Case
    {
        const char* name;
        std::string content; // "\x01" alone: no file
        InstalledVersionRead result;
        const char* version;
        const char* serverFile;
    };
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

// The server's reply as the run takes it, against the installed text.
TEST_F(VersionFilesTest, ComparisonIsByteWiseWithPrefixesSmaller)
{
    struct Case
    {
        const char* server;
        const char* installed;
        bool patch;
    };
    const std::vector<Case> cases = {
        {"202612160010", "202612160009", true},
        {"202612160010", "202612160010", false},
        {"202612160010", "202612160011", false},      // no downgrade
        {"202612160010\n", "202612160010", false},    // the line end an editor adds is no part of it
        {"202612160010 \r\n", "202612160010", false}, // nor are blanks and a CR LF
        {"202612160011\r\n", "202612160010", true},
        {"2026121600", "202612160010", false},
        {"\xe9", "z", true}, // bytes compare as unsigned values
    };
    for (const Case& c : cases) {
        PatchState& state = patchState();
        SetServerVersion(state, c.server);
        EXPECT_EQ(IsPatchNeeded(state.serverVersion, c.installed), c.patch)
            << c.server << " vs " << c.installed;
    }
}

TEST_F(VersionFilesTest, ServerReplyLosesOnlyTrailingWhiteSpace)
{
    struct Case
    {
        std::string reply;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"202612160010", "202612160010"},
        {"202612160010\n", "202612160010"},
        {"202612160010\r\n", "202612160010"},
        {"202612160010 \t \r\n\r\n", "202612160010"},
        {" 202612160010", " 202612160010"}, // a leading blank stays: such a text names no level
        {"2026 12160010\n", "2026 12160010"},
        {"\r\n", ""},
        {"", ""},
        {std::string(300, '7') + "\n", std::string(255, '7')},
    };
    for (const Case& c : cases) {
        PatchState& state = patchState();
        SetServerVersion(state, c.reply);
        EXPECT_EQ(state.serverVersion, c.version) << testing::PrintToString(c.reply);
    }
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
        EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver")) << c.name;
    }
    EXPECT_NE(log().find("Succeed to read 2026OrvVerInfo_New.ver version : 202612170003\n"),
              std::string::npos);
}

TEST_F(VersionFilesTest, MissingArchiveVersionChangesNothing)
{
    m_game.write(kInstalledVersionFile, "202612160001");
    PatchState& state = patchState();
    ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
    EXPECT_FALSE(ReadArchiveVersion(state));
    EXPECT_STREQ(state.installedVersion, "202612160001");
}

TEST_F(VersionFilesTest, WrittenVersionReadsBackWithoutALineEnd)
{
    m_game.write(kInstalledVersionFile, "202612160001");
    PatchState& state = patchState();
    ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
    std::strcpy(state.installedVersion, "202612170009");
    ASSERT_TRUE(WriteVersionAfterPatch(state));
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612170009");

    resetPatchState();
    ASSERT_EQ(ReadInstalledVersion(patchState()), InstalledVersionRead::Ok);
    EXPECT_STREQ(patchState().installedVersion, "202612170009");
    EXPECT_NE(log().find("Succeed to update SelkaVerInfo.ver version : 202612170009\n"), std::string::npos);
}

TEST_F(VersionFilesTest, EndOfRunWritesTheServerVersionOrShowsTheFailure)
{
    PatchTexts settings;
    settings.msgCaption = "Selka";
    settings.msgFailedVersionFileDelete = "cannot write the version";
    std::vector<std::string> boxes;
    const auto showBox = [&boxes](const std::string& text) { boxes.push_back(text); };
    PatchState& state = patchState();
    std::strcpy(state.serverVersion, "202612180000");

    ASSERT_TRUE(WriteInstalledVersion(state, settings, showBox));
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612180000");
    EXPECT_TRUE(boxes.empty());

    // A folder in the file's place makes the write fail.
    std::remove(m_game.file(kInstalledVersionFile).c_str());
    std::filesystem::create_directory(m_game.file(kInstalledVersionFile));
    EXPECT_FALSE(WriteInstalledVersion(state, settings, showBox));
    EXPECT_EQ(boxes, std::vector<std::string>{"cannot write the version"});
    EXPECT_NE(log().find("Failed to  open SelkaVerInfo.ver version : 202612180000\n"), std::string::npos);
}

// The end of a run records only what the next start can read as a version, and never an older
// one: anything else keeps the installed file as it is, with the reason in the log.
TEST_F(VersionFilesTest, EndOfRunRecordsOnlyAVersionNotOlderThanTheInstalledOne)
{
    struct Case
    {
        const char* name;
        std::string reply;
        const char* file; // the installed file afterwards
        const char* logLine;
    };
    const char* const kept = "202612160005 and the rest";
    const std::vector<Case> cases = {
        {"empty", "", kept,
         "Kept SelkaVerInfo.ver: the server version \"\" is not a version of 12 characters\n"},
        {"short", "20261216000", kept,
         "Kept SelkaVerInfo.ver: the server version \"20261216000\" is not a version of 12 characters\n"},
        {"short with a line end", "20261216000\n", kept, "is not a version of 12 characters\n"},
        {"NUL inside",
         std::string("20261216\0"
                     "0006",
                     13),
         kept, "is not a version of 12 characters\n"},
        {"blank inside", "2026 1216000600", kept, "is not a version of 12 characters\n"},
        {"a web page", "<!DOCTYPE html>\n<html></html>", kept, "is not a version of 12 characters\n"},
        {"older", "202612160004", kept,
         "Kept SelkaVerInfo.ver: the server version 202612160004 is older than the installed 202612160005\n"},
        {"equal", "202612160005", "202612160005",
         "Succeed to update SelkaVerInfo.ver version : 202612160005\n"},
        {"newer", "202612160006", "202612160006",
         "Succeed to update SelkaVerInfo.ver version : 202612160006\n"},
        {"newer with CR LF", "202612160006\r\n", "202612160006", "version : 202612160006\n"},
        {"newer with trailing blanks", "202612160006  \t", "202612160006", "version : 202612160006\n"},
        {"longer: its first 12 characters", "2026121600061", "202612160006", "version : 202612160006\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPatchState();
        std::remove(m_game.file("test.log").c_str());
        m_game.write(kInstalledVersionFile, kept);
        PatchState& state = patchState();
        ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
        SetServerVersion(state, c.reply);
        std::vector<std::string> boxes;
        const bool recorded = WriteInstalledVersion(
            state, PatchTexts(), [&boxes](const std::string& text) { boxes.push_back(text); });
        EXPECT_EQ(recorded, c.file != kept);
        EXPECT_EQ(m_game.read(kInstalledVersionFile), c.file);
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
        EXPECT_TRUE(boxes.empty());
    }
}
