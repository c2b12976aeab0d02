// Patch archive extraction into a temporary game folder: log lines, progress, the game
// folder's case rules, and archives that must not be extracted.
#include "patch/extract/ExtractPatch.h"
#include "patch/extract/EntryNames.h"
#include "tests/support/TempGameFolder.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;

namespace {
// Runs an extraction with recording callbacks.
struct Extracted
{
    // Each log text in the order the callback received it; the header lines come first, then two
    // lines per entry.
    std::vector<std::string> lines;
    std::vector<float> progress;
    // Set if any log or progress callback ran on a thread other than the one that built this
    // object; the tests expect it to stay false whatever the number of workers.
    bool otherThread = false;
    bool ok = false;
    std::string reason;

    // The whole extraction runs inside the constructor. The callbacks capture this object and the
    // local `caller` by reference, so they are only valid while ExtractPatch runs here. `workers`
    // is passed through unchanged, 0 included.
    Extracted(const std::string& archive, const std::string& folder, unsigned workers = 0)
    {
        const std::thread::id caller = std::this_thread::get_id();
        ExtractOptions options;
        options.workers = workers;
        // ExtractPatch fills `reason` on failure; the tests print it next to a failed assertion.
        options.failureReason = &reason;
        options.log = [&](const char* text) {
            otherThread |= std::this_thread::get_id() != caller;
            lines.push_back(text);
        };
        options.progress = [&](float fraction) {
            otherThread |= std::this_thread::get_id() != caller;
            progress.push_back(fraction);
        };
        ok = ExtractPatch(archive, folder, options);
    }

    // The log with the leading tick counts replaced by "T".
    std::vector<std::string> shapes() const
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            out.push_back(std::regex_replace(line, std::regex("^-?[0-9]+ "), "T "));
        return out;
    }
};

// The game folder is `game` inside a temporary parent, so a file written outside the game folder
// still shows up in tree().
class Extraction : public ::testing::Test
{
protected:
    // The game folder sits inside a parent folder, so that escapes can be looked for.
    Extraction() : m_game(m_parent.path() + "/game") { fs::create_directories(m_game); }

    // The archive lives in the parent, beside the game folder, and tree() leaves it out by its
    // relative name.
    std::string archive() const { return m_parent.file("SelkaPatch.orp"); }
    std::string game(const std::string& name) const { return m_game + "/" + name; }
    std::string read(const std::string& name) const { return m_parent.read("game/" + name); }
    // Everything below the parent folder except the archive, as relative paths.
    std::vector<std::string> tree() const
    {
        std::vector<std::string> names;
        // The recursive listing includes the game folder itself, so every expected tree starts
        // with "game/".
        for (const auto& entry : fs::recursive_directory_iterator(m_parent.path())) {
            const std::string name = fs::relative(entry.path(), m_parent.path()).generic_string();
            if (name != "SelkaPatch.orp")
                names.push_back(name + (entry.is_directory() ? "/" : ""));
        }
        // Sorted, so the comparisons do not depend on the order the file system lists entries in.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempGameFolder m_parent;
    std::string m_game;
};
} // namespace

TEST_F(Extraction, LogsEveryEntryAndMovesTheProgressInEntryOrder)
{
    ZipBuilder()
        .directory("Data/")
        .file("Data\\Script.txt", "print(1)")
        .file("SelkaVerInfo.ver", "000100000003", false)
        .writeTo(archive());
    const Extracted run(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    std::vector<std::string> shapes = run.shapes();
    // Nine lines: three header lines, then an information line and a result line for each of the
    // three entries. The directory entry counts as an entry.
    ASSERT_EQ(shapes.size(), 9u);
    // Paths as literal text in the pattern (Windows paths hold backslashes).
    const auto literal = [](const std::string& text) {
        // Puts a backslash before every regex metacharacter ("$&" is the whole match), so a path
        // such as "C:\game" matches only literally.
        return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    };
    EXPECT_TRUE(std::regex_match(
        shapes[1], std::regex("T extraction information\\(temp path: .+, root path: " + literal(m_game) +
                              ", archive path: " + literal(archive()) + "\\)\n")))
        << shapes[1];
    // The information line holds the temporary path, so it is checked by pattern above and dropped
    // here; the other eight lines are compared exactly.
    shapes.erase(shapes.begin() + 1);
    const std::vector<std::string> expected = {
        "\n",
        "T archive count: 2, password: )\n",
        "T ...0th Data/ information(size: 51)\n",
        "T ...file extraction is succeed\n",
        "T ...1th Data\\Script.txt information(size: 61)\n",
        "T ...file extraction is succeed\n",
        "T ...2th SelkaVerInfo.ver information(size: 62)\n",
        "T ...file extraction is succeed\n",
    };
    EXPECT_EQ(shapes, expected);
    // One progress step per entry, the directory entry included: 1/3, 2/3, 1.
    EXPECT_EQ(run.progress, (std::vector<float>{1.0f / 3.0f, 2.0f / 3.0f, 1.0f}));
    EXPECT_FALSE(run.otherThread);
    EXPECT_EQ(read("Data/Script.txt"), "print(1)");
    EXPECT_EQ(read("SelkaVerInfo.ver"), "000100000003");
    EXPECT_EQ(tree(), (std::vector<std::string>{"game/", "game/Data/", "game/Data/Script.txt",
                                                "game/SelkaVerInfo.ver"}));
}

// 300 entries spread over seven folders. Entry i holds (i * 7919) % 200000 copies of one letter
// plus its number, so i = 1 gives 7919 'b' followed by "1".
TEST_F(Extraction, ManyEntriesStayInOrderWhateverTheNumberOfWorkers)
{
    ZipBuilder zip;
    std::vector<std::string> contents;
    for (int i = 0; i < 300; ++i) {
        // Sizes vary a lot so that workers finish out of order.
        contents.push_back(
            std::string(static_cast<size_t>((i * 7919) % 200000), static_cast<char>('a' + i % 26)) +
            std::to_string(i));
        zip.file("Data" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin", contents.back(),
                 i % 3 != 0);
    }
    zip.writeTo(archive());
    // Each worker count starts from an empty game folder, so a later run cannot pass on files left
    // by an earlier one.
    for (unsigned workers : {1u, 2u, 8u}) {
        fs::remove_all(m_game);
        fs::create_directories(m_game);
        const Extracted run(archive(), m_game, workers);
        ASSERT_TRUE(run.ok) << run.reason;
        EXPECT_FALSE(run.otherThread);
        ASSERT_EQ(run.progress.size(), 300u);
        // Progress must advance by exactly one entry per call, in archive order, however many
        // workers run.
        for (size_t i = 0; i < run.progress.size(); ++i)
            ASSERT_FLOAT_EQ(run.progress[i], static_cast<float>(i + 1) / 300.0f) << workers;
        for (int i = 0; i < 300; ++i) {
            const std::string prefix =
                std::to_string(i) + "th Data" + std::to_string(i % 7) + "/f" + std::to_string(i);
            ASSERT_NE(run.lines[3 + 2 * i].find(prefix), std::string::npos)
                << workers << ": " << run.lines[3 + 2 * i];
            ASSERT_NE(run.lines[4 + 2 * i].find("file extraction is succeed"), std::string::npos);
            ASSERT_TRUE(read("Data" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin") ==
                        contents[i])
                << i;
        }
        // One game folder, seven DataN folders and 300 files: any staging file left behind would
        // make the count larger.
        EXPECT_EQ(tree().size(), 1u + 7u + 300u) << "no staging files left behind";
    }
}

// Workers stage files only; a file after a long run of folder entries must still reach them.
TEST_F(Extraction, FilesBetweenLongRunsOfFolderEntriesAreExtracted)
{
    // Each of the four files is followed by 300 folder entries, 1204 entries in all.
    ZipBuilder zip;
    for (int k = 0; k < 4; ++k) {
        zip.file("f" + std::to_string(k) + ".txt", "file " + std::to_string(k));
        for (int j = 0; j < 300; ++j)
            zip.directory("D" + std::to_string(k) + "_" + std::to_string(j) + "/");
    }
    zip.writeTo(archive());
    for (unsigned workers : {2u, 8u}) {
        fs::remove_all(m_game);
        fs::create_directories(m_game);
        const Extracted run(archive(), m_game, workers);
        ASSERT_TRUE(run.ok) << workers << ": " << run.reason;
        // 4 × 301 = 1204 progress steps, one per entry, folders included.
        ASSERT_EQ(run.progress.size(), 4u * 301u);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(read("f" + std::to_string(k) + ".txt"), "file " + std::to_string(k)) << workers;
        // The game folder plus the four files and 1200 folders.
        EXPECT_EQ(tree().size(), 1u + 4u * 301u) << "no staging files left behind";
    }
}

TEST_F(Extraction, ReadOnlyFilesAreOverwrittenAndFolderNamesMatchIgnoringCase)
{
    // Write permission is taken away below, so the extraction has to replace a file it cannot open
    // for writing.
    fs::create_directories(game("Data/Interface"));
    m_parent.write("game/Data/Interface/Main.ini", "old");
    // Read-only: no write permission on POSIX, the read-only attribute on Windows.
    fs::permissions(game("Data/Interface/Main.ini"),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ZipBuilder()
        .file("data\\INTERFACE\\main.INI", "new")
        .file("DATA/interface/Extra.txt", "x")
        .file("Readme.TXT", "first")
        .file("readme.txt", "second")
        .writeTo(archive());
    const Extracted run(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    EXPECT_EQ(read("Data/Interface/Main.ini"), "new");
    EXPECT_EQ(read("Data/Interface/Extra.txt"), "x");
    // The second spelling's data lands in the file named by the first spelling, and no second file
    // is created.
    EXPECT_EQ(read("Readme.TXT"), "second");
    EXPECT_EQ(tree(), (std::vector<std::string>{"game/", "game/Data/", "game/Data/Interface/",
                                                "game/Data/Interface/Extra.txt",
                                                "game/Data/Interface/Main.ini", "game/Readme.TXT"}));
}

// Names that differ only in case are one file at any depth, whether the file or its folders
// were there before or came with an earlier entry of the same archive.
TEST_F(Extraction, EntriesDifferingOnlyInCaseLandInOneFileAtAnyDepth)
{
    struct Case
    {
        const char* name;
        const char* existing; // a file there before, "" for none
        std::vector<std::string> entries;
        std::vector<std::string> expected; // the game folder afterwards
    };
    const std::vector<Case> cases = {
        {"top level, new", "", {"Readme.TXT", "readme.txt"}, {"Readme.TXT"}},
        {"existing folder, new file",
         "Data/keep.bin",
         {"Data/Item.txt", "DATA/ITEM.TXT"},
         {"Data/", "Data/Item.txt", "Data/keep.bin"}},
        {"existing file in another spelling", "Data/Item.txt", {"data/item.TXT"}, {"Data/", "Data/Item.txt"}},
        {"new folder", "", {"New/a.txt", "NEW/A.TXT", "new\\a.txt"}, {"New/", "New/a.txt"}},
        {"new nested folders", "", {"A/B/C/f.txt", "a/b/c/F.TXT"}, {"A/", "A/B/", "A/B/C/", "A/B/C/f.txt"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_game);
        fs::create_directories(m_game);
        // An empty `existing` string means the game folder starts empty.
        if (*c.existing)
            m_parent.write("game/" + std::string(c.existing), "old");
        ZipBuilder zip;
        for (size_t i = 0; i < c.entries.size(); ++i)
            zip.file(c.entries[i], "entry " + std::to_string(i));
        zip.writeTo(archive());
        // The two worker counts run one after the other on the same folder without clearing it, so
        // the second run finds the first run's files already there and must leave the tree
        // unchanged.
        for (unsigned workers : {1u, 4u}) {
            const Extracted run(archive(), m_game, workers);
            ASSERT_TRUE(run.ok) << c.name << ": " << run.reason;
            std::vector<std::string> expected;
            for (const std::string& name : c.expected)
                expected.push_back("game/" + name);
            expected.insert(expected.begin(), "game/");
            EXPECT_EQ(tree(), expected) << c.name << ", " << workers << " workers";
            // The last entry's data, under the first spelling.
            const std::string& file =
                c.expected.back() == "Data/keep.bin" ? c.expected[1] : c.expected.back();
            EXPECT_EQ(read(file), "entry " + std::to_string(c.entries.size() - 1)) << c.name;
        }
    }
}

TEST_F(Extraction, AnEmptyArchiveSucceedsWithoutMovingTheProgress)
{
    ZipBuilder().writeTo(archive());
    // An empty archive still writes the three header lines, with an archive count of 0.
    const Extracted run(archive(), m_game);
    EXPECT_TRUE(run.ok);
    EXPECT_TRUE(run.progress.empty());
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_EQ(run.shapes()[2], "T archive count: 0, password: )\n");
}

TEST_F(Extraction, ZipWithSixtyFourBitRecordsIsRead)
{
    // 70000 bytes of 'q' and a three-byte entry, written with the builder's second argument set to
    // true.
    ZipBuilder()
        .file("Data/a.bin", std::string(70000, 'q'))
        .file("b.txt", "bee", false)
        .writeTo(archive(), true);
    const Extracted run(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    EXPECT_EQ(read("Data/a.bin"), std::string(70000, 'q'));
    EXPECT_EQ(read("b.txt"), "bee");
}

TEST_F(Extraction, NamesWithDotComponentsStayInsideTheGameFolder)
{
    // "./Data/../System/./launcher.sav" resolves to System/launcher.sav. Data exists afterwards
    // only because of "Data//x.txt", whose doubled slash collapses.
    ZipBuilder().file("./Data/../System/./launcher.sav", "ok").file("Data//x.txt", "x").writeTo(archive());
    const Extracted run(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    EXPECT_EQ(tree(), (std::vector<std::string>{"game/", "game/Data/", "game/Data/x.txt", "game/System/",
                                                "game/System/launcher.sav"}));
}

TEST_F(Extraction, AFailingEntryStopsTheExtractionAndNothingAfterItIsWritten)
{
    struct Case
    {
        std::string what;
        ZipBuilderEntry bad;
    };
    auto entry = [](const std::string& name, const std::string& data) {
        ZipBuilderEntry e;
        e.name = name;
        e.data = data;
        return e;
    };
    std::vector<Case> cases = {
        {"climbs out", entry("../evil.txt", "x")},
        {"climbs out later", entry("Data/../../evil.txt", "x")},
        {"absolute", entry("/tmp/evil.txt", "x")},
        {"absolute with backslash", entry("\\evil.txt", "x")},
        {"drive letter", entry("C:\\evil.txt", "x")},
        {"drive-relative", entry("c:evil.txt", "x")},
        {"encrypted", entry("secret.txt", "x")},
        {"wrong CRC-32", entry("broken.txt", std::string(100000, 'c'))},
        {"unknown method", entry("bzip.txt", "x")},
        {"symbolic link", entry("link", "/etc/passwd")},
    };
    // These indices follow the order of `cases` above, so reordering that list breaks them. Bit 0
    // of the general-purpose flags marks an entry as encrypted.
    cases[6].bad.flags = 1;
    cases[7].bad.wrongCrc = true;
    // Left unencoded, so the method bytes can be rewritten below.
    cases[8].bad.deflate = false;
    cases[9].bad.deflate = false;
    // A "made by" host byte of 3 (Unix), with the file type bits 0120000 (symbolic link) in the
    // high 16 bits of the external attributes.
    cases[9].bad.versionMadeBy = (3 << 8) | 20;
    cases[9].bad.externalAttributes = 0120777u << 16;

    for (const Case& c : cases) {
        fs::remove_all(m_game);
        fs::create_directories(m_game);
        ZipBuilder zip;
        zip.file("before.txt", "kept");
        zip.add(c.bad);
        // Forty entries after the bad one, so anything written past the failure would show up in
        // tree().
        for (int i = 0; i < 40; ++i)
            zip.file("after" + std::to_string(i) + ".txt", "not written");
        std::string bytes = zip.build();
        if (c.what == "unknown method") {
            // Method 12 (bzip2) in both headers of the second entry.
            const size_t local = bytes.find("bzip.txt") - 30;
            bytes[local + 8] = 12;
            const size_t central = bytes.rfind("bzip.txt") - 46;
            bytes[central + 10] = 12;
        }
        std::ofstream(archive(), std::ios::binary | std::ios::trunc) << bytes;

        // Eight workers may stage later entries ahead of the bad one; none of them may still reach
        // the game folder.
        const Extracted run(archive(), m_game, 8);
        EXPECT_FALSE(run.ok) << c.what;
        // Only before.txt, the one entry ahead of the failure, moves the progress.
        EXPECT_EQ(run.progress.size(), 1u) << c.what;
        ASSERT_GE(run.lines.size(), 2u);
        EXPECT_EQ(run.shapes().back(), "T ...file extraction is failed\n") << c.what;
        EXPECT_EQ(tree(), (std::vector<std::string>{"game/", "game/before.txt"}))
            << c.what << ": " << run.reason;
    }
}

TEST_F(Extraction, AStopLeavesEveryFileOldOrNewAndNoStagingBehind)
{
    ZipBuilder zip;
    for (int i = 0; i < 120; ++i)
        zip.file("data/part" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin",
                 "new " + std::to_string(i) + std::string(3000 + i, 'n'));
    zip.writeTo(archive());
    struct Case
    {
        unsigned workers;
        // Number of entries placed when the stop is raised; -1 means the flag is already set
        // before ExtractPatch is called.
        int stopAfter; // entries placed when the stop comes; -1: stopped before the call
    };
    for (const Case c : {Case{1, 30}, Case{8, 30}, Case{8, 119}, Case{8, -1}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, stop after " + std::to_string(c.stopAfter));
        fs::remove_all(m_game);
        for (int i = 0; i < 120; ++i)
            m_parent.write("game/data/part" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin",
                           "old");
        // For -1 the flag starts true, so no entry is placed and `placed` stays 0, matching
        // std::max(-1, 0).
        std::atomic<bool> stop{c.stopAfter < 0};
        std::vector<std::string> lines;
        std::string reason;
        int placed = 0;
        ExtractOptions options;
        options.workers = c.workers;
        options.stop = &stop;
        options.failureReason = &reason;
        options.log = [&](const char* text) { lines.push_back(text); };
        // The stop is raised from inside the progress callback once `stopAfter` entries have been
        // reported. For 119 this leaves only the last entry old.
        options.progress = [&](float) {
            if (++placed == c.stopAfter)
                stop = true;
        };
        EXPECT_FALSE(ExtractPatch(archive(), m_game, options));
        EXPECT_EQ(reason, "stopped");
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(" ...the extraction is stopped\n"), std::string::npos) << lines.back();
        EXPECT_EQ(placed, std::max(c.stopAfter, 0));
        for (int i = 0; i < 120; ++i) {
            const std::string name = "data/part" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
            // Entries are placed in archive order, so exactly the first `placed` files are new and
            // all the rest still read "old".
            EXPECT_EQ(read(name),
                      i < placed ? "new " + std::to_string(i) + std::string(3000 + i, 'n') : "old")
                << name;
        }
        // rfind(prefix, 0) == 0 means the name starts with ".SelkaPatch-"; such a name in the game
        // folder would be leftover staging.
        for (const auto& entry : fs::directory_iterator(m_game))
            EXPECT_NE(entry.path().filename().string().rfind(".SelkaPatch-", 0), 0u) << entry.path();
    }
}

TEST_F(Extraction, AStopThatComesDuringALargeEntryPlacesNothingMore)
{
    ZipBuilder zip;
    zip.file("first.txt", "new first");
    // 64 MiB, so decompressing it takes longer than the stopper's 20 ms sleep.
    zip.file("large.bin", std::string(64 << 20, 'z'));
    zip.file("last.txt", "new last");
    zip.writeTo(archive());
    for (unsigned workers : {1u, 8u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        fs::remove_all(m_game);
        m_parent.write("game/last.txt", "old");
        std::atomic<bool> stop{false};
        std::thread stopper;
        std::vector<std::string> lines;
        std::string reason;
        ExtractOptions options;
        options.workers = workers;
        options.stop = &stop;
        options.failureReason = &reason;
        options.log = [&](const char* text) { lines.push_back(text); };
        // The stop comes from elsewhere while the large entry is being decompressed.
        options.progress = [&](float) {
            // The first progress call, for first.txt, starts the stopper thread; joinable() keeps
            // later calls from starting another one.
            if (!stopper.joinable())
                stopper = std::thread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    stop = true;
                });
        };
        EXPECT_FALSE(ExtractPatch(archive(), m_game, options));
        // Joined before the thread object is destroyed, because destroying a joinable std::thread
        // calls std::terminate.
        stopper.join();
        EXPECT_EQ(reason, "stopped");
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(" ...the extraction is stopped\n"), std::string::npos) << lines.back();
        EXPECT_EQ(read("first.txt"), "new first");
        // The entry being decompressed when the stop came is not placed, and the entry after it
        // leaves last.txt as it was.
        EXPECT_FALSE(fs::exists(game("large.bin")));
        EXPECT_EQ(read("last.txt"), "old");
        for (const auto& entry : fs::directory_iterator(m_game))
            EXPECT_NE(entry.path().filename().string().rfind(".SelkaPatch-", 0), 0u) << entry.path();
    }
}

TEST_F(Extraction, ADamagedDirectoryRecordIsReportedAsInvalidInformation)
{
    // With the builder's third argument set to 1, the log reports an archive count of 1 and entry
    // 1 as invalid, while one.txt, ahead of it, is still written.
    ZipBuilder()
        .file("one.txt", "1")
        .file("two.txt", "2")
        .file("three.txt", "3")
        .writeTo(archive(), false, 1);
    const Extracted run(archive(), m_game);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.shapes().back(), "T ...1th file information is invalid\n");
    EXPECT_EQ(run.shapes()[2], "T archive count: 1, password: )\n");
    EXPECT_EQ(tree(), (std::vector<std::string>{"game/", "game/one.txt"}));
}

TEST_F(Extraction, AMissingOrForeignArchiveIsAFailedExtraction)
{
    const Extracted missing(archive(), m_game);
    EXPECT_FALSE(missing.ok);
    // A missing archive fails before any log line is written, header included.
    EXPECT_TRUE(missing.lines.empty());

    // Text that is not a zip archive fails the same way, with no log lines.
    m_parent.write("SelkaPatch.orp", "<html>404 Not Found</html>");
    const Extracted html(archive(), m_game);
    EXPECT_FALSE(html.ok);
    EXPECT_TRUE(html.lines.empty());

    // A truncated download: the end of the archive is missing.
    ZipBuilder().file("a.txt", std::string(5000, 'a'), false).writeTo(archive());
    // The archive is cut to 3000 bytes, which leaves out its end; nothing reaches the game folder.
    fs::resize_file(archive(), 3000);
    const Extracted truncated(archive(), m_game);
    EXPECT_FALSE(truncated.ok);
    EXPECT_EQ(tree(), (std::vector<std::string>{"game/"}));
}

TEST(EntryNames, AreNormalisedToGameFolderNames)
{
    // Each case is an entry name, whether NormalizeEntryName accepts it, and the
    // backslash-separated relative name it produces. Names that are empty or hold only dot
    // components are accepted and give "".
    const std::vector<std::tuple<std::string, bool, std::string>> cases = {
        {"Data/3DData/a.pak", true, "Data\\3DData\\a.pak"},
        {"Data\\x\\", true, "Data\\x"},
        {"a/./b/../c", true, "a\\c"},
        {"", true, ""},
        {"./", true, ""},
        {"..", false, ""},
        {"a/../..", false, ""},
        {"/etc/passwd", false, ""},
        {"\\\\server\\share\\x", false, ""},
        {"D:/x", false, ""},
        {std::string("a\0b", 3), false, ""},
        // Names Windows treats specially, refused on every platform.
        {"CON", false, ""},
        {"aux.txt", false, ""},
        {"Data\\NUL", false, ""},
        {"com1.log", false, ""},
        {"Data/lpt9/x.txt", false, ""},
        {"con .txt", false, ""},
        {"CONOUT$", false, ""},
        {"evil.", false, ""},
        {"evil ", false, ""},
        {"sub. \\x.txt. ", false, ""},
        {"Data/x.txt.", false, ""},
        {"file.txt:stream", false, ""},
        {"Data:x/a.txt", false, ""},
        {"...", false, ""},
        {"Data/tab\there.txt", false, ""},
        {"Data/x\x7f.txt", false, ""},
        // Close to those, but ordinary names.
        {"CONSOLE.txt", true, "CONSOLE.txt"},
        {"com10.log", true, "com10.log"},
        {"auxiliary/nully.d/x", true, "auxiliary\\nully.d\\x"},
        {"a.b.c", true, "a.b.c"},
        {".hidden", true, ".hidden"},
    };
    for (const auto& [name, accepted, expected] : cases) {
        std::string relative;
        EXPECT_EQ(NormalizeEntryName(name, relative), accepted) << name;
        // The output name is checked only for accepted names; what a refused name leaves in
        // `relative` is not tested.
        if (accepted) {
            EXPECT_EQ(relative, expected) << name;
        }
    }
}
