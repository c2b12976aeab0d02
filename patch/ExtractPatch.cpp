#include "patch/ExtractPatch.h"

#include "patch/LauncherLog.h"
#include "patch/ZipReader.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/Process.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr unsigned kMaxWorkers = 16;
// Entries decompressed ahead of the one being reported, per worker: enough to keep every
// worker busy behind a large entry, few enough to keep staged data small.
constexpr size_t kLookAheadPerWorker = 16;

class Logger
{
public:
    explicit Logger(const std::function<void(const char*)>& sink) : m_sink(sink) {}

    void operator()(const char* format, ...) SELKA_PRINTF(2, 3)
    {
        char buffer[8192];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (m_sink)
            m_sink(buffer);
        else
            WriteLauncherLog("%s", buffer);
    }

private:
    const std::function<void(const char*)>& m_sink;
};

int tick()
{
    return static_cast<int>(platform::tickCount());
}

bool stopRequested(const std::atomic<bool>* stop)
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
        const fs::path base = gameFolder.empty() ? fs::path(".") : fs::path(gameFolder);
        removeLeftovers(base);
        for (unsigned attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path candidate = base / (std::string(kPrefix) + std::to_string(platform::tickCount()) +
                                               "-" + std::to_string(attempt));
            std::error_code ec;
            if (!fs::create_directory(candidate, ec))
                continue;
            if (writeMarker(candidate))
                m_path = candidate.string();
            else
                fs::remove_all(candidate, ec);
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

    static std::string markerText(const fs::path& folder)
    {
        return "Selka staging folder " + platform::fileIdentity(folder.string()) + "\n";
    }

    static bool writeMarker(const fs::path& folder)
    {
        if (platform::fileIdentity(folder.string()).empty())
            return false;
        return platform::writeFileAtomically((folder / kMarker).string(), markerText(folder));
    }

    // Ours: the marker names this very folder. A launcher killed right after making the folder
    // leaves it without a marker; such a folder holds nothing, or only the marker's unfinished
    // temporary file, so removing it loses nothing whoever made it.
    static bool isOurs(const fs::path& folder)
    {
        std::ifstream in(folder / kMarker, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text == markerText(folder))
            return true;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->path().filename().string().rfind(std::string(kMarker) + ".tmp-", 0) != 0 ||
                !it->is_regular_file(kind))
                return false;
        }
        return !ec;
    }

    static void removeLeftovers(const fs::path& base)
    {
        std::error_code ec;
        std::vector<fs::path> leftovers;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->path().filename().string().rfind(kPrefix, 0) == 0 && it->is_directory(kind) &&
                isOurs(it->path()))
                leftovers.push_back(it->path());
        }
        for (const fs::path& leftover : leftovers)
            remove(leftover);
    }

    // The marker goes last, so that a folder whose removal is cut short is still known as ours.
    static void remove(const fs::path& folder)
    {
        std::error_code ec;
        std::vector<fs::path> contents;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename() != kMarker)
                contents.push_back(it->path());
        }
        for (const fs::path& path : contents)
            fs::remove_all(path, ec);
        fs::remove_all(folder, ec);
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
bool unnamedFilesWork(const StagingFolder& staging)
{
    UnnamedFile probe(platform::createUnnamedFile(staging.path()));
    const std::string name = staging.path() + "/probe";
    if (!probe || !platform::linkUnnamedFile(probe.get(), name))
        return false;
    std::remove(name.c_str());
    return true;
}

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

// Writes the placed files back to the disk while the extraction goes on, on a thread of its
// own, each time another run of files or bytes is in place: the flush that must follow the
// last entry then finds little left to do. The extraction never waits for these; only for the
// one after the last entry.
class WriteBackAhead
{
public:
    explicit WriteBackAhead(std::string folder) : m_folder(std::move(folder)) {}
    ~WriteBackAhead()
    {
        stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    WriteBackAhead(const WriteBackAhead&) = delete;
    WriteBackAhead& operator=(const WriteBackAhead&) = delete;

    void placed(uint64_t bytes)
    {
        ++m_files;
        m_bytes += bytes;
        if (m_files < kFiles && m_bytes < kBytes)
            return;
        m_files = 0;
        m_bytes = 0;
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wanted = true;
        }
        m_wake.notify_one();
    }

    // No write-back starts afterwards; one under way goes on beside the final flush.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
    }

private:
    // Small enough that the final flush has little left, large enough that the write-backs,
    // each a commit of the file system's journal, stay a few per second.
    static constexpr size_t kFiles = 1024;
    static constexpr uint64_t kBytes = 32ull << 20;

    void run()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_wanted || m_stopping; });
                if (m_stopping)
                    return;
                m_wanted = false;
            }
            // Where file systems are not flushed as a whole, the files wait for the end.
            if (!platform::flushFileSystem(m_folder))
                return;
        }
    }

    std::string m_folder;
    size_t m_files = 0;
    uint64_t m_bytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// What the calling thread decided about an entry before any data is written.
struct EntryPlan
{
    bool accepted = false;
    bool directory = false;
    std::string relativeName;
    std::string refusal;
};

EntryPlan planEntry(const ZipEntry& entry)
{
    EntryPlan plan;
    if (entry.isSymbolicLink()) {
        plan.refusal = "symbolic links are not extracted";
        return plan;
    }
    if (!NormalizeEntryName(entry.name, plan.relativeName)) {
        plan.refusal = "entry name leaves the game folder or is not a valid Windows name";
        return plan;
    }
    plan.directory = entry.isDirectory();
    if (!plan.directory) {
        if (plan.relativeName.empty()) {
            plan.refusal = "entry has no file name";
            return plan;
        }
        if (entry.isEncrypted()) {
            plan.refusal = "entry is encrypted";
            return plan;
        }
        if (entry.method != 0 && entry.method != 8) {
            plan.refusal = "unsupported compression method";
            return plan;
        }
    }
    plan.accepted = true;
    return plan;
}

// The folder part of a resolved path ("" for a name in the current folder), without building a
// std::filesystem::path for every entry.
std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return std::string();
    return path.substr(0, slash == 0 ? 1 : slash);
}

bool makeFolder(const std::string& path, platform::GamePathResolver& resolver, std::string& error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (!fs::is_directory(path, ec)) {
        error = "cannot create folder " + path;
        return false;
    }
    resolver.created(path);
    return true;
}

// The folder the last file went to, held open: files of one folder, which usually come in a
// row, are named in it without walking its path each time. Only the extraction changes the
// folders it places files in, and it never removes or replaces one.
class TargetFolder
{
public:
    TargetFolder() = default;
    ~TargetFolder() { platform::closeFolder(m_folder); }
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // The open folder `path` (a resolved host path, "" for the current folder), or -1.
    int open(const std::string& path)
    {
        if (m_folder < 0 || path != m_path) {
            platform::closeFolder(m_folder);
            m_folder = platform::openFolder(path);
            m_path = path;
        }
        return m_folder;
    }

private:
    int m_folder = -1;
    std::string m_path;
};

// Names the unnamed file `file` `target`, in its folder `parent` held open where it can be.
bool linkInPlace(int file, const std::string& target, const std::string& parent, TargetFolder& folder)
{
    const int open = folder.open(parent);
    if (open < 0)
        return platform::linkUnnamedFile(file, target);
    const size_t slash = target.find_last_of("/\\");
    return platform::linkUnnamedFileAt(file, open,
                                       slash == std::string::npos ? target : target.substr(slash + 1));
}

// Moves a staged entry to its place, replacing a file of the same name (read-only included)
// and keeping that file's permissions. A target on another file system (a game subfolder moved
// to another disk) cannot take a rename from the staging folder: it gets a copy, flushed to
// its disk, that replaces it in one step. A target known to be new has no permissions to keep:
// the staged file has the mode every new file gets, and a file without a name simply gets the
// target's. `stagingName` is where a named staged file lies, or where an unnamed one gets its
// name when it cannot take the target's directly.
bool placeFile(StagedEntry& staged, const std::string& stagingName, const std::string& target,
               bool targetIsNew, unsigned executeBits, platform::GamePathResolver& resolver,
               std::unordered_set<std::string>& madeFolders, TargetFolder& folder, std::string& error)
{
    const std::string parent = parentOf(target);
    if (!parent.empty() && !madeFolders.count(parent)) {
        if (!makeFolder(parent, resolver, error))
            return false;
        madeFolders.insert(parent);
    }
    if (staged.unnamed) {
        if (targetIsNew && executeBits == 0 && linkInPlace(staged.unnamed.get(), target, parent, folder)) {
            // Placed; the caller closes the file.
            resolver.created(target);
            return true;
        }
        // A file to replace, a mode to set, a target on another disk: the named route.
        const bool named = platform::linkUnnamedFile(staged.unnamed.get(), stagingName);
        staged.unnamed.reset();
        if (!named) {
            error = "cannot give the staged file of " + target + " a name";
            return false;
        }
    }
    if (!targetIsNew)
        platform::clearReadOnly(target);
    if ((!targetIsNew || executeBits != 0) && !platform::carryFileMode(stagingName, target, executeBits)) {
        error = "cannot set the permissions of " + target;
        return false;
    }
    std::error_code ec;
    fs::rename(stagingName, target, ec);
    if (ec && !platform::copyFileAtomically(stagingName, target)) {
        error = "cannot replace " + target + ": " + ec.message();
        return false;
    }
    resolver.created(target);
    return true;
}

// Refuses, before anything is written, archives whose entries share data and archives that
// cannot fit: the declared sizes, less what the files they replace hold, against the free
// space of each disk they go to.
bool checkArchive(const ZipReader& zip, const std::vector<EntryPlan>& plans, const std::string& gameFolder,
                  platform::GamePathResolver& resolver, std::string& reason)
{
    std::string overlap;
    if (!zip.entriesAreDisjoint(overlap)) {
        reason = "entries share data in the archive (" + overlap + ")";
        return false;
    }
    struct Need
    {
        unsigned long long bytes = 0;
        unsigned long long freed = 0;
        unsigned long long free = 0;
        std::string where;
    };
    std::map<std::string, Need> needs;
    std::map<std::string, std::string> volumeOfFolder;
    const std::vector<ZipEntry>& entries = zip.entries();
    for (size_t i = 0; i < plans.size(); ++i) {
        if (!plans[i].accepted || plans[i].directory)
            continue;
        bool isNew = false;
        const std::string target = resolver.resolve(plans[i].relativeName, &isNew);
        const std::string parent = parentOf(target);
        std::error_code ec;
        auto known = volumeOfFolder.find(parent);
        if (known == volumeOfFolder.end()) {
            // The disk of the nearest folder on the way that exists already.
            fs::path folder = parent;
            while (!folder.empty() && !fs::is_directory(folder, ec))
                folder = folder.parent_path();
            const std::string key =
                folder.empty() ? (gameFolder.empty() ? "." : gameFolder) : folder.string();
            platform::DiskSpace space;
            if (!platform::diskSpace(key, space))
                continue;
            known = volumeOfFolder.emplace(parent, space.volume).first;
            Need& need = needs[space.volume];
            need.free = space.freeBytes;
            if (need.where.empty())
                need.where = key;
        }
        Need& need = needs[known->second];
        need.bytes += entries[i].uncompressedSize;
        if (isNew)
            continue;
        const auto replaced = fs::file_size(target, ec);
        if (!ec)
            need.freed += replaced;
    }
    for (const auto& [volume, need] : needs) {
        const unsigned long long missing = need.bytes > need.freed ? need.bytes - need.freed : 0;
        if (missing > need.free) {
            reason = "not enough free space: the archive needs " + std::to_string(missing) +
                     " bytes more on the disk of " + need.where + ", which has " + std::to_string(need.free) +
                     " bytes free";
            return false;
        }
    }
    return true;
}
// Whether a name component means on Windows what it says: not a device ("CON", "aux.txt",
// "com1.log"), no trailing dot or blank (Windows drops them, so "a." would alias "a"), and no
// colon (an alternate data stream). Refused everywhere, so that a patch that extracts here
// extracts the same on a player's machine.
bool acceptedOnWindows(const std::string& component)
{
    if (component.find(':') != std::string::npos)
        return false;
    if (component.back() == '.' || component.back() == ' ')
        return false;
    // The device check looks at the part before the first dot, trailing blanks dropped.
    std::string stem = component.substr(0, component.find('.'));
    while (!stem.empty() && stem.back() == ' ')
        stem.pop_back();
    for (char& c : stem)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (stem == device)
            return false;
    }
    if (stem.size() >= 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0)) {
        // COM0-9 and LPT0-9, also with the superscript digits 1-3 (single-byte and UTF-8 forms).
        const std::string digit = stem.substr(3);
        if (digit.size() == 1 &&
            ((digit[0] >= '0' && digit[0] <= '9') || digit == "\xb9" || digit == "\xb2" || digit == "\xb3"))
            return false;
        if (digit == "\xc2\xb9" || digit == "\xc2\xb2" || digit == "\xc2\xb3")
            return false;
    }
    return true;
}
} // namespace

bool NormalizeEntryName(const std::string& entryName, std::string& relativeName)
{
    relativeName.clear();
    if (entryName.empty())
        return true;
    if (entryName.find('\0') != std::string::npos)
        return false;
    if (entryName[0] == '/' || entryName[0] == '\\')
        return false;
    if (entryName.size() >= 2 && entryName[1] == ':')
        return false;
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&]() {
        if (current.empty() || current == ".") {
        } else if (current == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else {
            parts.push_back(current);
        }
        current.clear();
        return true;
    };
    for (char c : entryName) {
        if (c == '/' || c == '\\') {
            if (!flush())
                return false;
        } else {
            current += c;
        }
    }
    if (!flush())
        return false;
    for (const std::string& part : parts) {
        if (!acceptedOnWindows(part))
            return false;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            relativeName += '\\';
        relativeName += parts[i];
    }
    return true;
}

bool ExtractPatch(const std::string& archivePath, const std::string& gameFolder,
                  const ExtractOptions& options)
{
    Logger log(options.log);
    std::string reason;
    auto fail = [&](const std::string& why) {
        if (options.failureReason)
            *options.failureReason = why;
        return false;
    };

    ZipReader zip;
    if (!zip.open(archivePath))
        return fail("cannot open " + archivePath + " as a ZIP archive");
    // Two lines for every entry: the launcher log stays open for the whole extraction.
    std::optional<LauncherLogBatch> logBatch;
    if (!options.log)
        logBatch.emplace();
    log("\n");

    const StagingFolder staging(gameFolder);
    log("%d extraction information(temp path: %s, root path: %s, archive path: %s)\n", tick(),
        staging.path().c_str(), gameFolder.c_str(), zip.path().c_str());

    const std::vector<ZipEntry>& entries = zip.entries();
    const size_t readable = entries.size();
    const size_t total = static_cast<size_t>(zip.declaredEntryCount());
    const auto files =
        std::count_if(entries.begin(), entries.end(), [](const ZipEntry& e) { return !e.isDirectory(); });
    log("%d archive count: %d, password: %s)\n", tick(), static_cast<int>(files), "");

    std::vector<EntryPlan> plans(readable);
    for (size_t i = 0; i < readable; ++i)
        plans[i] = planEntry(entries[i]);
    // Each folder is listed once for the whole extraction.
    platform::GamePathResolver resolver(gameFolder);
    if (!checkArchive(zip, plans, gameFolder, resolver, reason)) {
        log("%d ...the archive is refused: %s\n", tick(), reason.c_str());
        return fail(reason);
    }

    unsigned workers = options.workers ? options.workers : platform::availableCores();
    workers = std::min(workers, kMaxWorkers);
    // One core: the calling thread decompresses each entry itself when its turn comes.
    // Entries are handed to the workers up to the first one that cannot be extracted, since
    // the extraction stops there.
    std::unique_ptr<StagingPool> pool;
    std::unique_ptr<EntryWriter> inlineWriter;
    const bool unnamed = staging.ok() && unnamedFilesWork(staging);
    std::vector<size_t> order;
    if (staging.ok() && workers > 1) {
        for (size_t i = 0; i < readable && plans[i].accepted; ++i) {
            if (!plans[i].directory)
                order.push_back(i);
        }
        pool = std::make_unique<StagingPool>(zip, staging, workers, unnamed, order, options.stop);
    } else if (staging.ok()) {
        inlineWriter = std::make_unique<EntryWriter>(zip, staging, 0, unnamed, options.stop);
    }

    // The workers may stage the entries below `allowedBelow`: a look-ahead past the one being
    // reported, topped up once half of it is used, so that workers that wait for more are woken
    // once for a run of entries rather than for every one.
    const size_t lookAhead = static_cast<size_t>(workers) * kLookAheadPerWorker;
    size_t allowedBelow = 0;
    size_t ahead = 0;
    auto submitAhead = [&](size_t reported) {
        if (!pool || reported + lookAhead / 2 < allowedBelow)
            return;
        allowedBelow = reported + lookAhead;
        while (ahead < order.size() && order[ahead] < allowedBelow)
            ++ahead;
        pool->allow(ahead);
    };

    std::vector<std::string> placed;
    std::unordered_set<std::string> madeFolders;
    TargetFolder targetFolder;
    std::unique_ptr<WriteBackAhead> writeBack;
    if (options.flush && staging.ok())
        writeBack = std::make_unique<WriteBackAhead>(staging.path());
    auto stopped = [&] {
        log("%d ...the extraction is stopped\n", tick());
        return fail("stopped");
    };
    for (size_t i = 0; i < total; ++i) {
        if (stopRequested(options.stop))
            return stopped();
        submitAhead(i);
        if (i >= readable) {
            log("%d ...%dth file information is invalid\n", tick(), static_cast<int>(i));
            return fail("central directory record " + std::to_string(i) + " is damaged");
        }
        const ZipEntry& entry = entries[i];
        const EntryPlan& plan = plans[i];
        log("%d ...%dth %s information(size: %d)\n", tick(), static_cast<int>(i), entry.name.c_str(),
            static_cast<int>(entry.centralRecordSize));

        bool ok = plan.accepted;
        std::string error = plan.refusal;
        if (ok && plan.directory) {
            const std::string target = resolver.resolve(plan.relativeName);
            platform::clearReadOnly(target);
            ok = makeFolder(target, resolver, error);
        } else if (ok) {
            StagedEntry staged;
            if (!staging.ok()) {
                ok = false;
                error = "cannot create a staging folder in the game folder";
            } else if (pool) {
                ok = pool->wait(i, staged, error);
            } else {
                ok = inlineWriter->write(i, staged, error);
            }
            // Whatever the worker made of an entry once a stop came is not placed.
            if (stopRequested(options.stop))
                return stopped();
            if (ok) {
                bool isNew = false;
                const std::string target = resolver.resolve(plan.relativeName, &isNew);
                ok = placeFile(staged, staging.file(staged.lane, i), target, isNew, entry.unixMode() & 0111,
                               resolver, madeFolders, targetFolder, error);
                if (pool && staged.unnamed)
                    pool->close(std::move(staged.unnamed));
                if (ok) {
                    placed.push_back(target);
                    if (writeBack)
                        writeBack->placed(entry.uncompressedSize);
                }
            }
        }
        if (!ok) {
            log("%d ...file extraction is failed\n", tick());
            return fail(entry.name + ": " + error);
        }
        log("%d ...file extraction is succeed\n", tick());
        if (options.progress)
            options.progress(static_cast<float>(i + 1) / static_cast<float>(total));
    }
    // The caller records the new level once this returns: the files must be on the disk by then,
    // or a power loss could leave a version file that claims files which never arrived.
    if (writeBack)
        writeBack->stop();
    if (options.flush && !platform::flushToDisk(placed))
        return fail("cannot flush the extracted files to the disk");
    return true;
}

bool ExtractPatch(const ExtractOptions& options)
{
    return ExtractPatch(kPatchArchiveFile, std::string(), options);
}
