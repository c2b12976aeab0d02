// Staging: entries are decompressed ahead of their turn, by worker threads, into files the
// game does not see yet (files without a name where the system offers them, else files in a
// private folder inside the game folder), so that each moves into place in one step, in entry
// order, and nothing of a later entry shows up when an earlier one fails.
#pragma once

#include "patch/zip/ZipReader.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace extract {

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
    explicit StagingFolder(const std::string& gameFolder)
    {
        const std::filesystem::path base =
            gameFolder.empty() ? std::filesystem::path(".") : std::filesystem::path(gameFolder);
        removeLeftovers(base);
        for (unsigned attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path candidate =
                base / (std::string(kPrefix) + std::to_string(platform::tickCount()) + "-" +
                        std::to_string(attempt));
            std::error_code ec;
            if (!std::filesystem::create_directory(candidate, ec))
                continue;
            if (writeMarker(candidate))
                m_path = candidate.string();
            else
                std::filesystem::remove_all(candidate, ec);
        }
    }
    ~StagingFolder()
    {
        if (!m_path.empty())
            remove(m_path);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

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

    static std::string markerText(const std::filesystem::path& folder)
    {
        return "Selka staging folder " + platform::fileIdentity(folder.string()) + "\n";
    }

    static bool writeMarker(const std::filesystem::path& folder)
    {
        if (platform::fileIdentity(folder.string()).empty())
            return false;
        return platform::writeFileAtomically((folder / kMarker).string(), markerText(folder));
    }

    // Ours: the marker names this very folder. A launcher killed right after making the folder
    // leaves it without a marker; such a folder holds nothing, or only the marker's unfinished
    // temporary file, so removing it loses nothing whoever made it.
    static bool isOurs(const std::filesystem::path& folder)
    {
        std::ifstream in(folder / kMarker, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text == markerText(folder))
            return true;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->path().filename().string().rfind(std::string(kMarker) + ".tmp-", 0) != 0 ||
                !it->is_regular_file(kind))
                return false;
        }
        return !ec;
    }

    static void removeLeftovers(const std::filesystem::path& base)
    {
        std::error_code ec;
        std::vector<std::filesystem::path> leftovers;
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->path().filename().string().rfind(kPrefix, 0) == 0 && it->is_directory(kind) &&
                isOurs(it->path()))
                leftovers.push_back(it->path());
        }
        for (const std::filesystem::path& leftover : leftovers)
            remove(leftover);
    }

    // The marker goes last, so that a folder whose removal is cut short is still known as ours.
    static void remove(const std::filesystem::path& folder)
    {
        std::error_code ec;
        std::vector<std::filesystem::path> contents;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() != kMarker)
                contents.push_back(it->path());
        }
        for (const std::filesystem::path& path : contents)
            std::filesystem::remove_all(path, ec);
        std::filesystem::remove_all(folder, ec);
    }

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

    bool write(size_t index, StagedEntry& staged, std::string& error)
    {
        if (!m_source.isOpen()) {
            error = "cannot reopen the archive";
            return false;
        }
        UnnamedFile unnamed(m_unnamed ? platform::createUnnamedFile(m_staging.path()) : -1);
        const ZipEntry& entry = m_zip.entries()[index];
        if (unnamed) {
            const int file = unnamed.get();
            const bool ok = extract(
                entry,
                [file](const unsigned char* data, size_t size) {
                    return platform::writeUnnamedFile(file, data, size);
                },
                error);
            if (ok)
                staged.unnamed = std::move(unnamed);
            return ok;
        }
        if (!m_laneReady) {
            std::error_code ec;
            std::filesystem::create_directory(m_staging.lane(m_lane), ec);
            if (ec) {
                error = "cannot create a staging folder: " + ec.message();
                return false;
            }
            m_laneReady = true;
        }
        FILE* out = std::fopen(m_staging.file(m_lane, index).c_str(), "wb");
        if (!out) {
            error = "cannot create a staging file";
            return false;
        }
        // The data comes in blocks of up to 64 KiB: they go straight to the file, without a
        // stream buffer to allocate for every entry.
        std::setvbuf(out, nullptr, _IONBF, 0);
        bool ok = extract(
            entry,
            [out](const unsigned char* data, size_t size) { return std::fwrite(data, 1, size, out) == size; },
            error);
        if (std::fclose(out) != 0 && ok) {
            error = std::string("cannot write the file: ") + std::strerror(errno);
            ok = false;
        }
        staged.lane = m_lane;
        return ok;
    }

private:
    // A stop request ends the entry at its next block, so that a large entry does not hold up
    // the end of a stopped extraction.
    template <typename Out> bool extract(const ZipEntry& entry, const Out& out, std::string& error)
    {
        errno = 0;
        const std::atomic<bool>* stop = m_stop;
        const bool ok = m_zip.extract(
            entry, m_source,
            [&out, stop](const unsigned char* data, size_t size) {
                return !(stop && stop->load(std::memory_order_relaxed)) && out(data, size);
            },
            error);
        if (!ok && stopRequested(m_stop))
            error = "stopped";
        else if (!ok && error == "cannot write the file" && errno != 0)
            error += std::string(": ") + std::strerror(errno);
        return ok;
    }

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
                std::vector<size_t> order, const std::atomic<bool>* stop)
        : m_order(std::move(order)), m_results(new Result[zip.entries().size()]), m_stop(stop)
    {
        for (unsigned lane = 1; lane <= workers; ++lane)
            m_threads.emplace_back(
                [this, &zip, &staging, lane, unnamed] { run(zip, staging, lane, unnamed); });
    }
    ~StagingPool()
    {
        m_stopping.store(true);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
        closeFiles();
    }
    StagingPool(const StagingPool&) = delete;
    StagingPool& operator=(const StagingPool&) = delete;

    // Lets the workers stage the first `count` entries of the order.
    void allow(size_t count)
    {
        count = std::min(count, m_order.size());
        if (count <= m_limit.load(std::memory_order_relaxed))
            return;
        m_limit.store(count);
        // One sleeper is woken here; it wakes the next one if work is left for it (take), so
        // the calling thread pays for one wake-up whatever the number of workers.
        wakeOne();
    }

    // The outcome of an entry; the staged file passes to the caller.
    bool wait(size_t index, StagedEntry& staged, std::string& error)
    {
        Result& result = m_results[index];
        if (!result.finished.load(std::memory_order_acquire)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_callerWaits.store(true);
            m_done.wait(lock, [&] { return result.finished.load(); });
            m_callerWaits.store(false, std::memory_order_relaxed);
        }
        error = std::move(result.error);
        staged = std::move(result.staged);
        return result.ok;
    }

    // Takes a placed file off the calling thread: a worker closes it.
    void close(UnnamedFile file)
    {
        m_placed.push_back(std::move(file));
        if (m_placed.size() < kCloseBatch)
            return;
        {
            std::lock_guard<std::mutex> lock(m_closeMutex);
            std::move(m_placed.begin(), m_placed.end(), std::back_inserter(m_toClose));
            m_closePending.store(true, std::memory_order_release);
        }
        m_placed.clear();
    }

private:
    static constexpr size_t kCloseBatch = 64;

    struct Result
    {
        std::atomic<bool> finished{false};
        bool ok = false;
        StagedEntry staged;
        std::string error;
    };

    void closeFiles()
    {
        std::vector<UnnamedFile> files;
        {
            std::lock_guard<std::mutex> lock(m_closeMutex);
            files.swap(m_toClose);
            m_closePending.store(false, std::memory_order_relaxed);
        }
        files.clear();
    }

    void wakeOne()
    {
        if (m_sleepingWorkers.load() == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
        }
        m_wake.notify_one();
    }

    // The next entry of the order a worker may take, or false once the pool stops.
    bool take(size_t& position)
    {
        for (;;) {
            if (m_stopping.load())
                return false;
            size_t next = m_next.load();
            while (next < m_limit.load()) {
                if (m_next.compare_exchange_weak(next, next + 1)) {
                    position = next;
                    if (next + 1 < m_limit.load())
                        wakeOne();
                    return true;
                }
            }
            std::unique_lock<std::mutex> lock(m_mutex);
            m_sleepingWorkers.fetch_add(1);
            m_wake.wait(lock, [&] { return m_stopping.load() || m_next.load() < m_limit.load(); });
            m_sleepingWorkers.fetch_sub(1);
        }
    }

    void run(const ZipReader& zip, const StagingFolder& staging, unsigned lane, bool unnamed)
    {
        EntryWriter writer(zip, staging, lane, unnamed, m_stop);
        size_t position = 0;
        // A stopped extraction takes no further entry; the caller's wait is answered with the
        // entry's refusal.
        while (take(position)) {
            if (m_closePending.load(std::memory_order_acquire))
                closeFiles();
            const size_t index = m_order[position];
            Result& result = m_results[index];
            if (stopRequested(m_stop))
                result.error = "stopped";
            else
                result.ok = writer.write(index, result.staged, result.error);
            result.finished.store(true);
            if (m_callerWaits.load()) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                }
                m_done.notify_one();
            }
        }
    }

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
