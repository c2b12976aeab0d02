/*
 * Checks the version-file routines against a temporary game folder. The routines read the
 * installed version from the first twelve bytes of its file and apply the rule for a version text.
 * They compare versions byte by byte, accept or refuse the server's reply, and take the version
 * file an archive brings and then delete it. At the end of a run they write the installed version.
 * Every test works on the single state returned by patchState(). SetUp resets that state, and the
 * file-reading loops reset it again for each case, because a previous case's strings would
 * otherwise remain. The launcher log is sent into the folder so each test can search it for the
 * expected lines.
 */
#include "patch/version/VersionFiles.h"
#include "patch/LauncherLog.h"
#include "patch/sequence/PatchState.h"
#include "patch/sequence/PatchTexts.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

class VersionFilesTest : public ::testing::Test
{
protected:
    // patchState() returns the same object in every test, so without this reset one test's
    // versions would carry into the next. The log path is cleared in TearDown before m_game's
    // folder goes away.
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

    // The routines under test find their version files here, so each test writes its inputs
    // through this folder and checks them afterwards.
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
    // Failed reads expect all three strings to be empty. The two NUL cases show the twelve bytes
    // are used as a C string: "20261\0…" reads as "20261" and still counts as Ok. A NUL at index 2
    // shortens the four-character prefix of the server file name to "20", giving
    // "20OrvVerInfo_New.ver".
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
        // Resetting is what lets the failing cases expect empty strings; otherwise the version
        // from the case before would still be there.
        resetPatchState();
        if (c.content == "\x01")
            std::remove(m_game.file(kInstalledVersionFile).c_str());
        else
            m_game.write(kInstalledVersionFile, c.content);
        PatchState& state = patchState();
        EXPECT_EQ(ReadInstalledVersion(state), c.result) << c.name;
        EXPECT_STREQ(state.installedVersion, c.version) << c.name;
        // A successful read sets the server version equal to the installed one, and the server
        // file name comes from its first four characters.
        EXPECT_STREQ(state.serverVersion, c.version) << c.name;
        EXPECT_STREQ(state.serverVersionFileName, c.serverFile) << c.name;
    }
}

// The rule the launcher and the publisher's tool share.
TEST_F(VersionFilesTest, AVersionTextIsTwelvePrintableCharactersWithoutBlanks)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool version;
    };
    // The accepted bytes run from '!' to '~': a blank, a tab, DEL, a byte above 127 and a NUL are
    // all refused. Each NUL text is built with an explicit length of 12 so the NUL counts as one
    // of the twelve bytes.
    const std::vector<Case> cases = {
        {"digits", "202612160001", true},
        {"any printable ASCII", "v1.2-beta_~!", true},
        {"11 characters", "20261216000", false},
        {"13 characters", "2026121600011", false},
        {"empty", "", false},
        {"a blank inside", "2026 1216000", false},
        {"a tab inside", "2026\t1216000", false},
        {"a line end at the end", "20261216000\n", false},
        {"DEL", "20261216000\x7f", false},
        {"a byte above 127", "20261216000\xe9", false},
        {"NUL inside",
         std::string("20261216\0"
                     "001",
                     12),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsVersionText(c.text), c.version) << c.name;
}

TEST_F(VersionFilesTest, ComparisonIsByteWiseWithPrefixesSmaller)
{
    struct Case
    {
        const char* server;
        const char* installed;
        bool patch;
    };
    // A patch is needed only when the server text is strictly greater. "2026121600" is a prefix of
    // the installed text, so it is the smaller one. "\xe9" beats "z" only because 0xE9 is compared
    // as 233, not as a negative char.
    const std::vector<Case> cases = {
        {"202612160010", "202612160009", true},  {"202612160010", "202612160010", false},
        {"202612160010", "202612160011", false},                      // no downgrade
        {"202701020001", "202612300001", true},                       // across the first four characters
        {"2026121600", "202612160010", false},   {"\xe9", "z", true}, // bytes compare as unsigned values
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPatchNeeded(c.server, c.installed), c.patch) << c.server << " vs " << c.installed;
}

// The server's reply becomes the server version only as a version text: white space at both
// ends and a byte-order mark are dropped; anything else leaves the server version as it was (the
// run counts the check as failed).
TEST_F(VersionFilesTest, ServerReplyIsAVersionAfterTrimmingBothEndsAndAByteOrderMark)
{
    struct Case
    {
        const char* name;
        std::string reply;
        const char* version; // nullptr: refused
    };
    // After trimming, the whole remaining text must be a version. A reply is not cut to its first
    // 12 bytes, so the 13-character page and the 300-character reply are refused. Only one UTF-8
    // byte-order mark is dropped, so a second mark or a UTF-16 mark is refused. In "two versions"
    // the line end between them survives the trimming of both ends.
    const std::vector<Case> cases = {
        {"plain", "202612160010", "202612160010"},
        {"line end", "202612160010\n", "202612160010"},
        {"CR LF", "202612160010\r\n", "202612160010"},
        {"trailing blanks and lines", "202612160010 \t \r\n\r\n", "202612160010"},
        {"leading CR LF", "\r\n202612160010", "202612160010"},
        {"leading blank", " 202612160010", "202612160010"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "202612160010",
         "202612160010"},
        {"byte-order mark and CR LF",
         "\xEF\xBB\xBF"
         "202612160010\r\n",
         "202612160010"},
        {"short", "20261216\r\n", nullptr},
        {"11 characters", "20261216001", nullptr},
        {"13 characters", "2026121600101", nullptr},
        {"a blank inside", "2026 12160010\n", nullptr},
        {"two versions", "202612160010\n202612160011\n", nullptr},
        {"a captive portal's page", "<!DOCTYPE html>\n<html><head><title>Log in</title></head></html>\n",
         nullptr},
        {"a web page that starts with 12 characters", "<html></html><body>x</body>", nullptr},
        {"only a line end", "\r\n", nullptr},
        {"empty", "", nullptr},
        {"only a byte-order mark", "\xEF\xBB\xBF", nullptr},
        {"two byte-order marks",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "202612160010",
         nullptr},
        {"UTF-16 byte-order mark",
         "\xFF\xFE"
         "202612160010",
         nullptr},
        {"NUL inside",
         std::string("2026121\0"
                     "60010",
                     12),
         nullptr},
        {"long", std::string(300, '7'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PatchState& state = patchState();
        // The state is not reset here: seeding a known version before every case is what lets a
        // refusal be seen as leaving the server version unchanged.
        std::strcpy(state.serverVersion, "202612160001");
        EXPECT_EQ(SetServerVersion(state, c.reply), c.version != nullptr);
        EXPECT_STREQ(state.serverVersion, c.version ? c.version : "202612160001");
    }
}

// The version file an archive brings counts only as a version text newer than the level the
// archive started from; whatever it holds, it is removed.
TEST_F(VersionFilesTest, ArchiveVersionIsANewerVersionTextAndTheFileIsRemoved)
{
    struct Case
    {
        const char* name;
        std::string content;
        ArchiveVersionRead result;
        const char* logLine;
    };
    const char* const refused = "Refused 2026OrvVerInfo_New.ver version : ";
    // Trimming matches the server reply, but the text must also be strictly newer than the
    // installed level, so the starting level itself is refused. The "short" case shows the full
    // refusal line: the trimmed text is quoted and followed by the level it was measured against.
    const std::vector<Case> cases = {
        {"plain", "202612170001", ArchiveVersionRead::Read,
         "Succeed to read 2026OrvVerInfo_New.ver version : 202612170001\n"},
        {"line end and blanks", "  202612170001 \r\n", ArchiveVersionRead::Read, "version : 202612170001\n"},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "202612170001\r\n",
         ArchiveVersionRead::Read, "version : 202612170001\n"},
        {"short", "20261216\r\n", ArchiveVersionRead::Refused,
         "Refused 2026OrvVerInfo_New.ver version : \"20261216\" is not a version of 12 characters newer than "
         "202612160001\n"},
        {"13 characters", "2026121700011", ArchiveVersionRead::Refused, refused},
        {"more words", "202612170001 extra words", ArchiveVersionRead::Refused, refused},
        {"the level it starts from", "202612160001\r\n", ArchiveVersionRead::Refused, refused},
        {"an older level", "202612150009", ArchiveVersionRead::Refused, refused},
        {"a web page", "<html><body>Not Found</body></html>", ArchiveVersionRead::Refused, refused},
        {"only blanks", " \n", ArchiveVersionRead::Refused, refused},
        {"empty", "", ArchiveVersionRead::Refused, refused},
        {"long", std::string(5000, '7'), ArchiveVersionRead::Refused, refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPatchState();
        // The log is deleted for each case so that the search below finds only this case's lines.
        // Otherwise an earlier "version : 202612170001" would satisfy a later case.
        std::remove(m_game.file("test.log").c_str());
        // Reading 202612160001 fixes the run's archive file name as 2026OrvVerInfo_New.ver, which
        // is why the archive's file is written under that name.
        m_game.write(kInstalledVersionFile, "202612160001");
        PatchState& state = patchState();
        ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
        m_game.write("2026OrvVerInfo_New.ver", c.content);
        EXPECT_EQ(ReadArchiveVersion(state), c.result);
        EXPECT_STREQ(state.installedVersion,
                     c.result == ArchiveVersionRead::Read ? "202612170001" : "202612160001");
        EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver"));
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
    }
}

TEST_F(VersionFilesTest, MissingArchiveVersionChangesNothing)
{
    m_game.write(kInstalledVersionFile, "202612160001");
    PatchState& state = patchState();
    ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
    EXPECT_EQ(ReadArchiveVersion(state), ArchiveVersionRead::Missing);
    EXPECT_STREQ(state.installedVersion, "202612160001");
    EXPECT_NE(log().find("Missing 2026OrvVerInfo_New.ver version : the archive carries no version file\n"),
              std::string::npos)
        << log();
}

// A run that started at 2026... and has reached 2027...: the archive's version file is read under
// the run's name or under the name of the level the archive starts from (all an archive made for
// a 2027 level carries), and every name it may carry is removed.
TEST_F(VersionFilesTest, AfterCrossingTheFirstFourCharactersEitherNameIsRead)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files; // version files the archive brought, each holding the next level
        ArchiveVersionRead result;
    };
    // Every file the archive brings holds the same newer level, so "both" only shows that having
    // two names still reads as Read. A 2028 name is in neither list: it is not read, and the
    // result is Missing.
    const std::vector<Case> cases = {
        {"the run's name only", {"2026OrvVerInfo_New.ver"}, ArchiveVersionRead::Read},
        {"the starting level's name only", {"2027OrvVerInfo_New.ver"}, ArchiveVersionRead::Read},
        {"both", {"2026OrvVerInfo_New.ver", "2027OrvVerInfo_New.ver"}, ArchiveVersionRead::Read},
        {"another name only", {"2028OrvVerInfo_New.ver"}, ArchiveVersionRead::Missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPatchState();
        m_game.write(kInstalledVersionFile, "202612300001");
        PatchState& state = patchState();
        ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
        // Setting installedVersion directly stands for a run that has already advanced to 2027.
        // serverVersionFileName keeps the 2026 name, so the two candidate names differ.
        std::strcpy(state.installedVersion, "202701020001");
        EXPECT_EQ(ArchiveVersionFileNames(state),
                  (std::vector<std::string>{"2026OrvVerInfo_New.ver", "2027OrvVerInfo_New.ver"}));
        for (const std::string& file : c.files)
            m_game.write(file, "202701050001");
        EXPECT_EQ(ReadArchiveVersion(state), c.result);
        EXPECT_STREQ(state.installedVersion,
                     c.result == ArchiveVersionRead::Read ? "202701050001" : "202701020001");
        EXPECT_STREQ(state.serverVersionFileName, "2026OrvVerInfo_New.ver") << "fixed for the run";
        EXPECT_FALSE(m_game.exists("2026OrvVerInfo_New.ver"));
        EXPECT_FALSE(m_game.exists("2027OrvVerInfo_New.ver"));
        // The routines do not touch the 2028 file, so it is deleted here so that it cannot reach
        // the next case.
        std::remove(m_game.file("2028OrvVerInfo_New.ver").c_str());
    }
}

TEST_F(VersionFilesTest, WrittenVersionReadsBackWithoutALineEnd)
{
    m_game.write(kInstalledVersionFile, "202612160001");
    PatchState& state = patchState();
    ASSERT_EQ(ReadInstalledVersion(state), InstalledVersionRead::Ok);
    std::strcpy(state.installedVersion, "202612170009");
    ASSERT_TRUE(WriteVersionAfterPatch(state));
    // The file must hold exactly the twelve characters; the reread after a reset shows
    // ReadInstalledVersion takes the written file back without change.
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

    // The server version is what gets written. showBox collects message texts instead of
    // displaying them, so the test can check that success shows nothing.
    ASSERT_TRUE(WriteInstalledVersion(state, settings, showBox));
    EXPECT_EQ(m_game.read(kInstalledVersionFile), "202612180000");
    EXPECT_TRUE(boxes.empty());

    // A folder in the file's place makes the write fail.
    std::remove(m_game.file(kInstalledVersionFile).c_str());
    // The file is removed first because create_directory does not replace an existing file. With a
    // folder at that path, opening it for writing fails.
    std::filesystem::create_directory(m_game.file(kInstalledVersionFile));
    EXPECT_FALSE(WriteInstalledVersion(state, settings, showBox));
    EXPECT_EQ(boxes, std::vector<std::string>{"cannot write the version"});
    // The failure log line has two spaces before "open", and the search matches it exactly.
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
    // The installed file holds more than twelve bytes, so it reads as 202612160005. A kept file
    // still ends in " and the rest", which shows it was not rewritten.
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
        // Whatever the run was left with (a reply it took, or a text set by other means).
        const size_t n = std::min(c.reply.size(), sizeof state.serverVersion - 1);
        std::memcpy(state.serverVersion, c.reply.data(), n);
        state.serverVersion[n] = '\0';
        std::vector<std::string> boxes;
        const bool recorded = WriteInstalledVersion(
            state, PatchTexts(), [&boxes](const std::string& text) { boxes.push_back(text); });
        // This compares pointers: the cases that use kept are exactly those expected not to
        // record. "equal" is recorded, unlike in the archive read.
        EXPECT_EQ(recorded, c.file != kept);
        EXPECT_EQ(m_game.read(kInstalledVersionFile), c.file);
        EXPECT_NE(log().find(c.logLine), std::string::npos) << log();
        // Refusals here go only to the log, never to a message box.
        EXPECT_TRUE(boxes.empty());
    }
}
