// Extraction against real disks: a game subfolder on another file system, a disk too small for
// the patch, permissions of replaced files, and the files reaching the disk before the
// extraction reports success. (Archives whose entries share data and our own staging folders
// are in ExtractStagingTest.cpp, which runs on Windows too.)
#include "patch/extract/ExtractPatch.h"
#include "platform/FileSystem.h"
#include "tests/patch/extract/GameFolderTest.h"
#include "tests/support/TestData.h"
#include "tests/support/TmpfsMount.h"
#include "tests/support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// What the extraction asks of the C library, seen from inside this test program: folder
// listings and file-system flushes, in the order they happen.
namespace calls {
std::mutex mutex;
std::vector<std::string> listed; // folders opened for listing
struct Event
{
    std::string kind; // "place" (a file took its name) or "syncfs"
    dev_t device;
    std::string name; // the name a file took
};
std::vector<Event> events;
void reset()
{
    std::lock_guard<std::mutex> lock(mutex);
    listed.clear();
    events.clear();
}
} // namespace calls

extern "C" DIR* opendir(const char* name)
{
    using Real = DIR* (*)(const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "opendir"));
    {
        std::lock_guard<std::mutex> lock(calls::mutex);
        calls::listed.push_back(name);
    }
    return real(name);
}

extern "C" int syncfs(int fd)
{
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "syncfs"));
    const int result = real(fd);
    struct stat st;
    if (result == 0 && fstat(fd, &st) == 0) {
        std::lock_guard<std::mutex> lock(calls::mutex);
        calls::events.push_back({"syncfs", st.st_dev, std::string()});
    }
    return result;
}

namespace calls {
// A file took its name: renamed, or linked from a file without one. `folder` is the folder a
// relative `name` lies in (AT_FDCWD: the current one).
void placed(int result, int folder, const char* name)
{
    std::string path = name;
    if (folder != AT_FDCWD && name[0] != '/') {
        char target[4096];
        const std::string self = "/proc/self/fd/" + std::to_string(folder);
        const ssize_t length = readlink(self.c_str(), target, sizeof target - 1);
        if (length <= 0)
            return;
        path = std::string(target, static_cast<size_t>(length)) + "/" + name;
    }
    struct stat st;
    if (result == 0 && stat(path.c_str(), &st) == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back({"place", st.st_dev, path});
    }
}
} // namespace calls

extern "C" int rename(const char* from, const char* to) noexcept
{
    using Real = int (*)(const char*, const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "rename"));
    const int result = real(from, to);
    calls::placed(result, AT_FDCWD, to);
    return result;
}

extern "C" int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) noexcept
{
    using Real = int (*)(int, const char*, int, const char*, int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "linkat"));
    const int result = real(fromFolder, from, toFolder, to, flags);
    calls::placed(result, toFolder, to);
    return result;
}

namespace {

class DiskExtraction : public GameFolderTest
{
protected:
    unsigned mode(const std::string& name) const
    {
        struct stat st;
        return ::stat(game(name).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
};

} // namespace

TEST_F(DiskExtraction, ASubfolderOnAnotherFileSystemIsPatched)
{
    write("Data/old.txt", "placeholder");
    fs::remove(game("Data/old.txt"));
    TmpfsMount data(game("Data"), 4096);
    if (!data.ok())
        GTEST_SKIP() << data.reason();
    write("Data/Replaced.bin", "old");
    ::chmod(game("Data/Replaced.bin").c_str(), 0755);
    const std::string big = randomBytes(300000, 1);
    ZipBuilder()
        .file("top.txt", "top")
        .file("data\\replaced.bin", "new")
        .file("Data/Sub/deep.bin", big)
        .directory("Data/Empty/")
        .writeTo(archive());
    const ExtractOutcome run = extractQuietly(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    EXPECT_EQ(read("top.txt"), "top");
    EXPECT_EQ(read("Data/Replaced.bin"), "new");
    EXPECT_EQ(mode("Data/Replaced.bin"), 0755u);
    EXPECT_TRUE(read("Data/Sub/deep.bin") == big);
    // Nothing but the entries on the other file system.
    EXPECT_EQ(tree("Data"), (std::vector<std::string>{"Empty/", "Replaced.bin", "Sub/", "Sub/deep.bin"}));
}

TEST_F(DiskExtraction, ADiskTooSmallForThePatchIsRefusedBeforeAnythingIsWritten)
{
    TmpfsMount disk(m_game, 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.reason();
    write("Data/keep.txt", "previous");
    // 2 MiB of zeros deflate to a few KiB: only the declared sizes show that it cannot fit.
    ZipBuilder()
        .file("first.txt", "would be written first")
        .file("Data/zeros.bin", std::string(2 << 20, '\0'))
        .writeTo(archive());
    const ExtractOutcome run = extractQuietly(archive(), m_game);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.reason.find("not enough free space"), std::string::npos) << run.reason;
    EXPECT_EQ(tree(), (std::vector<std::string>{"Data/", "Data/keep.txt"}));
    EXPECT_EQ(read("Data/keep.txt"), "previous");
}

TEST_F(DiskExtraction, ADiskThatFillsUpFailsCleanlyAndSaysWhy)
{
    // The patch replaces a file of the same size, so it fits once the old one is gone; while the
    // new copy is unpacked beside the old one the disk runs full.
    TmpfsMount disk(m_game, 1024);
    if (!disk.ok())
        GTEST_SKIP() << disk.reason();
    const std::string old = randomBytes(600 * 1024, 2);
    write("Data/big.bin", old);
    write("keep.txt", "previous");
    ZipBuilder()
        .file("new.txt", "small")
        .file("Data/big.bin", randomBytes(600 * 1024, 3))
        .file("after.txt", "never")
        .writeTo(archive());
    // One worker: with more, the large entry may be unpacked ahead and fill the disk while the
    // small one before it is still being written, and which of the two fails first is timing.
    // The launcher's log says why, after the failure line.
    ExtractOutcome run;
    std::string log;
    ExtractOptions options;
    options.workers = 1;
    options.log = [&log](const char* text) { log += text; };
    options.failureReason = &run.reason;
    options.logFailureReason = true;
    run.ok = ExtractPatch(archive(), m_game, options);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(run.reason.find("No space left on device"), std::string::npos) << run.reason;
    const size_t failed = log.find(" ...file extraction is failed\n");
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_NE(log.find(" ...reason: Data/big.bin: ", failed), std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device\n", failed), std::string::npos) << log;
    EXPECT_TRUE(read("Data/big.bin") == old);
    EXPECT_EQ(read("keep.txt"), "previous");
    EXPECT_EQ(read("new.txt"), "small");
    // No staging data left to fill the player's disk.
    EXPECT_EQ(tree(), (std::vector<std::string>{"Data/", "Data/big.bin", "keep.txt", "new.txt"}));
}

TEST_F(DiskExtraction, ReplacedFilesKeepTheirModeAndUnixEntriesBringTheirExecuteBits)
{
    write("SELKAClient", "old client");
    ::chmod(game("SELKAClient").c_str(), 0750);
    write("readonly.txt", "old");
    ::chmod(game("readonly.txt").c_str(), 0444);
    write("Data/Launch.sh", "old script");
    ::chmod(game("Data/Launch.sh").c_str(), 0750);
    ZipBuilderEntry hastor;
    hastor.name = "Hastor";
    hastor.data = "new helper";
    hastor.versionMadeBy = (3 << 8) | 30; // Unix
    hastor.externalAttributes = 0100755u << 16;
    ZipBuilderEntry plainUnix = hastor;
    plainUnix.name = "notes.txt";
    plainUnix.externalAttributes = 0100644u << 16;
    ZipBuilder()
        .file("SELKAClient", "new client") // made on Windows: no modes recorded
        .add(hastor)
        .add(plainUnix)
        .file("readonly.txt", "new")
        .file("fresh.dat", "x")
        .file("data\\LAUNCH.SH", "new script") // the existing file in another spelling
        .writeTo(archive());
    const mode_t mask = ::umask(022);
    const ExtractOutcome run = extractQuietly(archive(), m_game);
    ::umask(mask);
    ASSERT_TRUE(run.ok) << run.reason;
    EXPECT_EQ(read("SELKAClient"), "new client");
    EXPECT_EQ(mode("SELKAClient"), 0750u);
    EXPECT_EQ(mode("Hastor"), 0755u);
    EXPECT_EQ(mode("notes.txt"), 0644u);
    EXPECT_EQ(mode("readonly.txt"), 0644u);
    EXPECT_EQ(mode("fresh.dat"), 0644u);
    EXPECT_EQ(read("Data/Launch.sh"), "new script");
    EXPECT_EQ(mode("Data/Launch.sh"), 0750u);
    EXPECT_EQ(tree("Data"), std::vector<std::string>{"Launch.sh"});
}

TEST_F(DiskExtraction, ExtractedFilesReachTheDiskBeforeSuccessIsReported)
{
    // New files (placed straight from files without a name where the system has them) and a
    // replaced one (always through a name in the staging folder).
    write("c.txt", "old");
    ZipBuilder().file("Data/a.txt", "a").file("b.txt", "b").file("c.txt", "c").writeTo(archive());
    calls::reset();
    const ExtractOutcome run = extractQuietly(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    struct stat st;
    ASSERT_EQ(::stat(m_game.c_str(), &st), 0);
    std::lock_guard<std::mutex> lock(calls::mutex);
    size_t lastPlaced = 0;
    std::set<std::string> placed;
    for (size_t i = 0; i < calls::events.size(); ++i) {
        const calls::Event& event = calls::events[i];
        for (const char* name : {"Data/a.txt", "b.txt", "c.txt"}) {
            if (event.kind == "place" && event.name == game(name)) {
                placed.insert(name);
                lastPlaced = i + 1;
            }
        }
    }
    ASSERT_EQ(placed.size(), 3u) << "every entry takes its name by a rename or a link";
    bool flushedAfter = false;
    for (size_t i = lastPlaced; i < calls::events.size(); ++i)
        flushedAfter |= calls::events[i].kind == "syncfs" && calls::events[i].device == st.st_dev;
    EXPECT_TRUE(flushedAfter) << "the game folder's file system is flushed after the last entry";
    EXPECT_EQ(read("c.txt"), "c");
}

TEST_F(DiskExtraction, ManyNewFilesInOneFolderListThatFolderOnce)
{
    ZipBuilder zip;
    for (int i = 0; i < 500; ++i)
        zip.file("Data/Many/f" + std::to_string(i) + ".txt", std::to_string(i), false);
    zip.writeTo(archive());
    calls::reset();
    const ExtractOutcome run = extractQuietly(archive(), m_game);
    ASSERT_TRUE(run.ok) << run.reason;
    std::lock_guard<std::mutex> lock(calls::mutex);
    const auto many = std::count_if(calls::listed.begin(), calls::listed.end(), [](std::string name) {
        while (!name.empty() && name.back() == '/')
            name.pop_back();
        return name.size() >= 9 && name.compare(name.size() - 9, 9, "Data/Many") == 0;
    });
    EXPECT_LE(many, 2) << "listings of Data/Many: " << many;
    EXPECT_EQ(read("Data/Many/f499.txt"), "499");
}
