// A full-client level holds more files than the classic end record can count: patchtool
// make-level writes it with the ZIP64 end records, and Info-ZIP, Python's zipfile and the
// launcher's extraction all read every entry of it.
#include "tests/patch/tools/ToolRun.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
constexpr int kFiles = 70000;
constexpr int kFolders = 100;

std::string folderOf(int i)
{
    return "Data/f" + std::to_string(i % kFolders);
}

std::string nameOf(int i)
{
    return folderOf(i) + "/item" + std::to_string(i) + ".txt";
}

// Every third file is a table that deflates well; the others are too short to gain from it.
std::string contentOf(int i)
{
    if (i % 3 != 0)
        return "file " + std::to_string(i);
    std::string table;
    for (int row = 0; row < 40; ++row)
        table += "row " + std::to_string(i) + ";";
    return table;
}

// Deleting 140,000 files after the extraction's flush put them on the disk takes minutes where
// the disk is mounted with online discard; a memory file system with room spares that.
std::string roomyMemoryFolder()
{
    std::error_code ec;
    const fs::space_info space = fs::space("/dev/shm", ec);
    return !ec && space.available >= (2ull << 30) ? "/dev/shm" : std::string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
} // namespace

TEST(LevelArchive, SeventyThousandFilesGetZip64EndRecordsAndComeOutWhole)
{
    TempGameFolder folder(roomyMemoryFolder());
    fs::create_directories(folder.file("old"));
    for (int f = 0; f < kFolders; ++f)
        fs::create_directories(folder.file("new/" + folderOf(f)));
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder.file("new/" + nameOf(i)), std::ios::binary) << contentOf(i);

    const ToolRun made = runTool({"make-level", folder.file("old"), folder.file("new"), "--from",
                                  "202612160001", "--to", "202612160002", "-o", folder.file("out")});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_NE(made.output.find("(70001 entries: "), std::string::npos) << made.output;
    const std::string archive = folder.file("out/202612160001.zip");

    const ToolRun records = checkZipRecords(archive);
    EXPECT_EQ(records.exitCode, 0) << records.output;
    EXPECT_EQ(records.output, "entries=70001 zip64-entries=0 end64=yes read=70001\n");
    const ToolRun tested = runCommand("unzip -tq " + quoted(archive) + " 2>&1");
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("No errors detected"), std::string::npos) << tested.output;

    const ToolRun extracted = runTool({"extract", archive, folder.file("game")});
    ASSERT_EQ(extracted.exitCode, 0);
    EXPECT_NE(extracted.output.find(" archive count: 70001, password: )\n"), std::string::npos);
    int wrong = 0;
    for (int i = 0; i < kFiles; ++i) {
        if (readFile(folder.file("game/" + nameOf(i))) != contentOf(i) && ++wrong <= 5)
            ADD_FAILURE() << nameOf(i) << " differs";
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(folder.read("game/2026OrvVerInfo_New.ver"), "202612160002");
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.file("game")))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, static_cast<size_t>(kFiles + 1));
}
