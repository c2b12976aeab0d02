/*
 * Tests the manifest's text form: a Manifest written and read back gives the same fields and the
 * same text, the text is tab-separated lines opened by a magic line and closed by an end line, and
 * any malformed text is refused whole. The accepted names must agree with extraction's entry
 * planning and with IsGameFolderName. Helpers build a sample filling every field, compare
 * manifests field by field, and derive each broken text from good output by one substitution.
 */
#include "patch/manifest/Manifest.h"
#include "patch/extract/EntryNames.h"
#include "patch/zip/ZipReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace patch;

namespace {

// Deterministic 32-byte value: byte i is seed * 31 + i * 7, truncated to 8 bits. For seed 4 the
// first bytes are 124 and 131, or 0x7c and 0x83, which is the "7c83" the readability test looks
// for after Game.exe.
std::array<uint8_t, 32> digestOf(uint8_t seed)
{
    std::array<uint8_t, 32> digest{};
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    return digest;
}

// A manifest using every field: two archives, stored and deflated entries, a file in no
// archive, packed files, a name outside ASCII and the largest sizes.
Manifest sample()
{
    Manifest m;
    m.level = "202612170001";
    // The second archive's size is UINT64_MAX, so the range checks are exercised at the largest
    // value: Game.exe at offset 0 with length UINT64_MAX - 1 fits only because nothing is added
    // past that limit.
    m.archives = {{"202612160001.zip", 5000}, {"base-202612150001.zip", UINT64_MAX}};
    m.files = {
        {"Data\\3DData\\Char\\a.dds", 300, digestOf(1), 0, 120, 80, 8, 0x0123abcdu, "Data\\3DData\\Char"},
        {"data\\3ddata\\char\\B.dds", 40, digestOf(2), 1, 4096, 40, 0, 0xffffffffu, "Data\\3DData\\Char"},
        {"Data\\\xc3\xa9t\xc3\xa9 notes.txt", 0, digestOf(3), -1, 0, 0, 0, 0, ""},
        {"Game.exe", UINT64_MAX, digestOf(4), 1, 0, UINT64_MAX - 1, 8, 7, ""},
    };
    return m;
}

// Compares every field in file order; ASSERT_EQ on a count mismatch ends only this helper, and
// SCOPED_TRACE tags each failure with the file's game name.
void expectSame(const Manifest& a, const Manifest& b)
{
    EXPECT_EQ(a.formatVersion, b.formatVersion);
    EXPECT_EQ(a.level, b.level);
    ASSERT_EQ(a.archives.size(), b.archives.size());
    for (size_t i = 0; i < a.archives.size(); ++i) {
        EXPECT_EQ(a.archives[i].name, b.archives[i].name);
        EXPECT_EQ(a.archives[i].size, b.archives[i].size);
    }
    ASSERT_EQ(a.files.size(), b.files.size());
    for (size_t i = 0; i < a.files.size(); ++i) {
        const ManifestFile& x = a.files[i];
        const ManifestFile& y = b.files[i];
        SCOPED_TRACE(x.gameName);
        EXPECT_EQ(x.gameName, y.gameName);
        EXPECT_EQ(x.size, y.size);
        EXPECT_EQ(x.sha256, y.sha256);
        EXPECT_EQ(x.archive, y.archive);
        EXPECT_EQ(x.dataOffset, y.dataOffset);
        EXPECT_EQ(x.compressedSize, y.compressedSize);
        EXPECT_EQ(x.method, y.method);
        EXPECT_EQ(x.crc32, y.crc32);
        EXPECT_EQ(x.packFolder, y.packFolder);
    }
}

// Replaces only the first occurrence. A pattern that is not found is reported here, so a case
// cannot quietly reduce to the good text.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(ManifestTest, WhatIsWrittenReadsBackUnchanged)
{
    const Manifest original = sample();
    // Writing the read-back result must reproduce the text byte for byte, so the writer's output
    // depends only on the fields that survive a read.
    const std::string text = WriteManifest(original);
    Manifest read;
    std::string error;
    ASSERT_TRUE(ReadManifest(text, read, error)) << error << "\n" << text;
    expectSame(original, read);
    EXPECT_EQ(WriteManifest(read), text);

    // A manifest with no archives and no files must still round-trip, which covers an end line
    // counting zero files.
    Manifest empty;
    empty.level = "2026";
    ASSERT_TRUE(ReadManifest(WriteManifest(empty), read, error)) << error;
    expectSame(empty, read);
}

TEST(ManifestTest, TheTextIsLineBasedAndReadable)
{
    // Publishers and support staff read manifests; the hashes and CRCs are the usual lower-case
    // hexadecimal, so `sha256sum` output can be compared by eye.
    const std::string text = WriteManifest(sample());
    // rfind with a start position of 0 matches only at offset 0, so this is a prefix check on the
    // magic, format, level and first archive lines.
    EXPECT_EQ(text.rfind("selka-manifest\t1\nlevel\t202612170001\narchive\t202612160001.zip\t5000\n", 0), 0u)
        << text;
    // 18446744073709551615 is UINT64_MAX in decimal, so the largest size is written in full rather
    // than clipped or sign-wrapped.
    EXPECT_NE(text.find("\tGame.exe\t18446744073709551615\t7c83"), std::string::npos) << text;
    EXPECT_NE(text.find("\t8\t0123abcd\tData\\3DData\\Char\n"), std::string::npos) << text;
    // The last line counts the four files of the sample and must end in a newline.
    EXPECT_EQ(text.substr(text.size() - 6), "end\t4\n");
}

TEST(ManifestTest, AnythingMalformedIsRefusedWhole)
{
    const std::string good = WriteManifest(sample());
    // Runs from Game.exe's file line to the end of the text; the out-of-order case moves this
    // whole tail in front of the first Data line.
    const std::string gameLine = good.substr(good.find("file\tGame.exe"));
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Cases with arithmetic: moving the first file's offset from 120 to 4921 gives 4921 + 80 =
    // 5001, one byte past the 5000-byte archive; an offset of 2 on Game.exe gives 2 + (UINT64_MAX
    // - 1), which overflows 64 bits.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"other magic", replaced(good, "selka-manifest", "selka-manifests")},
        {"newer format", replaced(good, "selka-manifest\t1", "selka-manifest\t2")},
        {"format with a leading zero", replaced(good, "selka-manifest\t1", "selka-manifest\t01")},
        {"no level line", replaced(good, "level\t202612170001\n", "")},
        {"level with a blank", replaced(good, "level\t202612170001", "level\t2026 12170001")},
        {"empty level", replaced(good, "level\t202612170001", "level\t")},
        {"level too long", replaced(good, "level\t202612170001", "level\t" + std::string(256, '9'))},
        {"archive after a file", replaced(good, "end\t4\n", "archive\tlate.zip\t1\nend\t4\n")},
        {"archive named twice, other case", replaced(good, "base-202612150001.zip", "202612160001.ZIP")},
        {"archive in another folder", replaced(good, "base-202612150001.zip", "../base.zip")},
        {"archive size negative", replaced(good, "202612160001.zip\t5000", "202612160001.zip\t-5000")},
        {"file size past 64 bits",
         replaced(good, "Game.exe\t18446744073709551615", "Game.exe\t18446744073709551616")},
        {"file line with a field less", replaced(good, "\t0123abcd\t", "\t")},
        {"file line with a field more", replaced(good, "\t0123abcd\t", "\t0123abcd\t\t")},
        {"upper-case hash", replaced(good, "\t7c83", "\t7C83")},
        {"short hash", replaced(good, "\t7c83", "\t83")},
        {"CRC of 7 digits", replaced(good, "0123abcd", "123abcd")},
        {"no such archive", replaced(good, "\t1\t4096\t", "\t2\t4096\t")},
        {"archive index with a sign", replaced(good, "\t1\t4096\t", "\t+1\t4096\t")},
        {"unknown method", replaced(good, "\t80\t8\t", "\t80\t9\t")},
        {"stored entry shorter than its file", replaced(good, "\t4096\t40\t0\t", "\t4096\t39\t0\t")},
        {"entry past its archive's end", replaced(good, "\t120\t80\t", "\t4921\t80\t")},
        {"entry offset overflowing",
         replaced(good, "\t0\t18446744073709551614\t", "\t2\t18446744073709551614\t")},
        {"no archive but an offset", replaced(good, "\t-\t0\t0\t", "\t-\t1\t0\t")},
        {"no archive but deflated", replaced(good, "\t-\t0\t0\t0\t", "\t-\t0\t0\t8\t")},
        {"name not UTF-8", replaced(good, "\xc3\xa9t\xc3\xa9", "\xe9t\xe9")},
        {"overlong UTF-8", replaced(good, "\xc3\xa9t", "\xc0\xaft")},
        {"overlong UTF-8 of three bytes", replaced(good, "\xc3\xa9t", "\xe0\x80\xaft")},
        {"UTF-16 surrogate", replaced(good, "\xc3\xa9t", "\xed\xa0\x80t")},
        {"past U+10FFFF", replaced(good, "\xc3\xa9t", "\xf4\x90\x80\x80t")},
        {"files out of order",
         replaced(replaced(good, gameLine, ""), "file\tData\\3DData", gameLine + "file\tData\\3DData")},
        {"same name twice in other case", replaced(good, "char\\B.dds", "char\\A.dds")},
        {"pack folder not holding the file",
         replaced(good, "\tData\\3DData\\Char\n", "\tData\\3DData\\Other\n")},
        {"pack folder of a file deeper down", replaced(good, "\tData\\3DData\\Char\n", "\tData\\3DData\n")},
        {"end counting other files", replaced(good, "end\t4\n", "end\t3\n")},
        {"no end line", replaced(good, "end\t4\n", "")},
        {"end without its line end", replaced(good, "end\t4\n", "end\t4")},
        {"text after the end", good + "file\tz\t0\t" + std::string(64, '0') + "\t-\t0\t0\t0\t00000000\t\n"},
        {"CR LF line ends", replaced(good, "level\t202612170001\n", "level\t202612170001\r\n")},
        {"unknown line", replaced(good, "end\t4\n", "note\tx\nend\t4\n")},
        {"blank line", replaced(good, "end\t4\n", "\nend\t4\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards against a case whose substitution changed nothing and would then test the good
        // text.
        ASSERT_NE(c.text, good);
        // Starts from the sample rather than an empty manifest, so the check below can show that a
        // failed read left the caller's data untouched.
        Manifest manifest = sample();
        std::string error;
        EXPECT_FALSE(ReadManifest(c.text, manifest, error)) << c.text;
        EXPECT_FALSE(error.empty());
        // A refused text leaves what the caller had.
        expectSame(manifest, sample());
    }
}

// Device names such as CON, AUX, NUL, COM1 and CONOUT$ are refused in any case, with an extension
// and in any component, while CONSOLE and com10 are not reserved. A trailing dot or blank is
// refused in every component, not only the last.
TEST(ManifestTest, TheManifestTakesExactlyTheNamesTheExtractionTakes)
{
    // Windows drops a trailing dot or blank: "Hastor.exe." and "Tolvane.exe " would be the
    // helper and the launcher there, which repair never writes.
    const std::vector<std::pair<std::string, bool>> names = {
        {"CON", false},
        {"AUX.txt", false},
        {"Hastor.exe.", false},
        {"Tolvane.exe ", false},
        {"Data\\NUL\\x.dds", false},
        {"Data\\com1.log", false},
        {"Data\\sub.\\x.dds", false},
        {"Data\\sub \\x.dds", false},
        {"conout$", false},
        {"Data\\y\x1f.dds", false},
        {"CONSOLE.txt", true},
        {"Data\\com10.log", true},
        {"Data\\a b.txt", true},
        {".hidden", true},
        {"Hastor.exe.bak", true},
    };
    for (const auto& [name, accepted] : names) {
        SCOPED_TRACE(name);
        Manifest m;
        m.level = "202612170001";
        // One file in no archive, with zero offset, length and method and no pack folder, so the
        // name is the only thing that can be refused.
        m.files = {{name, 1, digestOf(1), -1, 0, 0, 0, 0, ""}};
        Manifest read;
        std::string error;
        EXPECT_EQ(ReadManifest(WriteManifest(m), read, error), accepted) << error;
        ZipEntry entry;
        entry.name = name;
        // The same name as a zip entry name must get the same verdict from extraction's planning,
        // keeping manifest repair and archive extraction to one set of names.
        const extract::EntryPlan plan = extract::planEntry(entry);
        EXPECT_EQ(plan.accepted, accepted) << plan.refusal;
        EXPECT_EQ(IsGameFolderName(name), accepted);
    }
}

TEST(ManifestTest, NamesOutsideTheGameFolderAreRefused)
{
    // Each name alone in a manifest, so that nothing but the name can be at fault.
    const std::vector<std::string> gameNames = {
        "",
        "\\Game.exe",
        "Game.exe\\",
        "Data\\..\\..\\Game.exe",
        "..",
        "Data\\.\\Game.exe",
        "Data\\\\Game.exe",
        "Data/Game.exe",
        "/etc/passwd",
        "C:Game.exe",
        "Game.exe:stream",
        "Game\x01.exe",
        "Game\x7f.exe",
    };
    for (const std::string& name : gameNames) {
        SCOPED_TRACE(name);
        Manifest m;
        m.level = "202612170001";
        m.files = {{name, 1, digestOf(1), -1, 0, 0, 0, 0, ""}};
        Manifest read;
        std::string error;
        EXPECT_FALSE(ReadManifest(WriteManifest(m), read, error));
        // The same name as a pack folder of a file lying in it.
        m.files = {{name + "\\a.dds", 1, digestOf(1), -1, 0, 0, 0, 0, name}};
        EXPECT_FALSE(ReadManifest(WriteManifest(m), read, error));
    }
    // An archive name must be a plain file name: empty, dot names, either separator, a drive
    // prefix and control characters are all refused.
    const std::vector<std::string> archiveNames = {"",          ".",       "..",       "pc/a.zip",
                                                   "pc\\a.zip", "C:a.zip", "a\x01.zip"};
    for (const std::string& name : archiveNames) {
        SCOPED_TRACE(name);
        Manifest m;
        m.level = "202612170001";
        m.archives = {{name, 100}};
        // A valid file stored in the one archive, at offset 10 with length 1 inside its 100 bytes,
        // so only the archive name can fail.
        m.files = {{"Game.exe", 1, digestOf(1), 0, 10, 1, 0, 0, ""}};
        Manifest read;
        std::string error;
        EXPECT_FALSE(ReadManifest(WriteManifest(m), read, error));
    }
    // A name the game folder can hold, beside them: the tables above are refused for their
    // names alone.
    Manifest m;
    m.level = "202612170001";
    m.archives = {{"a b.zip", 100}};
    // A blank inside names and a component starting with two dots are accepted; only a component
    // that is exactly ".." or "." is refused.
    m.files = {{"Data\\x y\\..a.dds", 1, digestOf(1), 0, 10, 1, 0, 0, "Data\\x y"}};
    Manifest read;
    std::string error;
    EXPECT_TRUE(ReadManifest(WriteManifest(m), read, error)) << error;
}
