// Staging: entries are decompressed ahead of their turn, by worker threads, into files the
// game does not see yet (files without a name where the system offers them, else files in a
// private folder inside the game folder), so that each moves into place in one step, in entry
// order, and nothing of a later entry shows up when an earlier one fails.
#pragma once

#include "patch/zip/ZipReader.h"
#include "platform/FileSystem.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace extract {

// Whether the caller has asked the extraction to stop.
inline bool stopRequested(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

// A private folder inside the game folder for data being decompressed: on the same file
// system as most targets, so that finished entries move into place with a rename, in entry
// order, and nothing of a later entry shows up when an earlier one fails.
//
// A launcher killed during an extraction leaves its staging folder behind; the next extraction
// removes it. A patch may install a folder of the same name, so ours carry a marker holding
// the folder's own identity on this machine (device and file number), which a folder made from
// a patch's description cannot have.
class StagingFolder
{
public:
    explicit StagingFolder(const std::string& gameFolder);
    ~StagingFolder();
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    // Removes the staging folders a killed launcher or tool left in `gameFolder` (empty: the
    // current folder). Every extraction and repair does this as it starts; a check does it too,
    // since a repair killed after its last file was placed leaves nothing for a later repair
    // to do, so no staging folder would ever be made there again.
    static void removeLeftovers(const std::string& gameFolder);

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    // Where an entry is staged. Each worker writes into a lane of its own, a subfolder, so that
    // the workers creating files and the calling thread moving them out do not all queue for
    // one folder; lane 0 is the staging folder itself.
    std::string lane(unsigned lane) const
    {
        return lane == 0 ? m_path : m_path + "/w" + std::to_string(lane);
    }
    std::string file(unsigned lane, size_t index) const
    {
        return this->lane(lane) + "/" + std::to_string(index);
    }

private:
    static constexpr const char* kPrefix = ".SelkaPatch-";
    static constexpr const char* kMarker = "staging-folder";

    static std::string markerText(const std::filesystem::path& folder);

    static bool writeMarker(const std::filesystem::path& folder);

    // Ours: the marker names this very folder. A launcher killed right after making the folder
    // leaves it without a marker; such a folder holds nothing, or only the marker's unfinished
    // temporary file, so removing it loses nothing whoever made it.
    static bool isOurs(const std::filesystem::path& folder);

    // The marker goes last, so that a folder whose removal is cut short is still known as ours.
    static void remove(const std::filesystem::path& folder);

    std::string m_path;
};

// An open file without a name (platform::createUnnamedFile), closed with its owner.
class UnnamedFile
{
public:
    UnnamedFile() = default;
    explicit UnnamedFile(int file) : m_file(file) {}
    UnnamedFile(UnnamedFile&& other) noexcept : m_file(other.m_file) { other.m_file = -1; }
    UnnamedFile& operator=(UnnamedFile&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_file = other.m_file;
            other.m_file = -1;
        }
        return *this;
    }
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;
    ~UnnamedFile() { reset(); }

    explicit operator bool() const { return m_file >= 0; }
    int get() const { return m_file; }
    void reset()
    {
        platform::closeUnnamedFile(m_file);
        m_file = -1;
    }

private:
    int m_file = -1;
};

// Where a decompressed entry waits for its turn: an open file without a name, or a named file
// in a lane of the staging folder.
struct StagedEntry
{
    UnnamedFile unnamed;
    unsigned lane = 0;
};

// Decompresses one entry into a staged file: one without a name where the system offers them
// (nothing to create in, or to move out of, a shared folder, and nothing left behind by a
// killed launcher), else a named file in the writer's lane.
class EntryWriter
{
public:
    EntryWriter(const ZipReader& zip, const StagingFolder& staging, unsigned lane, bool unnamed,
                const std::atomic<bool>* stop)
        : m_zip(zip), m_staging(staging), m_lane(lane), m_unnamed(unnamed), m_stop(stop), m_source(zip)
    {
    }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    bool write(size_t index, StagedEntry& staged, std::string& error);

private:
    // A stop request ends the entry at its next block, so that a large entry does not hold up
    // the end of a stopped extraction.
    template <typename Out> bool extract(const ZipEntry& entry, const Out& out, std::string& error);

    const ZipReader& m_zip;
    const StagingFolder& m_staging;
    const unsigned m_lane;
    const bool m_unnamed;
    const std::atomic<bool>* const m_stop;
    bool m_laneReady = false;
    ZipSource m_source;
};

// Whether files without a name can be made in the staging folder and given a name there.
bool unnamedFilesWork(const StagingFolder& staging);

// Worker threads that stage entries ahead of the calling thread, which waits for each entry in
// turn. Results are kept per entry index; nothing but the staged files leaves the workers.
//
// The calling thread places every entry itself, one after the other, so it sets the pace:
// nothing it does may wait for a worker that has its result ready. Workers take entries by
// moving a shared counter, up to a limit the calling thread raises; a thread goes to sleep only
// when it finds nothing to do, and is woken only when it sleeps. Placed files are closed by the
// workers as well.
class StagingPool
{
public:
    // `order`: the entries to stage, in the order they are placed.
    StagingPool(const ZipReader& zip, const StagingFolder& staging, unsigned workers, bool unnamed,
                std::vector<size_t> order, const std::atomic<bool>* stop);
    ~StagingPool();
    StagingPool(const StagingPool&) = delete;
    StagingPool& operator=(const StagingPool&) = delete;

    // Lets the workers stage the first `count` entries of the order.
    void allow(size_t count);

    // The outcome of an entry; the staged file passes to the caller.
    bool wait(size_t index, StagedEntry& staged, std::string& error);

    // Takes a placed file off the calling thread: a worker closes it.
    void close(UnnamedFile file);

private:
    static constexpr size_t kCloseBatch = 64;

    struct Result
    {
        std::atomic<bool> finished{false};
        bool ok = false;
        StagedEntry staged;
        std::string error;
    };

    void closeFiles();

    void wakeOne();

    // The next entry of the order a worker may take, or false once the pool stops.
    bool take(size_t& position);

    void run(const ZipReader& zip, const StagingFolder& staging, unsigned lane, bool unnamed);

    const std::vector<size_t> m_order;
    std::unique_ptr<Result[]> m_results;
    const std::atomic<bool>* const m_stop;
    std::atomic<size_t> m_next{0};
    std::atomic<size_t> m_limit{0};
    std::atomic<unsigned> m_sleepingWorkers{0};
    std::atomic<bool> m_callerWaits{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    // Placed files on their way to a worker that closes them: the calling thread's batch, and
    // the batches handed over.
    std::vector<UnnamedFile> m_placed;
    std::mutex m_closeMutex;
    std::vector<UnnamedFile> m_toClose;
    std::atomic<bool> m_closePending{false};
    std::vector<std::thread> m_threads;
};

} // namespace extract
