/*
 * Tests `platform::startProgram` and `executablePath` against small shell scripts written into a
 * temporary game folder. Each script is written under the bare name and started as "<name>.exe",
 * so the tests expect the ".exe" to be dropped when the program is looked up. Each script writes
 * args.txt by a relative path, and `waitForFile` finds it in the game folder, so the started
 * program runs in that folder.
 */
#include "platform/Process.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

// Waits for a file another process writes.
bool waitForFile(const TempGameFolder& game, const std::string& name, std::string& content)
{
    // Polls every 20 ms for at most 200 tries, about four seconds; a file counts only once it ends
    // in a newline, so a half-written one is read again on the next try.
    for (int i = 0; i < 200; ++i) {
        if (game.exists(name)) {
            content = game.read(name);
            if (!content.empty() && content.back() == '\n')
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void writeScript(const TempGameFolder& game, const std::string& name, const std::string& body)
{
    game.write(name, "#!/bin/sh\n" + body);
    // Without the execute bits the start fails, as `NotExecutable` below relies on.
    chmod(game.file(name).c_str(), 0755);
}

} // namespace

TEST(StartProgram, PassesTheArgumentTextExactlyAndDoesNotWait)
{
    TempGameFolder game;
    // Records its argument count and first argument, then keeps running for a while.
    writeScript(game, "SELKAClient", "printf '%s|%s\\n' \"$#\" \"$1\" > args.txt\nsleep 3\n");

    const auto started = std::chrono::steady_clock::now();
    // The leading space must survive and the text must arrive as one argument; since the script
    // sleeps 3 s, returning within 2 s shows the call did not wait for it.
    ASSERT_TRUE(platform::startProgram("SELKAClient.exe", " abcdefghijk", platform::StartStyle::Client));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

    std::string content;
    ASSERT_TRUE(waitForFile(game, "args.txt", content));
    EXPECT_EQ(content, "1| abcdefghijk\n");
}

TEST(StartProgram, NoArgumentsMeansNone)
{
    TempGameFolder game;
    writeScript(game, "Hastor", "printf '%s\\n' \"$#\" > args.txt\n");
    // An empty text gives zero arguments, not one empty argument.
    ASSERT_TRUE(platform::startProgram("Hastor.exe", ""));
    std::string content;
    ASSERT_TRUE(waitForFile(game, "args.txt", content));
    EXPECT_EQ(content, "0\n");
}

TEST(StartProgram, ReportsProgramsThatCannotStart)
{
    TempGameFolder game;
    // Written without `chmod`, so it has a script header but no execute bit.
    game.write("NotExecutable", "#!/bin/sh\n");
    EXPECT_FALSE(platform::startProgram("Missing.exe", ""));
    EXPECT_FALSE(platform::startProgram("NotExecutable.exe", ""));
}

TEST(Process, ExecutablePathNamesThisProgram)
{
    const std::string path = platform::executablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_NE(path.find("platform_tests"), std::string::npos);
}
