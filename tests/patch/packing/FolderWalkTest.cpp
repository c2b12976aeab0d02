// The folder walk: pre-order, kinds 2/1/0, paths relative to the scanned folder with "\" after
// folder names, and what a files-only scan records.
#include "patch/packing/DirectoryName.h"
#include "patch/packing/YHFileFind.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

namespace {

// One reported item of a walk. The ordering lets a walk be compared as a set, and equality
// compares two walks in order.
struct Step
{
    FindKind kind;
    std::string path;
    bool operator<(const Step& o) const { return std::tie(kind, path) < std::tie(o.kind, o.path); }
    bool operator==(const Step& o) const { return kind == o.kind && path == o.path; }
};

// Calls next until kFindEnd. next fills the one reused path string, which is copied into each
// step.
std::vector<Step> walk(CYHFileFind& find)
{
    std::vector<Step> steps;
    std::string path;
    for (FindKind kind; (kind = find.next(path)) != kFindEnd;)
        steps.push_back({kind, path});
    return steps;
}

TEST(FolderWalk, YieldsEveryEntryInPreOrderWithRelativePaths)
{
    TempGameFolder game;
    for (const char* name : {"Data/3DData/x.txt", "Data/3DData/a/1.dds", "Data/3DData/a/b/2.dds",
                             "Data/3DData/a/b/c/3.dds", "Data/3DData/a/4.dds", "Data/3DData/d/5.dds"})
        game.write(name, "x");
    std::filesystem::create_directories(game.file("Data/3DData/empty"));

    CYHFileFind find;
    // The folder is named in other case and with backslashes than on disk, so the scan must find
    // it regardless of case.
    ASSERT_TRUE(find.scan("data\\3ddata", true, true));
    const std::vector<Step> steps = walk(find);

    const std::set<Step> expected = {
        {kFindFolder, ""},          {kFindFile, "x.txt"},       {kFindFolder, "a\\"},
        {kFindFile, "a\\1.dds"},    {kFindFile, "a\\4.dds"},    {kFindFolder, "a\\b\\"},
        {kFindFile, "a\\b\\2.dds"}, {kFindFolder, "a\\b\\c\\"}, {kFindFile, "a\\b\\c\\3.dds"},
        {kFindFolder, "d\\"},       {kFindFile, "d\\5.dds"},    {kFindFolder, "empty\\"},
    };
    // Checked apart from the set, which would swallow a duplicate step.
    ASSERT_EQ(steps.size(), expected.size());
    EXPECT_EQ(std::set<Step>(steps.begin(), steps.end()), expected);
    ASSERT_EQ(steps.front(), (Step{kFindFolder, ""}));

    // Pre-order: everything below a folder follows it without a gap.
    for (size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind != kFindFolder)
            continue;
        const std::string& folder = steps[i].path;
        // end moves past the run of paths that begin with this folder's path. For "a\" it must
        // pass all six descendants and stop at the first path outside a. The trailing separator
        // keeps a folder "ab" from counting as inside "a". The root's empty path matches
        // everything, so nothing follows its run.
        size_t end = i + 1;
        while (end < steps.size() && steps[end].path.compare(0, folder.size(), folder) == 0)
            ++end;
        for (size_t j = end; j < steps.size(); ++j)
            EXPECT_NE(steps[j].path.compare(0, folder.size(), folder), 0)
                << steps[j].path << " after " << folder;
    }

    // A rewound walk yields the same again.
    find.rewind();
    EXPECT_EQ(walk(find), steps);
}

TEST(FolderWalk, FilesOnlyScanStaysInTheTopFolder)
{
    TempGameFolder game;
    game.write("img/i1.png", "x");
    game.write("img/sub/i2.png", "x");

    CYHFileFind find;
    // With the third argument false the walk neither reports sub nor enters it. In the second
    // scan, with the second argument false, folders come but no file does.
    ASSERT_TRUE(find.scan("IMG", true, false));
    EXPECT_EQ(walk(find), (std::vector<Step>{{kFindFolder, ""}, {kFindFile, "i1.png"}}));

    CYHFileFind folders;
    ASSERT_TRUE(folders.scan("img", false, true));
    EXPECT_EQ(walk(folders), (std::vector<Step>{{kFindFolder, ""}, {kFindFolder, "sub\\"}}));
}

TEST(FolderWalk, MissingFolderFailsAndYieldsOnlyTheRoot)
{
    TempGameFolder game;
    CYHFileFind find;
    // The root step is reported even when scan fails, so a caller ignoring the result still sees
    // one folder.
    EXPECT_FALSE(find.scan("Data\\3DData", true, true));
    EXPECT_EQ(walk(find), (std::vector<Step>{{kFindFolder, ""}}));
}

TEST(FolderWalk, FolderNamesGetTheirSeparator)
{
    // A null parent makes this the root: its name gains a trailing backslash but its relative path
    // stays empty. A name already given with the separator, as "b\" below, does not get a second
    // one.
    CDirectoryName root("Data\\3DData", nullptr);
    CDirectoryName* a = root.addFolder("a");
    CFileName* file = a->addFile("f.dds");
    CDirectoryName* b = a->addFolder("b\\");
    EXPECT_EQ(root.name(), "Data\\3DData\\");
    EXPECT_EQ(root.relativePath(), "");
    EXPECT_EQ(a->name(), "a\\");
    EXPECT_EQ(b->relativePath(), "a\\b\\");
    EXPECT_EQ(file->relativePath(), "a\\f.dds");
    EXPECT_EQ(file->parent(), a);
    EXPECT_FALSE(file->isFolder());
}

} // namespace
