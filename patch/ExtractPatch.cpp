#include "patch/ExtractPatch.h"

#include "patch/LauncherLog.h"
#include "patch/ZipReader.h"
#include "platform/GamePath.h"
#include "platform/Process.h"

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr unsigned kMaxWorkers = 16;
// Entries decompressed ahead of the one being reported, per worker: enough to keep every
// worker busy behind a large entry, few enough to keep staged data small.
constexpr size_t kLookAheadPerWorker = 4;

class Logger
{
public:
    explicit Logger(const std::function<void(const char*)>& sink) : m_sink(sink) {}

    void operator()(const char* format, ...) SELKA_PRINTF(2, 3)
    {
        char buffer[8192] = {};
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

// A private folder inside the game folder for data being decompressed: on the same file
// system as the targets, so that finished entries move into place with a rename, in entry
// order, and nothing of a later entry shows up when an earlier one fails.
class StagingFolder
{
public:
    explicit StagingFolder(const std::string& gameFolder)
    {
        const fs::path base = gameFolder.empty() ? fs::path(".") : fs::path(gameFolder);
        removeLeftovers(base);
        for (unsigned attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const fs::path candidate = base / (".SelkaPatch-" + std::to_string(platform::tickCount()) + "-" +
                                               std::to_string(attempt));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                m_path = candidate.string();
        }
    }
    ~StagingFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    std::string file(size_t index) const { return m_path + "/" + std::to_string(index); }

private:
    // A launcher killed during an extraction leaves its staging folder behind; only one launcher
    // runs in a game folder at a time, so any staging folder found here is such a leftover.
    static void removeLeftovers(const fs::path& base)
    {
        std::error_code ec;
        std::vector<fs::path> leftovers;
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code kind;
            if (it->path().filename().string().rfind(".SelkaPatch-", 0) == 0 && it->is_directory(kind))
                leftovers.push_back(it->path());
        }
        for (const fs::path& leftover : leftovers)
            fs::remove_all(leftover, ec);
    }

    std::string m_path;
};

// Decompresses one entry into its staging file.
class EntryWriter
{
public:
    EntryWriter(const ZipReader& zip, const StagingFolder& staging) : m_zip(zip), m_staging(staging) {}
    ~EntryWriter()
    {
        if (m_source)
            std::fclose(m_source);
    }
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    bool write(size_t index, std::string& error)
    {
        if (!m_source)
            m_source = m_zip.openSource();
        if (!m_source) {
            error = "cannot reopen the archive";
            return false;
        }
        const std::string target = m_staging.file(index);
        FILE* out = std::fopen(target.c_str(), "wb");
        if (!out) {
            error = "cannot create a staging file";
            return false;
        }
        bool ok = m_zip.extract(m_zip.entries()[index], m_source, out, m_buffer, error);
        if (std::fclose(out) != 0 && ok) {
            error = "cannot write the file";
            ok = false;
        }
        return ok;
    }

private:
    const ZipReader& m_zip;
    const StagingFolder& m_staging;
    FILE* m_source = nullptr;
    std::vector<unsigned char> m_buffer;
};

// Worker threads that stage entries ahead of the calling thread, which waits for each entry in
// turn. Results are kept per entry index; nothing but the staged files leaves the workers.
class StagingPool
{
public:
    StagingPool(const ZipReader& zip, const StagingFolder& staging, unsigned workers)
        : m_results(zip.entries().size())
    {
        for (unsigned i = 0; i < workers; ++i)
            m_threads.emplace_back([this, &zip, &staging] { run(zip, staging); });
    }
    ~StagingPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }
    StagingPool(const StagingPool&) = delete;
    StagingPool& operator=(const StagingPool&) = delete;

    void submit(size_t index)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(index);
        }
        m_wake.notify_one();
    }

    bool wait(size_t index, std::string& error)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return m_results[index].finished; });
        error = m_results[index].error;
        return m_results[index].ok;
    }

private:
    struct Result
    {
        bool finished = false;
        bool ok = false;
        std::string error;
    };

    void run(const ZipReader& zip, const StagingFolder& staging)
    {
        EntryWriter writer(zip, staging);
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                index = m_queue.front();
                m_queue.pop_front();
            }
            std::string error;
            const bool ok = writer.write(index, error);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_results[index].finished = true;
                m_results[index].ok = ok;
                m_results[index].error = std::move(error);
            }
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<size_t> m_queue;
    std::vector<Result> m_results;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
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
        plan.refusal = "entry name leaves the game folder";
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

bool makeFolder(const std::string& path, std::string& error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (!fs::is_directory(path, ec)) {
        error = "cannot create folder " + path;
        return false;
    }
    return true;
}

// Moves a staged entry to its place, replacing a file of the same name (read-only included).
bool placeFile(const std::string& staged, const std::string& target, std::string& error)
{
    const fs::path targetPath(target);
    if (targetPath.has_parent_path() && !makeFolder(targetPath.parent_path().string(), error))
        return false;
    platform::clearReadOnly(target);
    std::error_code ec;
    fs::rename(staged, targetPath, ec);
    if (ec) {
        error = "cannot replace " + target + ": " + ec.message();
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

    unsigned workers = options.workers ? options.workers : platform::availableCores();
    workers = std::min(workers, kMaxWorkers);
    // One core: the calling thread decompresses each entry itself when its turn comes.
    std::unique_ptr<StagingPool> pool;
    std::unique_ptr<EntryWriter> inlineWriter;
    if (staging.ok() && workers > 1)
        pool = std::make_unique<StagingPool>(zip, staging, workers);
    else if (staging.ok())
        inlineWriter = std::make_unique<EntryWriter>(zip, staging);

    // Entries are handed to the workers up to the first one that cannot be extracted, since
    // the extraction stops there.
    size_t nextSubmit = 0;
    const size_t lookAhead = static_cast<size_t>(workers) * kLookAheadPerWorker;
    auto submitAhead = [&](size_t reported) {
        if (!pool)
            return;
        while (nextSubmit < readable && nextSubmit < reported + lookAhead) {
            const EntryPlan& plan = plans[nextSubmit];
            if (!plan.accepted)
                return;
            if (!plan.directory)
                pool->submit(nextSubmit);
            ++nextSubmit;
        }
    };

    for (size_t i = 0; i < total; ++i) {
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
            const std::string target = platform::resolveGamePath(plan.relativeName, gameFolder);
            platform::clearReadOnly(target);
            ok = makeFolder(target, error);
        } else if (ok) {
            if (!staging.ok()) {
                ok = false;
                error = "cannot create a staging folder in the game folder";
            } else if (pool) {
                ok = pool->wait(i, error);
            } else {
                ok = inlineWriter->write(i, error);
            }
            if (ok) {
                const std::string target = platform::resolveGamePath(plan.relativeName, gameFolder);
                ok = placeFile(staging.file(i), target, error);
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
    return true;
}

bool ExtractPatch(const ExtractOptions& options)
{
    return ExtractPatch(kPatchArchiveFile, std::string(), options);
}
