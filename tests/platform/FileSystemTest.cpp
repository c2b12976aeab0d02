#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(AtomicWrite, ReplacesContentAndKeepsTheFileMode)
{
    TempGameFolder game;
    game.write("SelkaVerInfo.ver", "old content that is longer");
    chmod(game.file("SelkaVerInfo.ver").c_str(), 0640);
    ASSERT_TRUE(platform::writeFileAtomically(game.file("SelkaVerInfo.ver"), "new"));
    EXPECT_EQ(game.read("SelkaVerInfo.ver"), "new");
    struct stat st;
    ASSERT_EQ(stat(game.file("SelkaVerInfo.ver").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(AtomicWrite, FailsWithoutTouchingTheTargetWhenTheFolderIsMissing)
{
    TempGameFolder game;
    EXPECT_FALSE(platform::writeFileAtomically(game.file("no/such/folder/file"), "x"));
}

// A writer killed at any moment leaves the old or the new content, never a mix or an empty file.
TEST(AtomicWrite, AWriterKilledAtAnyMomentLeavesOldOrNewContent)
{
    TempGameFolder game;
    const std::string target = game.file("system_launcher.sav");
    const std::string a(3 << 20, 'a');
    const std::string b(2 << 20, 'b');
    ASSERT_TRUE(platform::writeFileAtomically(target, a));

    std::mt19937 random(12345);
    for (int round = 0; round < 25; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i)
                platform::writeFileAtomically(target, (i % 2) ? a : b);
        }
        usleep(1000 + random() % 20000);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::string content = game.read("system_launcher.sav");
        ASSERT_TRUE(content == a || content == b) << "round " << round << ": " << content.size() << " bytes";
    }
}

TEST(AtomicCopy, CopiesBytesAndModeAndRefusesAMissingSource)
{
    TempGameFolder game;
    game.write("Tolvane.new", std::string("\x7f"
                                          "ELF\0\1binary",
                                          12));
    chmod(game.file("Tolvane.new").c_str(), 0755);
    game.write("Tolvane", "old");
    ASSERT_TRUE(platform::copyFileAtomically(game.file("Tolvane.new"), game.file("Tolvane")));
    EXPECT_EQ(game.read("Tolvane"), game.read("Tolvane.new"));
    struct stat st;
    ASSERT_EQ(stat(game.file("Tolvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    EXPECT_FALSE(platform::copyFileAtomically(game.file("missing"), game.file("Tolvane")));
    EXPECT_EQ(game.read("Tolvane"), game.read("Tolvane.new"));
}

TEST(ReadOnly, ClearingTheAttributeMakesTheFileWritable)
{
    TempGameFolder game;
    game.write("data/locked.bin", "x");
    chmod(game.file("data/locked.bin").c_str(), 0444);
    ASSERT_TRUE(platform::clearReadOnly(game.file("data/locked.bin")));
    EXPECT_EQ(access(game.file("data/locked.bin").c_str(), W_OK), 0);
    EXPECT_FALSE(platform::clearReadOnly(game.file("data/missing.bin")));
}
