/*
 * Decompresses entries ahead of their placement. StagingFolder makes a uniquely named, marked
 * folder inside the game folder, after removing the marked folders earlier runs left behind.
 * EntryWriter, one per worker with its own archive source, writes an entry into an unnamed file
 * when asked and when one can be created, else into the file lane/index. StagingPool's workers
 * take positions of the placement order from a shared counter, up to the limit allow sets, and
 * store each outcome in a Result indexed by entry. The calling thread collects each one with wait
 * and hands placed unnamed files back in batches for the workers to close.
 */
#include "patch/extract/Staging.h"

#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace extract {

StagingFolder::StagingFolder(const std::string& gameFolder)
{
    const fs::path base = gameFolder.empty() ? fs::path(".") : fs::path(gameFolder);
    removeLeftovers(gameFolder);
    // A name is the prefix, the tick count, "-" and the attempt number. An existing name makes
    // create_directory fail, and the next attempt is tried. After 100 failures the path stays
    // empty and ok() is false.
    for (unsigned attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
        const fs::path candidate = base / (std::string(kPrefix) + std::to_string(platform::tickCount()) +
                                           "-" + std::to_string(attempt));
        std::error_code ec;
        if (!fs::create_directory(candidate, ec))
            continue;
        // A folder whose marker cannot be written is removed, so this run leaves no unmarked
        // folder.
        if (writeMarker(candidate))
            m_path = candidate.string();
        else
            fs::remove_all(candidate, ec);
    }
}

StagingFolder::~StagingFolder()
{
    if (!m_path.empty())
        remove(m_path);
}

std::string StagingFolder::markerText(const fs::path& folder)
{
    return "Selka staging folder " + platform::fileIdentity(folder.string()) + "\n";
}

bool StagingFolder::writeMarker(const fs::path& folder)
{
    // With no identity, the marker would not tell this folder from another.
    if (platform::fileIdentity(folder.string()).empty())
        return false;
    return platform::writeFileAtomically((folder / kMarker).string(), markerText(folder));
}

bool StagingFolder::isOurs(const fs::path& folder)
{
    std::ifstream in(folder / kMarker, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing marker reads as empty text and falls through to the scan below.
    if (!text.empty() && text == markerText(folder))
        return true;
    std::error_code ec;
    // Without a matching marker, the folder is ours only if every entry is a regular file named
    // like the marker's temporary file; an empty folder qualifies, and a listing error makes it
    // not ours.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        if (it->path().filename().string().rfind(std::string(kMarker) + ".tmp-", 0) != 0 ||
            !it->is_regular_file(kind))
            return false;
    }
    return !ec;
}

void StagingFolder::removeLeftovers(const std::string& gameFolder)
{
    const fs::path base = gameFolder.empty() ? fs::path(".") : fs::path(gameFolder);
    std::error_code ec;
    std::vector<fs::path> leftovers;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kind;
        // Matches are collected first and removed after the loop, so the base folder is not
        // changed while it is being listed.
        if (it->path().filename().string().rfind(kPrefix, 0) == 0 && it->is_directory(kind) &&
            isOurs(it->path()))
            leftovers.push_back(it->path());
    }
    for (const fs::path& leftover : leftovers)
        remove(leftover);
}

void StagingFolder::remove(const fs::path& folder)
{
    std::error_code ec;
    std::vector<fs::path> contents;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() != kMarker)
            contents.push_back(it->path());
    }
    for (const fs::path& path : contents)
        fs::remove_all(path, ec);
    // This pass takes the marker and the folder itself.
    fs::remove_all(folder, ec);
}

bool EntryWriter::write(size_t index, StagedEntry& staged, std::string& error)
{
    if (!m_source.isOpen()) {
        error = "cannot reopen the archive";
        return false;
    }
    // When creating the unnamed file fails (-1), the entry goes to a named file in the lane below.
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
        // On failure the unnamed file is closed at the end of the scope and its data is dropped.
        if (ok)
            staged.unnamed = std::move(unnamed);
        return ok;
    }
    // Each writer makes its lane subfolder once, on its first named entry.
    if (!m_laneReady) {
        std::error_code ec;
        fs::create_directory(m_staging.lane(m_lane), ec);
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
    // fclose can report a write failure of its own; it replaces the error only when the extraction
    // had succeeded.
    if (std::fclose(out) != 0 && ok) {
        error = std::string("cannot write the file: ") + std::strerror(errno);
        ok = false;
    }
    // The caller finds the named file by lane and index (StagingFolder::file).
    staged.lane = m_lane;
    return ok;
}

template <typename Out> bool EntryWriter::extract(const ZipEntry& entry, const Out& out, std::string& error)
{
    // errno is cleared so that only an errno set during this entry is added to a write error.
    errno = 0;
    const std::atomic<bool>* stop = m_stop;
    const bool ok = m_zip.extract(
        entry, m_source,
        [&out, stop](const unsigned char* data, size_t size) {
            return !(stop && stop->load(std::memory_order_relaxed)) && out(data, size);
        },
        error);
    // A failure while a stop is requested is reported as "stopped", whatever the reader said. An
    // error of exactly "cannot write the file" gets the system's reason appended.
    if (!ok && stopRequested(m_stop))
        error = "stopped";
    else if (!ok && error == "cannot write the file" && errno != 0)
        error += std::string(": ") + std::strerror(errno);
    return ok;
}

StagingPool::StagingPool(const ZipReader& zip, const StagingFolder& staging, unsigned workers, bool unnamed,
                         std::vector<size_t> order, const std::atomic<bool>* stop)
    : m_order(std::move(order)), m_results(new Result[zip.entries().size()]), m_stop(stop)
{
    // Worker lanes start at 1, so no worker writes into lane 0.
    for (unsigned lane = 1; lane <= workers; ++lane)
        m_threads.emplace_back([this, &zip, &staging, lane, unnamed] { run(zip, staging, lane, unnamed); });
}

StagingPool::~StagingPool()
{
    m_stopping.store(true);
    {
        // Taking the mutex between setting the flag and notifying means a worker that checked its
        // predicate under the mutex is already waiting and cannot miss the wake-up; wakeOne and
        // run do the same.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    // After the join no worker closes files any more, so batches handed over but not yet closed
    // are closed here.
    closeFiles();
}

void StagingPool::allow(size_t count)
{
    count = std::min(count, m_order.size());
    // The limit only grows; a smaller count changes nothing.
    if (count <= m_limit.load(std::memory_order_relaxed))
        return;
    m_limit.store(count);
    // One sleeper is woken here; it wakes the next one if work is left for it (take), so
    // the calling thread pays for one wake-up whatever the number of workers.
    wakeOne();
}

bool StagingPool::wait(size_t index, StagedEntry& staged, std::string& error)
{
    Result& result = m_results[index];
    if (!result.finished.load(std::memory_order_acquire)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Workers notify m_done only while this flag is set. It and finished are sequentially
        // consistent, so either the predicate sees finished or the worker sees the flag and
        // notifies.
        m_callerWaits.store(true);
        m_done.wait(lock, [&] { return result.finished.load(); });
        m_callerWaits.store(false, std::memory_order_relaxed);
    }
    // The outcome is moved out, so each entry can be waited for only once.
    error = std::move(result.error);
    staged = std::move(result.staged);
    return result.ok;
}

void StagingPool::close(UnnamedFile file)
{
    m_placed.push_back(std::move(file));
    // Below 64 files the batch stays on the calling thread; at 64 it is handed over, and a worker
    // closes it before its next entry.
    if (m_placed.size() < kCloseBatch)
        return;
    {
        std::lock_guard<std::mutex> lock(m_closeMutex);
        std::move(m_placed.begin(), m_placed.end(), std::back_inserter(m_toClose));
        m_closePending.store(true, std::memory_order_release);
    }
    m_placed.clear();
}

void StagingPool::closeFiles()
{
    std::vector<UnnamedFile> files;
    {
        std::lock_guard<std::mutex> lock(m_closeMutex);
        files.swap(m_toClose);
        m_closePending.store(false, std::memory_order_relaxed);
    }
    // The files close here, outside the lock.
    files.clear();
}

void StagingPool::wakeOne()
{
    // With no sleeper there is no lock and no notification. take counts itself as sleeping under
    // the mutex, so the empty lock below orders this call with it.
    if (m_sleepingWorkers.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_one();
}

bool StagingPool::take(size_t& position)
{
    for (;;) {
        if (m_stopping.load())
            return false;
        size_t next = m_next.load();
        while (next < m_limit.load()) {
            // On failure compare_exchange_weak reloads next, and the loop checks it against the
            // limit again. Example: with limit 3 and next 1, this worker takes position 1, and
            // since 2 < 3 it wakes another worker for position 2.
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

void StagingPool::run(const ZipReader& zip, const StagingFolder& staging, unsigned lane, bool unnamed)
{
    EntryWriter writer(zip, staging, lane, unnamed, m_stop);
    size_t position = 0;
    // A stopped extraction takes no further entry; the caller's wait is answered with the
    // entry's refusal.
    while (take(position)) {
        if (m_closePending.load(std::memory_order_acquire))
            closeFiles();
        // Positions run through the placement order, and results are stored by entry index.
        const size_t index = m_order[position];
        Result& result = m_results[index];
        // A stopped extraction answers every further entry with "stopped" and ok left false, so
        // the caller's wait still returns.
        if (stopRequested(m_stop))
            result.error = "stopped";
        else
            result.ok = writer.write(index, result.staged, result.error);
        result.finished.store(true);
        // Only the calling thread waits on m_done, so one notification is enough.
        if (m_callerWaits.load()) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
            }
            m_done.notify_one();
        }
    }
}

bool unnamedFilesWork(const StagingFolder& staging)
{
    // Both creating an unnamed file and giving it a name must work. The name is removed
    // afterwards, and the probe closes with its owner.
    UnnamedFile probe(platform::createUnnamedFile(staging.path()));
    const std::string name = staging.path() + "/probe";
    if (!probe || !platform::linkUnnamedFile(probe.get(), name))
        return false;
    std::remove(name.c_str());
    return true;
}

} // namespace extract
