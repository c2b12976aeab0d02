// Entries and archives of 4 GiB and more, as patchtool make-level writes them from sparse files:
// every ZIP64 field where the format needs one, read back by Python's zipfile, Info-ZIP and the
// launcher's archive reader.
#include "patch/zip/ZipReader.h"
#include "tests/patch/tools/ToolRun.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/TestData.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {
// `head`, then zeros up to `size` bytes: a hole the file system neither stores nor writes.
void writeSparse(const std::string& path, const std::string& head, uint64_t size)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << head;
    fs::resize_file(path, size);
}

std::string readAll(FILE* file)
{
    std::string data;
    char buffer[4096];
    std::rewind(file);
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        data.append(buffer, n);
    return data;
}
} // namespace

TEST(LevelArchiveSize, EntriesAndOffsetsFrom4GiBUpGetZip64Fields)
{
    TempGameFolder folder;
    fs::create_directories(folder.file("old"));
    folder.write("new/Data/a.txt", "first");
    folder.write("new/Data/z.txt", "last");
    // 0xFFFFFFFF bytes of zeros: the 32-bit fields' marker value itself needs ZIP64. It deflates
    // to a few MiB, so only its size is large.
    writeSparse(folder.file("new/Data/big.pak"), std::string(), 0xFFFFFFFFull);
    // An incompressible start makes the writer store this one, which takes the entries after it
    // and the central directory past 4 GiB.
    writeSparse(folder.file("new/Data/movie.bik"), randomBytes(6 << 20, 7), (4ull << 30) + 3);

    const ToolRun made = runTool({"make-level", folder.file("old"), folder.file("new"), "--from",
                                  "202612160001", "--to", "202612160002", "-o", folder.file("out")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_NE(made.output.find("(5 entries: 1 deflated, 4 stored)"), std::string::npos) << made.output;
    const std::string archive = folder.file("out/202612160001.zip");
    EXPECT_GT(fs::file_size(archive), 4ull << 30);

    const ToolRun records = checkZipRecords(archive);
    EXPECT_EQ(records.exitCode, 0) << records.output;
    EXPECT_EQ(records.output, "zip64 Data\\big.pak central=size local=sizes\n"
                              "zip64 Data\\movie.bik central=size,compressed local=sizes\n"
                              "zip64 Data\\z.txt central=offset local=none\n"
                              "zip64 2026OrvVerInfo_New.ver central=offset local=none\n"
                              "entries=5 zip64-entries=4 end64=yes read=3\n");
    // Info-ZIP: the large sizes as listed, and the entries that lie past 4 GiB tested. (Testing
    // the large ones too takes it most of a minute; the launcher's reader checks them below.)
    const ToolRun listed = runCommand("unzip -Zl " + quoted(archive) + " 2>&1");
    EXPECT_NE(listed.output.find(" 4294967295 "), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find(" 4294967299 "), std::string::npos) << listed.output;
    const ToolRun tested =
        runCommand("unzip -tq " + quoted(archive) + " 'Data?z.txt' 2026OrvVerInfo_New.ver 2>&1");
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected in " + archive + " for the 2 files tested."),
              std::string::npos)
        << tested.output;

    // The launcher's reader: every entry whole, its size and CRC-32 checked.
    struct Expected
    {
        const char* name;
        uint64_t size;
        const char* content; // null: too large to keep, written to /dev/null
    };
    const std::vector<Expected> expected = {
        {"Data\\a.txt", 5, "first"},
        {"Data\\big.pak", 0xFFFFFFFFull, nullptr},
        {"Data\\movie.bik", (4ull << 30) + 3, nullptr},
        {"Data\\z.txt", 4, "last"},
        {"2026OrvVerInfo_New.ver", 12, "202612160002"},
    };
    ZipReader reader;
    ASSERT_TRUE(reader.open(archive));
    ASSERT_EQ(reader.entries().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ZipEntry& entry = reader.entries()[i];
        EXPECT_EQ(entry.name, expected[i].name);
        EXPECT_EQ(entry.uncompressedSize, expected[i].size) << entry.name;
        ZipSource source(reader);
        FILE* out = expected[i].content ? std::tmpfile() : std::fopen("/dev/null", "wb");
        ASSERT_TRUE(source.isOpen() && out);
        std::string error;
        EXPECT_TRUE(reader.extract(entry, source, out, error)) << entry.name << ": " << error;
        if (expected[i].content) {
            EXPECT_EQ(readAll(out), expected[i].content) << entry.name;
        }
        std::fclose(out);
    }
}
