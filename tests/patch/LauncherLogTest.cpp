/*
 * Tests for the launcher log. WriteLauncherLog formats printf-style text and appends it to a file;
 * each test points that file into a temporary folder with setLauncherLogPathForTesting and ends by
 * passing an empty path. The checks cover exact output and the cut of long text, LauncherLogBatch
 * scopes that keep lines reaching the file at once and whole from several threads, silent loss
 * when the folder is missing, and the default path from launcherLogPath().
 */
#include "patch/LauncherLog.h"
#include "platform/Process.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(LauncherLog, AppendsExactlyWhatWasFormattedAndCutsLongText)
{
    TempGameFolder game;
    setLauncherLogPathForTesting(game.file("SelkaLauncher.log"));
    WriteLauncherLog("%d archive count: %d, password: %s)\n", 42, 3, "");
    // No line end is added: this text continues the previous line in the file, as head shows.
    WriteLauncherLog("no line end");
    // 9000 characters come back as 8191 below, so a single message is cut to 8191 characters.
    WriteLauncherLog("%s", std::string(9000, 'z').c_str());
    setLauncherLogPathForTesting("");

    // Appended in text mode: read back the same way, lines end in "\n" on Windows too.
    std::ifstream in(game.file("SelkaLauncher.log"));
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string head = "42 archive count: 3, password: )\nno line end";
    ASSERT_EQ(log.substr(0, head.size()), head);
    // Only the cut run follows the head: no line end or marker is added where the text was cut.
    EXPECT_EQ(log.substr(head.size()), std::string(8191, 'z'));
}

namespace {
// Opens the file anew on each call, so it sees only what has actually reached the file.
std::string readLog(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

// While a batch keeps the log open, every line is in the file as soon as it is written (a killed
// launcher loses none), whole, in order, whichever thread wrote it; the file closes with the
// last of nested batches.
TEST(LauncherLog, ABatchWritesEachLineAtOnceAndWholeFromEveryThread)
{
    TempGameFolder game;
    const std::string path = game.file("SelkaLauncher.log");
    setLauncherLogPathForTesting(path);
    WriteLauncherLog("before\n");
    std::string expectedEnd;
    {
        LauncherLogBatch outer;
        {
            LauncherLogBatch inner;
            WriteLauncherLog("%d ...%dth %s information(size: %d)\n", 7, 0, "Data\\a.txt", 57);
            // Read while the inner batch is still open, so the line must already be in the file.
            EXPECT_EQ(readLog(path), "before\n7 ...0th Data\\a.txt information(size: 57)\n");
        }
        WriteLauncherLog("after the inner batch\n");
        // "after the inner batch\n" is 22 characters. It must sit at the very end, written while
        // only the outer batch holds the log.
        EXPECT_EQ(readLog(path).substr(readLog(path).size() - 22), "after the inner batch\n");

        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t) {
            writers.emplace_back([t] {
                // Line lengths run from 100 to 399 'x', so writes from four threads that broke
                // into each other would show as cut or merged lines.
                for (int i = 0; i < 300; ++i)
                    WriteLauncherLog("thread %d line %03d %s\n", t, i, std::string(100 + i, 'x').c_str());
            });
        }
        for (std::thread& writer : writers)
            writer.join();
    }
    WriteLauncherLog("closed\n");
    setLauncherLogPathForTesting("");

    std::istringstream lines(readLog(path));
    std::string line;
    std::vector<int> next(4, 0);
    int count = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        // Lines written before and after the threads do not match the pattern and are skipped.
        if (std::sscanf(line.c_str(), "thread %d line %d", &t, &i) != 2)
            continue;
        ++count;
        ASSERT_TRUE(t >= 0 && t < 4) << line;
        // next[t] is the index expected next from thread t. Threads may interleave, but each
        // thread's lines must keep its own order.
        EXPECT_EQ(i, next[t]++) << line;
        EXPECT_EQ(line, "thread " + std::to_string(t) + " line " +
                            std::string(i < 10    ? "00"
                                        : i < 100 ? "0"
                                                  : "") +
                            std::to_string(i) + " " + std::string(100 + i, 'x'));
    }
    // 4 threads times 300 lines each.
    EXPECT_EQ(count, 1200);
    const std::string log = readLog(path);
    EXPECT_EQ(log.substr(log.size() - 7), "closed\n");
}

TEST(LauncherLog, AnUnwritableLogDropsTheTextSilently)
{
    TempGameFolder game;
    setLauncherLogPathForTesting(game.file("missing/folder/SelkaLauncher.log"));
    WriteLauncherLog("lost\n");
    setLauncherLogPathForTesting("");
    // The missing folder is not created; the text is simply dropped.
    EXPECT_FALSE(game.exists("missing"));
}

TEST(LauncherLog, DefaultPathIsBesideTheExecutable)
{
    const std::filesystem::path path = launcherLogPath();
    EXPECT_EQ(path.filename(), "SelkaLauncher.log");
    EXPECT_EQ(path.parent_path(), std::filesystem::path(platform::executablePath()).parent_path()) << path;
    // The folder holding the test executable must be named bin.
    EXPECT_EQ(path.parent_path().filename(), "bin") << path;
}
