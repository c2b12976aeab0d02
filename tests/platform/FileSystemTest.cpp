#include "platform/FileSystem.h"
#include "platform/BlockWriter.h"
#include "platform/Process.h"
#include "tests/support/TempGameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <random>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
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

namespace {
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The two ways of naming a file without a name: by the path to give it, or by its name in its
// folder held open.
enum class LinkBy
{
    Path,
    OpenFolder
};
constexpr LinkBy kLinkWays[] = {LinkBy::Path, LinkBy::OpenFolder};

bool linkUnnamed(int file, const std::string& folder, const std::string& name, LinkBy by)
{
    if (by == LinkBy::Path)
        return platform::linkUnnamedFile(file, folder + "/" + name);
    const int open = platform::openFolder(folder);
    const bool linked = open >= 0 && platform::linkUnnamedFileAt(file, open, name);
    platform::closeFolder(open);
    return linked;
}

// Writes `data` into `file`, a file without a name in `folder`, and links it as `name`; 0 when
// that worked, the name holds the data and nothing else appeared.
int writeAndLinkUnnamed(int file, const std::string& folder, const std::string& name, const std::string& data,
                        LinkBy by = LinkBy::Path)
{
    if (file < 0)
        return 1;
    const bool written = platform::writeUnnamedFile(file, data.data(), data.size());
    const bool unseen = namesIn(folder).empty();
    const bool linked = linkUnnamed(file, folder, name, by);
    platform::closeUnnamedFile(file);
    std::string content;
    if (!written || !unseen || !linked || !platform::readWholeFile(folder + "/" + name, content) ||
        content != data)
        return 2;
    return namesIn(folder) == std::vector<std::string>{name} ? 0 : 3;
}

// Whether `folder` can hold a file without a name; the one made to find out is closed.
bool hasUnnamedFiles(const std::string& folder)
{
    const int probe = platform::createUnnamedFile(folder);
    platform::closeUnnamedFile(probe);
    return probe >= 0;
}
} // namespace

TEST(UnnamedFile, IsSeenOnlyOnceLinkedAndNeverOverAnExistingName)
{
    for (const LinkBy by : kLinkWays) {
        SCOPED_TRACE(by == LinkBy::Path ? "by path" : "in an open folder");
        TempGameFolder game;
        if (!hasUnnamedFiles(game.path()))
            GTEST_SKIP() << "the file system of " << game.path() << " has no files without a name";
        EXPECT_TRUE(namesIn(game.path()).empty()) << "a file closed without a name leaves nothing";

        ASSERT_EQ(mkdir(game.file("data").c_str(), 0755), 0);
        EXPECT_EQ(writeAndLinkUnnamed(platform::createUnnamedFile(game.file("data")), game.file("data"),
                                      "new.bin", std::string(100000, 'n'), by),
                  0);

        game.write("taken.bin", "old");
        const int file = platform::createUnnamedFile(game.path());
        ASSERT_GE(file, 0);
        ASSERT_TRUE(platform::writeUnnamedFile(file, "new", 3));
        EXPECT_FALSE(linkUnnamed(file, game.path(), "taken.bin", by));
        EXPECT_EQ(game.read("taken.bin"), "old");
        // Still open and unnamed: it can take a free name after all.
        EXPECT_TRUE(linkUnnamed(file, game.path(), "free.bin", by));
        platform::closeUnnamedFile(file);
        EXPECT_EQ(game.read("free.bin"), "new");
    }
}

// A name given in an open folder is one component: it never reaches into another folder.
TEST(UnnamedFile, TakesOnlyANameOfItsOwnInAnOpenFolder)
{
    TempGameFolder game;
    if (!hasUnnamedFiles(game.path()))
        GTEST_SKIP() << "the file system of " << game.path() << " has no files without a name";
    ASSERT_EQ(mkdir(game.file("data").c_str(), 0755), 0);
    const int file = platform::createUnnamedFile(game.path());
    ASSERT_GE(file, 0);
    const int folder = platform::openFolder(game.path());
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(platform::linkUnnamedFileAt(file, folder, "data/x.bin"));
    EXPECT_FALSE(platform::linkUnnamedFileAt(file, folder, ""));
    EXPECT_TRUE(namesIn(game.file("data")).empty());
    EXPECT_TRUE(platform::linkUnnamedFileAt(file, folder, "x.bin"));
    platform::closeFolder(folder);
    platform::closeUnnamedFile(file);
    EXPECT_EQ(namesIn(game.path()), (std::vector<std::string>{"data", "x.bin"}));
}

// Linking by descriptor needs a capability a player's process lacks (newer kernels also let the
// process that opened the file, with the same credentials, do it): the file still takes its name.
TEST(UnnamedFile, TakesItsNameWithoutTheCapabilityToLinkByDescriptor)
{
    TempGameFolder game;
    if (!hasUnnamedFiles(game.path()))
        GTEST_SKIP() << "the file system of " << game.path() << " has no files without a name";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Opened first: dropping the capability then gives the process other credentials too.
        const int file = platform::createUnnamedFile(game.path());
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2] = {};
        if (syscall(SYS_capget, &header, caps) != 0)
            _exit(10);
        caps[0].effective &= ~(1u << CAP_DAC_READ_SEARCH);
        caps[0].permitted &= ~(1u << CAP_DAC_READ_SEARCH);
        if (syscall(SYS_capset, &header, caps) != 0)
            _exit(11);
        const int second = platform::createUnnamedFile(game.path());
        const int byPath = writeAndLinkUnnamed(file, game.path(), "player.bin", "data");
        if (byPath != 0)
            _exit(byPath);
        if (std::remove(game.file("player.bin").c_str()) != 0)
            _exit(12);
        _exit(writeAndLinkUnnamed(second, game.path(), "player.bin", "data", LinkBy::OpenFolder));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Pieces of every size against a small block: smaller, straddling, exactly one, several at once.
// After close() the file is the bytes given, in order, whatever the last partial block held.
TEST(BlockWriter, TheFileHoldsExactlyThePiecesGivenWhateverTheirSizes)
{
    const size_t block = 4096;
    const std::vector<size_t> pieceRuns[] = {
        {1, 7, 4095, 1, 4096, 3},
        {4096 * 3 + 17, 5, 4096 * 2},
        {4091, 4091, 4091, 4091, 4091},
        {0, 10000, 0, 1},
    };
    TempGameFolder folder;
    std::mt19937 rng(11);
    for (const auto& pieces : pieceRuns) {
        std::string expected;
        platform::BlockWriter writer;
        ASSERT_TRUE(writer.open(folder.file("out.bin"), false, block));
        for (size_t size : pieces) {
            std::string piece(size, '\0');
            for (char& c : piece)
                c = static_cast<char>(rng());
            ASSERT_TRUE(writer.write(piece.data(), piece.size()));
            expected += piece;
        }
        ASSERT_TRUE(writer.close());
        std::string content;
        ASSERT_TRUE(platform::readWholeFile(folder.file("out.bin"), content));
        EXPECT_EQ(content.size(), expected.size());
        EXPECT_TRUE(content == expected);
    }
    // Appending continues the file; a full disk fails the writer at the latest on close().
    platform::BlockWriter writer;
    ASSERT_TRUE(writer.open(folder.file("out.bin"), true, block));
    ASSERT_TRUE(writer.write("tail", 4));
    ASSERT_TRUE(writer.close());
    std::string content;
    ASSERT_TRUE(platform::readWholeFile(folder.file("out.bin"), content));
    EXPECT_EQ(content.substr(content.size() - 4), "tail");
    platform::BlockWriter full;
    ASSERT_TRUE(full.open("/dev/full", false, block));
    full.write("x", 1);
    EXPECT_FALSE(full.close());
}

// A process at its thread limit: the blocks are written on the receiving thread, the file is
// still exactly the bytes given, and a failed write is reported by the writer's result, never
// thrown into the download callback that calls write().
TEST(BlockWriter, WithoutAThreadTheCallerWritesEveryBlockAndNothingIsThrown)
{
    const auto noThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const size_t block = 4096;
    TempGameFolder folder;
    std::string expected;
    platform::BlockWriter writer(noThread);
    ASSERT_TRUE(writer.open(folder.file("out.bin"), false, block));
    for (size_t size : {size_t(1), block * 3 + 5, block - 1, size_t(2)}) {
        const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
        ASSERT_TRUE(writer.write(piece.data(), piece.size())) << size;
        expected += piece;
    }
    ASSERT_TRUE(writer.close());
    std::string content;
    ASSERT_TRUE(platform::readWholeFile(folder.file("out.bin"), content));
    EXPECT_TRUE(content == expected);

    platform::BlockWriter full(noThread);
    ASSERT_TRUE(full.open("/dev/full", false, block));
    const std::string blocks(block * 2, 'x');
    bool ok = true;
    EXPECT_NO_THROW(ok = full.write(blocks.data(), blocks.size()));
    EXPECT_FALSE(ok);
    EXPECT_EQ(full.failure(), std::strerror(ENOSPC));
    EXPECT_FALSE(full.close());
}

TEST(FileStatus, TellsKindSizeAndTimeInOneQuery)
{
    TempGameFolder game;
    game.write("a.bin", std::string(5000, 'a'));
    game.write("sub/b.bin", "");
    std::filesystem::create_symlink(game.file("a.bin"), game.file("link"));
    const struct
    {
        const char* name;
        platform::FileStatus::Kind kind;
        uint64_t size;
    } cases[] = {
        {"a.bin", platform::FileStatus::File, 5000},    {"sub/b.bin", platform::FileStatus::File, 0},
        {"sub", platform::FileStatus::Other, 0},        {"missing", platform::FileStatus::None, 0},
        {"a.bin/under", platform::FileStatus::None, 0}, {"link", platform::FileStatus::File, 5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::FileStatus status = platform::fileStatus(game.file(c.name));
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.size, c.size);
    }
    // A new time is a new value; the same time read twice is the same value.
    const platform::FileStatus before = platform::fileStatus(game.file("a.bin"));
    EXPECT_EQ(platform::fileStatus(game.file("a.bin")).modified, before.modified);
    std::filesystem::last_write_time(game.file("a.bin"),
                                     std::filesystem::last_write_time(game.file("a.bin")) +
                                         std::chrono::milliseconds(3));
    EXPECT_NE(platform::fileStatus(game.file("a.bin")).modified, before.modified);
}

// A full disk is seen while the data still comes, not only at the end: the receiver stops
// feeding a download that can no longer be written.
TEST(BlockWriter, AFailedWriteFailsALaterWrite)
{
    const size_t block = 4096;
    platform::BlockWriter writer;
    ASSERT_TRUE(writer.open("/dev/full", false, block));
    const std::string piece(block, 'x');
    bool refused = false;
    for (int i = 0; i < 1000 && !refused; ++i)
        refused = !writer.write(piece.data(), piece.size());
    EXPECT_TRUE(refused);
    EXPECT_FALSE(writer.close());
}

// A file that takes nothing (a pipe nobody reads yet, as a disk far slower than the download)
// holds the caller back after a few blocks instead of letting the gathered data grow; once the
// file takes data again, every byte arrives in order.
TEST(BlockWriter, ASlowFileHoldsTheCallerBackAfterAFewBlocks)
{
    TempGameFolder folder;
    const std::string fifo = folder.file("slow");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const size_t block = 4096;
    const int pipeBytes = fcntl(reader, F_GETPIPE_SZ);
    ASSERT_GT(pipeBytes, 0);
    // In the pipe, in the writing thread's hands, waiting for it, being filled; and one spare.
    const size_t bound = static_cast<size_t>(pipeBytes) / block + platform::BlockWriter::kBlocksAhead + 3;
    const size_t blocks = bound * 4;

    std::string expected(blocks * block, '\0');
    std::mt19937 rng(5);
    for (char& c : expected)
        c = static_cast<char>(rng());
    std::atomic<size_t> given{0};
    bool allWritten = false;
    std::thread feeder([&] {
        platform::BlockWriter writer;
        if (!writer.open(fifo, false, block))
            return;
        bool ok = true;
        for (size_t i = 0; i < blocks && ok; ++i) {
            ok = writer.write(expected.data() + i * block, block);
            given.store(i + 1);
        }
        allWritten = writer.close() && ok;
    });
    // However long the file takes nothing, the caller gets no further than the bound.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(given.load(), bound);

    std::string content;
    char buffer[65536];
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < giveUp) {
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<size_t>(got));
        } else if (got == 0 && given.load() == blocks && content.size() == expected.size()) {
            break;
        } else if (got < 0 && errno != EAGAIN) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    feeder.join();
    ::close(reader);
    EXPECT_TRUE(allWritten);
    EXPECT_EQ(content.size(), expected.size());
    EXPECT_TRUE(content == expected);
}

TEST(ReadFile, ReadsOnlyARegularFileWithinItsCap)
{
    TempGameFolder game;
    game.write("ca.pem", "0123456789");
    game.write("folder/inside.txt", "x");
    ::mkfifo(game.file("pipe").c_str(), 0600);
    struct Case
    {
        const char* what;
        std::string path;
        uint64_t cap;
        platform::ReadFileResult result;
    };
    const std::vector<Case> cases = {
        {"a file within its cap", game.file("ca.pem"), 10, platform::ReadFileResult::Read},
        {"a file over its cap", game.file("ca.pem"), 9, platform::ReadFileResult::TooLarge},
        {"a folder", game.file("folder"), platform::kReadFileMaxBytes, platform::ReadFileResult::NotAFile},
        {"a folder on this machine's temporary file system", "/tmp", platform::kReadFileMaxBytes,
         platform::ReadFileResult::NotAFile},
        {"a device", "/dev/zero", platform::kReadFileMaxBytes, platform::ReadFileResult::NotAFile},
        {"a pipe", game.file("pipe"), platform::kReadFileMaxBytes, platform::ReadFileResult::NotAFile},
        {"nothing", game.file("missing"), platform::kReadFileMaxBytes, platform::ReadFileResult::Missing},
    };
    for (const Case& c : cases) {
        std::string content = "untouched";
        EXPECT_EQ(platform::readFile(c.path, content, c.cap), c.result) << c.what;
        EXPECT_EQ(content, c.result == platform::ReadFileResult::Read ? "0123456789" : "untouched") << c.what;
        EXPECT_EQ(platform::readWholeFile(c.path, content, c.cap), c.result == platform::ReadFileResult::Read)
            << c.what;
    }
}
