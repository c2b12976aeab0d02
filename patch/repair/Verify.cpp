/*
 * Checks each file of a manifest against the installation using a pool of worker threads that
 * claim files through an atomic counter. Each loose file is hashed; when a loose file is gone and
 * the manifest puts it in a pack, its entry is read through the pack reader instead. The
 * constructor groups packed files by folder and looks each pack up once for quick mode before any
 * worker starts. The calling thread reports progress about every 100 ms and turns a refusing
 * callback into a stop. After all workers end, results are gathered in manifest order, with each
 * pack whose files were checked inside it becoming one item; `VerifyCache` keeps size, time and
 * hash per lower-case name in a tab-separated text file between runs.
 */
#include "patch/repair/Verify.h"

#include "patch/download/PatchSignature.h"
#include "platform/AsciiText.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace patch {

namespace {

std::string digestText(const std::array<uint8_t, 32>& digest)
{
    // Returns the 32 digest bytes as a raw byte string, so they can be compared with the digest
    // strings that `Sha256OfFile` and `Sha256Stream` produce.
    return std::string(digest.begin(), digest.end());
}

std::string entryNameOf(const std::string& gameName)
{
    // Takes the name after the last backslash, which is how the entry is looked up in its pack:
    // "Data\3DData\trees\oak.dds" gives "oak.dds", and a name without a backslash is returned
    // whole.
    const size_t slash = gameName.rfind('\\');
    return slash == std::string::npos ? gameName : gameName.substr(slash + 1);
}

using Found = platform::FileStatus;

Found look(const std::string& path)
{
    return platform::fileStatus(path);
}

// A packed folder: its pack, and the manifest's files that go into it.
struct PackGroup
{
    std::string folder;
    std::string packName;
    std::string packPath;
    std::vector<size_t> files;
    // Looked at once in the constructor; every file checked in this pack uses this one status.
    Found pack;
    bool knownGood = false; // quick mode: the pack is as it was when last found sound
    // Built by `packKey`, so renaming a file of the group or giving it another hash in the
    // manifest changes the key and ends the pack's known-good standing.
    std::array<uint8_t, 32> contentKey{};
};

// The outcome for one file of the manifest.
struct FileResult
{
    FileState state = FileState::Ok;
    bool checkedInPack = false; // its loose file is gone; its pack entry was checked instead
};

// The key a pack is remembered under: the hashes of its files, in manifest order.
std::array<uint8_t, 32> packKey(const Manifest& manifest, const std::vector<size_t>& files)
{
    // Each file adds its game name, a newline and its raw 32-byte hash; the key is the SHA-256 of
    // that whole string. Order counts: the same files listed in another order give another key.
    std::string all;
    for (size_t index : files)
        all += manifest.files[index].gameName + '\n' + digestText(manifest.files[index].sha256);
    const std::string digest = Sha256Of(all);
    std::array<uint8_t, 32> key{};
    std::copy(digest.begin(), digest.begin() + std::min(digest.size(), key.size()), key.begin());
    return key;
}

class Check
{
public:
    Check(const std::string& gameFolder, const Manifest& manifest, const VerifyOptions& options)
        : m_manifest(manifest), m_options(options), m_results(manifest.files.size()),
          m_paths(manifest.files.size()), m_groupOf(manifest.files.size(), -1)
    {
        // All paths, totals and groups are built before any thread starts, so workers only read
        // these vectors and write their own result slot.
        platform::GamePathResolver resolver(gameFolder);
        std::map<std::string, size_t> groups; // by lower-case folder
        for (size_t i = 0; i < manifest.files.size(); ++i) {
            const ManifestFile& file = manifest.files[i];
            m_paths[i] = resolver.resolve(file.gameName);
            m_bytesTotal += file.size;
            if (file.packFolder.empty())
                continue;
            // Folders are compared in lower case, so "Data\Trees" and "data\trees" join one group,
            // and the first spelling seen names the pack.
            const auto [at, added] = groups.emplace(platform::asciiLower(file.packFolder), m_groups.size());
            if (added) {
                PackGroup group;
                group.folder = file.packFolder;
                group.packName = file.packFolder + ".pak";
                group.packPath = resolver.resolve(group.packName);
                m_groups.push_back(group);
            }
            m_groups[at->second].files.push_back(i);
            m_groupOf[i] = static_cast<int>(at->second);
        }
        for (PackGroup& group : m_groups) {
            group.pack = look(group.packPath);
            group.contentKey = packKey(manifest, group.files);
            VerifyCache::Entry known;
            // Quick mode trusts a pack unread only when the cache holds it with the same size,
            // modification time and content key.
            group.knownGood = options.quick && options.cache && group.pack.kind == Found::File &&
                              options.cache->find(group.packName, known) && known.size == group.pack.size &&
                              known.modified == group.pack.modified && known.sha256 == group.contentKey;
        }
    }

    VerifyReport run()
    {
        const auto start = std::chrono::steady_clock::now();
        // A worker count of zero asks the hardware; the count is then clamped to the number of
        // files and to at least one. For example, 8 threads for 3 files become 3, and a hardware
        // answer of 0 gives 1.
        unsigned workers = m_options.workers ? m_options.workers : std::thread::hardware_concurrency();
        workers = std::max(1u, std::min<unsigned>(workers, static_cast<unsigned>(m_results.size())));
        m_threads = workers;
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < workers; ++t)
            threads.emplace_back([this] { work(); });

        VerifyReport report;
        std::unique_lock<std::mutex> lock(m_doneMutex);
        for (bool first = true;; first = false) {
            // The first report comes at once, so that a window shows the check has begun.
            const bool finished = !first && m_done.wait_for(lock, std::chrono::milliseconds(100),
                                                            [this] { return m_finished == m_threads; });
            if (m_options.progress) {
                // The callback runs without the lock, so workers can still mark themselves
                // finished. A false return sets `m_stop`, which workers read before claiming their
                // next file.
                lock.unlock();
                const bool goOn = m_options.progress(progress(start));
                lock.lock();
                if (!goOn)
                    m_stop = true;
            }
            // The loop breaks only after one more report, so the last report shows the finished
            // totals.
            if (finished)
                break;
        }
        lock.unlock();
        for (std::thread& thread : threads)
            thread.join();
        report.stopped = m_stop;
        report.bytesRead = m_bytesRead;
        report.filesRead = m_filesRead;
        // A stopped check has partial results, so no items are gathered and no pack entries in the
        // cache are remembered or forgotten.
        if (!report.stopped)
            collect(report);
        return report;
    }

private:
    VerifyProgress progress(std::chrono::steady_clock::time_point start) const
    {
        VerifyProgress p;
        p.bytesDone = m_bytesDone;
        p.bytesTotal = m_bytesTotal;
        p.filesDone = m_filesDone;
        p.filesTotal = m_results.size();
        p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The rate and time left stay at their defaults until some bytes are done. Example: 100 MB
        // of 500 MB done in 10 s gives 10 MB/s and 40 s left; done bytes beyond the total count as
        // nothing left.
        if (p.seconds > 0 && p.bytesDone > 0) {
            p.bytesPerSecond = static_cast<double>(p.bytesDone) / p.seconds;
            p.secondsLeft = static_cast<double>(p.bytesTotal > p.bytesDone ? p.bytesTotal - p.bytesDone : 0) /
                            p.bytesPerSecond;
        }
        return p;
    }

    void work()
    {
        std::vector<char> buffer(1 << 20);
        // `m_next++` hands each index to exactly one worker. The stop flag is read only between
        // files, so a file already being hashed is read to its end.
        for (size_t i = m_next++; i < m_results.size() && !m_stop; i = m_next++) {
            checkFile(i, buffer);
            ++m_filesDone;
        }
        // The count is raised under the mutex that the waiting loop's predicate reads, then
        // signalled, so the loop cannot miss the last worker finishing.
        std::lock_guard<std::mutex> lock(m_doneMutex);
        ++m_finished;
        m_done.notify_all();
    }

    void checkFile(size_t index, std::vector<char>& buffer)
    {
        const ManifestFile& file = m_manifest.files[index];
        FileResult& result = m_results[index];
        const Found found = look(m_paths[index]);
        // A loose file that is gone while its folder is packed is checked in the pack. A packed
        // file that still lies loose is checked as a loose file.
        if (found.kind == Found::None && m_groupOf[index] >= 0) {
            result.checkedInPack = true;
            result.state = checkInPack(m_groups[static_cast<size_t>(m_groupOf[index])], file);
            return;
        }
        if (found.kind != Found::File) {
            // Files that are not read still add their manifest size, so the done bytes reach the
            // total whatever the outcome.
            m_bytesDone += file.size;
            result.state = found.kind == Found::None ? FileState::Missing : FileState::NotAFile;
            return;
        }
        VerifyCache* cache = m_options.cache;
        if (m_options.quick) {
            VerifyCache::Entry known;
            if (found.size != file.size) {
                m_bytesDone += file.size;
                result.state = FileState::Different;
                return;
            }
            // A cache entry counts only with the same size, the same time and the manifest's
            // current hash, so a changed manifest forces a read.
            if (cache && cache->find(file.gameName, known) && known.size == found.size &&
                known.modified == found.modified && known.sha256 == file.sha256) {
                m_bytesDone += file.size;
                result.state = FileState::Ok;
                return;
            }
        }
        std::string digest;
        uint64_t read = 0;
        const bool hashed = Sha256OfFile(m_paths[index], buffer, digest, [&](size_t n) {
            read += n;
            m_bytesDone += n;
            m_bytesRead += n;
        });
        ++m_filesRead;
        // A short or failed read fills in the rest of this file's share of the progress.
        if (read < file.size)
            m_bytesDone += file.size - read;
        // The file is sound only when hashing succeeded, exactly the manifest's size was read and
        // the digests match.
        const bool same = hashed && read == file.size && digest == digestText(file.sha256);
        result.state = same ? FileState::Ok : FileState::Different;
        if (!cache)
            return;
        // Remembered with the size and time seen before reading: a file written meanwhile has a
        // newer time and is read again next time.
        if (same)
            cache->remember(file.gameName, {found.size, found.modified, file.sha256});
        else
            cache->forget(file.gameName);
    }

    FileState checkInPack(PackGroup& group, const ManifestFile& file)
    {
        // Every file of a missing pack, or of a pack that is not a regular file, takes the pack's
        // state.
        if (group.pack.kind == Found::None || group.pack.kind == Found::Other) {
            m_bytesDone += file.size;
            return group.pack.kind == Found::None ? FileState::Missing : FileState::NotAFile;
        }
        // When the pack is known good, or there is no pack reader, the entry counts as sound
        // without being read.
        if (group.knownGood || !m_options.packs) {
            m_bytesDone += file.size;
            return FileState::Ok;
        }
        Sha256Stream hash;
        uint64_t read = 0;
        bool readWhole = false;
        {
            // The engine's storage is driven from one thread at a time.
            std::lock_guard<std::mutex> lock(m_packMutex);
            readWhole = m_options.packs->readEntry(group.packName, entryNameOf(file.gameName),
                                                   [&](const void* data, size_t size) {
                                                       read += size;
                                                       m_bytesDone += size;
                                                       m_bytesRead += size;
                                                       // The callback refuses the next block once more than
                                                       // the manifest size has arrived or the hash cannot
                                                       // take the block.
                                                       return read <= file.size && hash.update(data, size);
                                                   });
        }
        ++m_filesRead;
        if (read < file.size)
            m_bytesDone += file.size - read;
        std::string digest;
        const bool same =
            readWhole && read == file.size && hash.finish(digest) && digest == digestText(file.sha256);
        return same ? FileState::Ok : FileState::Different;
    }

    void collect(VerifyReport& report)
    {
        // A pack appears once, at the place of its first file that was checked inside it; later
        // files checked in it are skipped.
        std::vector<bool> packReported(m_groups.size(), false);
        for (size_t i = 0; i < m_results.size(); ++i) {
            const ManifestFile& file = m_manifest.files[i];
            if (!m_results[i].checkedInPack) {
                VerifiedItem item;
                item.gameName = file.gameName;
                item.state = m_results[i].state;
                // A negative archive index means no published archive holds the file.
                item.repairable = file.archive >= 0;
                item.files = {i};
                report.items.push_back(std::move(item));
                continue;
            }
            const size_t g = static_cast<size_t>(m_groupOf[i]);
            if (packReported[g])
                continue;
            packReported[g] = true;
            report.items.push_back(packItem(m_groups[g]));
        }
    }

    // The pack, at the place of its first file checked in it: missing or not a file as its
    // file is, else different when any of its files checked there is not sound.
    VerifiedItem packItem(const PackGroup& group)
    {
        VerifiedItem item;
        item.gameName = group.packName;
        item.pack = true;
        item.files = group.files;
        // A pack is repairable only when every one of its files, loose ones included, comes from
        // an archive.
        item.repairable = std::all_of(group.files.begin(), group.files.end(),
                                      [this](size_t i) { return m_manifest.files[i].archive >= 0; });
        if (group.pack.kind == Found::None)
            item.state = FileState::Missing;
        else if (group.pack.kind == Found::Other)
            item.state = FileState::NotAFile;
        else
            item.state =
                std::all_of(group.files.begin(), group.files.end(),
                            [this](size_t i) {
                                // Files of the group that were found loose were reported on their
                                // own and do not decide the pack's state.
                                return !m_results[i].checkedInPack || m_results[i].state == FileState::Ok;
                            })
                    ? FileState::Ok
                    : FileState::Different;
        if (m_options.cache) {
            // Only a pack actually read back through the engine is remembered as sound. One
            // assumed sound without a reader keeps its old cache entry, and any damaged pack is
            // forgotten.
            if (item.state == FileState::Ok && m_options.packs)
                m_options.cache->remember(group.packName,
                                          {group.pack.size, group.pack.modified, group.contentKey});
            else if (item.state != FileState::Ok)
                m_options.cache->forget(group.packName);
        }
        return item;
    }

    const Manifest& m_manifest;
    const VerifyOptions& m_options;
    std::vector<FileResult> m_results;
    std::vector<std::string> m_paths;
    std::vector<int> m_groupOf; // index into m_groups, -1: no pack
    std::vector<PackGroup> m_groups;
    uint64_t m_bytesTotal = 0;

    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytesDone{0};
    std::atomic<uint64_t> m_bytesRead{0};
    std::atomic<uint64_t> m_filesDone{0};
    std::atomic<uint64_t> m_filesRead{0};
    std::mutex m_packMutex;
    std::mutex m_doneMutex;
    std::condition_variable m_done;
    unsigned m_threads = 0; // set before the first starts
    unsigned m_finished = 0;
};

int hexDigit(char c)
{
    // Accepts lower-case digits only, matching what `save` writes; any other character gives -1.
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

const char* FileStateName(FileState state)
{
    switch (state) {
    case FileState::Ok:
        return "ok";
    case FileState::Missing:
        return "missing";
    case FileState::Different:
        return "different";
    case FileState::NotAFile:
        return "notAFile";
    }
    // Any value outside the four states yields "?".
    return "?";
}

uint64_t VerifyReport::damaged() const
{
    // Counts items, not files, so a damaged pack counts once.
    return static_cast<uint64_t>(std::count_if(
        items.begin(), items.end(), [](const VerifiedItem& item) { return item.state != FileState::Ok; }));
}

bool VerifyCache::find(const std::string& gameName, Entry& entry) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Names are stored in lower case, so lookups ignore the case of ASCII letters.
    const auto it = m_entries.find(platform::asciiLower(gameName));
    if (it == m_entries.end())
        return false;
    entry = it->second;
    return true;
}

void VerifyCache::remember(const std::string& gameName, const Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[platform::asciiLower(gameName)] = entry;
}

void VerifyCache::forget(const std::string& gameName)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(platform::asciiLower(gameName));
}

size_t VerifyCache::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

// One line an entry: size, modification time, SHA-256 in hexadecimal, lower-case game name,
// separated by tabs.
void VerifyCache::load(const std::string& path)
{
    // Entries are parsed into a fresh map and swapped in only at the end. A line with a missing
    // field, a hash that is not 64 characters, an empty name, a bad number or a non-hex digit ends
    // the load and leaves the current entries as they were. A file that cannot be opened yields no
    // lines and empties the cache.
    std::unordered_map<std::string, Entry> entries;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string size, modified, hash, name;
        if (!std::getline(fields, size, '\t') || !std::getline(fields, modified, '\t') ||
            !std::getline(fields, hash, '\t') || !std::getline(fields, name) || hash.size() != 64 ||
            name.empty())
            return;
        Entry entry;
        try {
            entry.size = std::stoull(size);
            entry.modified = std::stoll(modified);
        } catch (...) {
            return;
        }
        for (size_t i = 0; i < 32; ++i) {
            const int high = hexDigit(hash[2 * i]);
            const int low = hexDigit(hash[2 * i + 1]);
            if (high < 0 || low < 0)
                return;
            // Two digits per byte, high digit first: "3f" gives 63.
            entry.sha256[i] = static_cast<uint8_t>(high * 16 + low);
        }
        entries[name] = entry;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries = std::move(entries);
}

bool VerifyCache::save(const std::string& path) const
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    {
        // The text is built under the lock and written after the lock is released, so concurrent
        // `find` and `remember` calls wait only for the formatting.
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [name, entry] : m_entries) {
            std::string hash;
            for (uint8_t byte : entry.sha256) {
                hash += digits[byte >> 4];
                hash += digits[byte & 15];
            }
            text += std::to_string(entry.size) + '\t' + std::to_string(entry.modified) + '\t' + hash + '\t' +
                    name + '\n';
        }
    }
    return platform::writeFileAtomically(path, text);
}

VerifyReport VerifyInstallation(const std::string& gameFolder, const Manifest& manifest,
                                const VerifyOptions& options)
{
    // An empty manifest starts no threads: it makes one progress report of all zeros, then returns
    // an empty report that is not marked stopped.
    if (manifest.files.empty()) {
        VerifyReport report;
        if (options.progress)
            options.progress(VerifyProgress{});
        return report;
    }
    return Check(gameFolder, manifest, options).run();
}

} // namespace patch
