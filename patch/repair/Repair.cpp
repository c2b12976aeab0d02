// The repair as a whole: plans what to fetch (the entries of the files asked for, and every file
// of each pack to rebuild), fetches the ranges of each archive into a file of the staging folder,
// inflates and checks every entry from there, places the files as an extraction does, flushes
// them, then builds the packs from their staged files and moves each into place.
#include "patch/repair/Repair.h"

#include "network/RangeFetch.h"
#include "patch/LauncherLog.h"
#include "patch/download/PatchSignature.h"
#include "patch/extract/Placement.h"
#include "patch/extract/Staging.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/sequence/PatchState.h"
#include "patch/version/VersionFiles.h"
#include "patch/zip/ZipReader.h"
#include "platform/AsciiText.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/ProgramNames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>

namespace fs = std::filesystem;

namespace patch {

namespace {

// Takes the text after the last "\" or "/", so "a\b/oak.x" and "oak.x" both give "oak.x". A pack
// member is staged under this name because the built pack takes the files lying in its staged
// folder.
std::string baseName(const std::string& gameName)
{
    const size_t slash = gameName.find_last_of("\\/");
    return slash == std::string::npos ? gameName : gameName.substr(slash + 1);
}

// One file to fetch, check and stage: a loose file of the request or a member of a pack.
struct Job
{
    size_t file = 0;    // index into the manifest's files
    int pack = -1;      // index into the packs being rebuilt; -1: a loose file
    std::string staged; // host path of its staged copy
    // Every range holding its bytes arrived and was written to the store.
    bool fetched = false;
    bool ready = false; // staged and checked
    // Why it is not restored; fail() reports it.
    std::string problem;
};

// A pack to rebuild from the staged files of its members.
struct PackJob
{
    std::string folder; // game name of the packed folder
    // Host path "<staging>/pack<p>", where p is the pack's index in `packs`. The build step names
    // the same folder by that index, so the two must agree.
    std::string stagedFolder;
    std::vector<size_t> members; // indices into the jobs
    std::string problem;
};

// The ranges of one archive, fetched into one file of the staging folder one after the other:
// range i starts at `stored[i]` there.
class ArchiveStore
{
public:
    // m_stored holds the running total of range sizes: ranges of 100, 50 and 200 bytes are stored
    // at 0, 100 and 150. "w+b" creates or truncates the file; if that fails, isOpen() is false.
    ArchiveStore(std::vector<network::ByteRange> ranges, const std::string& path)
        : m_ranges(std::move(ranges)), m_path(path)
    {
        uint64_t at = 0;
        for (const network::ByteRange& range : m_ranges) {
            m_stored.push_back(at);
            at += range.size;
        }
        m_file = std::fopen(path.c_str(), "w+b");
    }
    ~ArchiveStore() { closeFile(); }
    ArchiveStore(const ArchiveStore&) = delete;
    ArchiveStore& operator=(const ArchiveStore&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    const std::vector<network::ByteRange>& ranges() const { return m_ranges; }
    const std::string& path() const { return m_path; }

    // Keeps the bytes at `offset` of the archive that fall into a range; the rest is dropped
    // (a whole archive sent by a host that ignores ranges passes through here).
    bool write(uint64_t offset, const char* data, size_t size)
    {
        const uint64_t end = offset + size;
        // Relies on ranges ordered by offset: upper_bound finds the first range starting after
        // `offset`, and the step back reaches the one that may hold it. With ranges at 1000 (+100)
        // and 5000 (+50), a 4000-byte block at 1050 puts its first 50 bytes at store offset 50 and
        // its last 50 at 100, and drops the rest.
        auto it =
            std::upper_bound(m_ranges.begin(), m_ranges.end(), offset,
                             [](uint64_t value, const network::ByteRange& r) { return value < r.offset; });
        if (it != m_ranges.begin())
            --it;
        for (; it != m_ranges.end() && it->offset < end; ++it) {
            const uint64_t from = std::max(offset, it->offset);
            const uint64_t to = std::min(end, it->offset + it->size);
            if (from >= to)
                continue;
            const uint64_t at = m_stored[static_cast<size_t>(it - m_ranges.begin())] + (from - it->offset);
            if (!platform::seekFile(m_file, at) ||
                std::fwrite(data + (from - offset), 1, static_cast<size_t>(to - from), m_file) != to - from)
                return false;
        }
        return true;
    }

    // Where the archive's byte `offset`, inside range `range`, lies in the store.
    uint64_t storedOffset(size_t range, uint64_t offset) const
    {
        // Range 1 of that example starts at store offset 100, so archive byte 5010 lies at 110.
        return m_stored[range] + (offset - m_ranges[range].offset);
    }

    bool finish()
    {
        // Only the flush decides the answer. The file is closed either way, and isOpen() is false
        // afterwards.
        const bool ok = m_file && std::fflush(m_file) == 0;
        closeFile();
        return ok;
    }

private:
    void closeFile()
    {
        if (m_file)
            std::fclose(m_file);
        m_file = nullptr;
    }

    std::vector<network::ByteRange> m_ranges;
    std::vector<uint64_t> m_stored;
    std::string m_path;
    FILE* m_file = nullptr;
};

// A folder standing where a file belongs goes only when it holds no file: whatever is in it
// that the manifest does not name is the player's.
bool clearFolderInTheWay(const std::string& target, std::string& error)
{
    std::error_code ec;
    // symlink_status keeps a link from counting as a folder, so a link is not removed here.
    if (!fs::is_directory(fs::symlink_status(target, ec)))
        return true;
    // Any entry that is not a folder keeps the whole folder in place.
    for (fs::recursive_directory_iterator it(target, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec)) {
            error = "a folder that holds files stands where the file belongs";
            return false;
        }
    }
    fs::remove_all(target, ec);
    if (ec) {
        error = "cannot remove the empty folder standing where the file belongs: " + ec.message();
        return false;
    }
    return true;
}

bool buildPackWithEngine(const std::string& packName, const std::string& folder)
{
    PatchState& state = patchState();
    // The engine is loaded on first use, so a repair can build packs outside a packing run.
    if (!state.executive && !EnsurePackingEngine(state))
        return false;
    return PackFolder(packName, folder);
}

} // namespace

bool RepairMayWrite(const std::string& gameName)
{
    static const char* const kKept[] = {kInstalledVersionFile, "system\\setting.cfg", "system\\launcher.sav",
                                        "Tolvane.exe",         "Hastor.exe",          "Tolvane.new"};
    // Case is ignored for each kept name and for its host program name, so "SYSTEM\Setting.cfg" is
    // never written.
    const std::string name = platform::asciiLower(gameName);
    for (const char* kept : kKept) {
        if (name == platform::asciiLower(kept) ||
            name == platform::asciiLower(platform::hostProgramName(kept)))
            return false;
    }
    return true;
}

bool RepairInstallation(const Manifest& manifest, const RepairRequest& request, const RepairOptions& options,
                        RepairReport& report)
{
    const LogLines log(options.log);
    std::optional<LauncherLogBatch> logBatch;
    if (!options.log)
        logBatch.emplace();
    RepairProgress progress;
    auto tell = [&] {
        if (options.progress)
            options.progress(progress);
    };
    auto fail = [&](const std::string& name, const std::string& why) {
        report.failed.push_back(name + ": " + why);
        log("repair: %s is not restored: %s\n", name.c_str(), why.c_str());
    };

    // Without a staging folder nothing can be fetched. Each requested file and pack is reported
    // failed, and an index the manifest lacks is reported as "?".
    const extract::StagingFolder staging(options.gameFolder);
    if (!staging.ok()) {
        for (size_t index : request.files)
            fail(index < manifest.files.size() ? manifest.files[index].gameName : "?",
                 "cannot create a staging folder in the game folder");
        for (const std::string& pack : request.packs)
            fail(pack + ".pak", "cannot create a staging folder in the game folder");
        return false;
    }

    // --- what to fetch -------------------------------------------------------------------
    std::vector<Job> jobs;
    std::vector<PackJob> packs;
    for (size_t index : request.files) {
        if (index >= manifest.files.size()) {
            fail("file " + std::to_string(index), "the manifest has no such file");
            continue;
        }
        const ManifestFile& file = manifest.files[index];
        // A kept file is only logged, so it counts as neither restored nor failed.
        if (!RepairMayWrite(file.gameName)) {
            log("repair: %s is left alone: repair never writes it\n", file.gameName.c_str());
            continue;
        }
        if (file.archive < 0 || static_cast<size_t>(file.archive) >= manifest.archives.size()) {
            fail(file.gameName, "its bytes are in no published archive");
            continue;
        }
        Job job;
        job.file = index;
        // The staged path depends on the job's index in `jobs`, so each loose file gets its own.
        job.staged = staging.file(0, jobs.size());
        jobs.push_back(job);
    }
    for (const std::string& folder : request.packs) {
        PackJob pack;
        pack.folder = folder;
        pack.stagedFolder = staging.path() + "/pack" + std::to_string(packs.size());
        std::vector<Job> members;
        // Every manifest file whose pack folder matches, case ignored, becomes a member. One
        // member in no archive fails the whole pack.
        for (size_t i = 0; i < manifest.files.size(); ++i) {
            const ManifestFile& file = manifest.files[i];
            if (file.packFolder.empty() || !platform::equalsIgnoringCase(file.packFolder, folder))
                continue;
            if (file.archive < 0 || static_cast<size_t>(file.archive) >= manifest.archives.size()) {
                pack.problem = file.gameName + " is in no published archive";
                break;
            }
            Job job;
            job.file = i;
            job.pack = static_cast<int>(packs.size());
            job.staged = pack.stagedFolder + "/" + baseName(file.gameName);
            members.push_back(job);
        }
        if (pack.problem.empty() && members.empty())
            pack.problem = "the manifest names no file of this pack";
        std::error_code ec;
        if (pack.problem.empty() && !fs::create_directories(pack.stagedFolder, ec))
            pack.problem = "cannot create a folder in the staging folder";
        // A failed pack is never pushed, so its index and its "pack<N>" name pass to the next
        // pack, and `packs` stays in step with the staged folder names.
        if (!pack.problem.empty()) {
            fail(folder + ".pak", pack.problem);
            continue;
        }
        // Members join `jobs` only after the pack has passed these checks, and the pack keeps
        // their indices there.
        for (Job& job : members) {
            pack.members.push_back(jobs.size());
            jobs.push_back(std::move(job));
        }
        packs.push_back(std::move(pack));
    }
    // Counts loose files and pack members alike.
    progress.filesWanted = jobs.size();

    // --- fetching ------------------------------------------------------------------------
    // Per archive: the entries' spans, the ranges they make and the file the ranges go to.
    std::map<int, std::vector<size_t>> jobsOfArchive;
    // Jobs are grouped per archive in job order, so a job's position m in its group is also the
    // index of its span below.
    for (size_t j = 0; j < jobs.size(); ++j)
        jobsOfArchive[manifest.files[jobs[j].file].archive].push_back(j);
    struct Fetched
    {
        std::unique_ptr<ArchiveStore> store;
        std::vector<size_t> rangeOfJob; // by position in jobsOfArchive
    };
    std::map<int, Fetched> fetched;
    for (const auto& [archive, members] : jobsOfArchive) {
        std::vector<network::ByteSpan> spans;
        for (size_t j : members) {
            const ManifestFile& file = manifest.files[jobs[j].file];
            spans.push_back({file.dataOffset, file.compressedSize});
        }
        Fetched& f = fetched[archive];
        std::vector<network::ByteRange> ranges = network::CoalesceSpans(spans, options.rangeWaste);
        // Each range lists the spans it covers. A job in no range keeps SIZE_MAX, which later
        // counts as an empty entry needing no bytes.
        f.rangeOfJob.assign(members.size(), SIZE_MAX);
        for (size_t r = 0; r < ranges.size(); ++r) {
            for (size_t span : ranges[r].spans)
                f.rangeOfJob[span] = r;
            // bytesWanted counts whole ranges, not the entries' compressed sizes.
            progress.bytesWanted += ranges[r].size;
        }
        f.store = std::make_unique<ArchiveStore>(std::move(ranges),
                                                 staging.path() + "/archive" + std::to_string(archive));
    }
    tell();

    bool stopped = false;
    for (auto& [archive, f] : fetched) {
        const std::vector<size_t>& members = jobsOfArchive[archive];
        const ManifestArchive& published = manifest.archives[static_cast<size_t>(archive)];
        ArchiveStore& store = *f.store;
        std::vector<bool> rangeDone(store.ranges().size(), false);
        std::vector<std::string> rangeProblem(store.ranges().size());
        // A store whose file could not be created fetches nothing, and every range passes this
        // problem to its jobs.
        if (!store.isOpen()) {
            std::fill(rangeProblem.begin(), rangeProblem.end(), "cannot create a file in the staging folder");
        }
        HttpRequest like = options.connection;
        like.url = options.archiveFolderUrl + published.name;
        const std::atomic<bool>* stop = options.stop;
        // The transfer's progress callback answers false once a stop is requested. The check
        // before each range catches a stop between requests.
        like.progress = [stop](int64_t, int64_t, int64_t, int64_t) { return !extract::stopRequested(stop); };
        for (size_t r = 0; store.isOpen() && r < store.ranges().size(); ++r) {
            if (extract::stopRequested(options.stop)) {
                stopped = true;
                break;
            }
            const network::ByteRange& range = store.ranges()[r];
            bool writeFailed = false;
            const network::RangeFetchResult result = network::FetchRange(
                like, range.offset, range.size, [&](uint64_t offset, const char* data, size_t n) {
                    if (!store.write(offset, data, n)) {
                        writeFailed = true;
                        return false;
                    }
                    progress.bytesReceived += n;
                    report.bytesReceived += n;
                    tell();
                    return true;
                });
            ++report.requests;
            if (result.wholeBody) {
                // One answer holds every range of this archive: no further request for it.
                report.wholeArchives.push_back(published.name);
                log("repair: the host ignores range requests: %s is downloaded whole (%llu bytes)%s\n",
                    published.name.c_str(), static_cast<unsigned long long>(result.received),
                    result.complete ? "" : ", and the download failed");
                // One answer decides all ranges of the archive: all are done only if it was
                // complete and fully written.
                for (size_t k = 0; k < rangeDone.size(); ++k) {
                    rangeDone[k] = result.complete && !writeFailed;
                    if (!rangeDone[k])
                        rangeProblem[k] = writeFailed ? "cannot write to the staging folder"
                                                      : "the download of the whole archive failed";
                }
                break;
            }
            rangeDone[r] = result.complete && !writeFailed;
            if (!rangeDone[r]) {
                rangeProblem[r] = writeFailed ? "cannot write to the staging folder" : result.problem;
                log("repair: %s bytes %llu-%llu: %s\n", published.name.c_str(),
                    static_cast<unsigned long long>(range.offset),
                    static_cast<unsigned long long>(range.offset + range.size - 1), rangeProblem[r].c_str());
            }
        }
        // A failed flush discards the whole archive's fetch, ranges that arrived included.
        if (!store.finish()) {
            std::fill(rangeDone.begin(), rangeDone.end(), false);
            std::fill(rangeProblem.begin(), rangeProblem.end(), "cannot write to the staging folder");
        }
        for (size_t m = 0; m < members.size(); ++m) {
            Job& job = jobs[members[m]];
            const size_t r = f.rangeOfJob[m];
            // An empty entry needs no bytes.
            job.fetched = r == SIZE_MAX || rangeDone[r];
            // A range never tried because of a stop has no problem text, so its jobs read "not
            // fetched".
            if (!job.fetched)
                job.problem = rangeProblem[r].empty() ? "not fetched" : rangeProblem[r];
        }
        // A stop still finishes this archive's store and marks its jobs before the loop ends.
        if (stopped)
            break;
    }
    // Stopping here leaves the game folder untouched, since nothing has been placed yet.
    if (stopped) {
        log("repair: stopped\n");
        report.failed.push_back("stopped");
        return false;
    }

    // --- checking and staging ------------------------------------------------------------
    for (auto& [archive, f] : fetched) {
        const std::vector<size_t>& members = jobsOfArchive[archive];
        // Each archive's store is read as a ZIP source at the offsets its ranges gave the entries.
        ZipSource source(f.store->path());
        for (size_t m = 0; m < members.size(); ++m) {
            Job& job = jobs[members[m]];
            if (!job.fetched)
                continue;
            const ManifestFile& file = manifest.files[job.file];
            // The entry is described by the manifest, not by the archive's own headers, so the
            // manifest's method, sizes and CRC-32 are what extraction works with.
            ZipEntry entry;
            entry.name = file.gameName;
            entry.method = file.method;
            entry.crc32 = file.crc32;
            entry.compressedSize = file.compressedSize;
            entry.uncompressedSize = file.size;
            const size_t r = f.rangeOfJob[m];
            const uint64_t at = r == SIZE_MAX ? 0 : f.store->storedOffset(r, file.dataOffset);
            FILE* out = std::fopen(job.staged.c_str(), "wb");
            if (!out) {
                job.problem = "cannot create its staged file";
                continue;
            }
            std::string error;
            bool ok = ZipReader::extractData(
                entry, source, at,
                [out](const unsigned char* data, size_t size) {
                    return std::fwrite(data, 1, size, out) == size;
                },
                error);
            // fclose's result joins the check, so a write that fails only at close counts too.
            ok = (std::fclose(out) == 0) && ok;
            std::string digest;
            // Once the staged file is closed, its digest is compared byte by byte with the
            // manifest's SHA-256, sizes first.
            if (ok && (!Sha256OfFile(job.staged, digest) || digest.size() != file.sha256.size() ||
                       !std::equal(file.sha256.begin(), file.sha256.end(),
                                   reinterpret_cast<const unsigned char*>(digest.data())))) {
                ok = false;
                error = "its bytes from the archive do not match the manifest's SHA-256";
            }
            if (!ok) {
                job.problem = error.empty() ? "cannot write its staged file" : error;
                continue;
            }
            job.ready = true;
        }
    }

    // --- placing -------------------------------------------------------------------------
    platform::GamePathResolver resolver(options.gameFolder);
    // These are shared by every placeFile call, including the packs' calls below.
    std::unordered_set<std::string> madeFolders;
    extract::TargetFolder targetFolder;
    std::vector<std::string> placed;
    for (Job& job : jobs) {
        // Pack members are placed only inside their pack, below.
        if (job.pack >= 0)
            continue;
        const ManifestFile& file = manifest.files[job.file];
        // A file that is not ready fails here and still counts as done for progress.
        if (!job.ready) {
            fail(file.gameName, job.problem);
            ++progress.filesDone;
            continue;
        }
        // A stop ends placement between files; files placed so far stay and are still flushed.
        if (extract::stopRequested(options.stop)) {
            stopped = true;
            break;
        }
        bool isNew = false;
        const std::string target = resolver.resolve(file.gameName, &isNew);
        std::string error;
        if (!clearFolderInTheWay(target, error)) {
            fail(file.gameName, error);
            ++progress.filesDone;
            continue;
        }
        std::error_code ec;
        // isNew is taken again after clearFolderInTheWay, which may have removed an empty folder
        // at the target. symlink_status counts a dangling link as present.
        isNew = !fs::exists(fs::symlink_status(target, ec));
        extract::StagedEntry staged;
        if (!extract::placeFile(staged, job.staged, target, isNew, 0, resolver, madeFolders, targetFolder,
                                error)) {
            fail(file.gameName, error);
        } else {
            placed.push_back(target);
            report.restored.push_back(file.gameName);
            log("repair: %s is restored\n", file.gameName.c_str());
        }
        ++progress.filesDone;
        tell();
    }
    // All restored files are flushed together. A failure adds a "flush" entry to the failures but
    // leaves them listed as restored.
    if (!placed.empty() && !platform::flushToDisk(placed)) {
        log("repair: the restored files could not be flushed to the disk\n");
        report.failed.push_back("flush: the restored files could not be flushed to the disk");
    }
    if (stopped) {
        log("repair: stopped\n");
        report.failed.push_back("stopped");
        return false;
    }

    // --- packs ---------------------------------------------------------------------------
    const std::string stagingGameName = fs::path(staging.path()).filename().string();
    // options.buildPack, when given, replaces the engine's builder.
    const auto buildPack = options.buildPack ? options.buildPack : buildPackWithEngine;
    for (size_t p = 0; p < packs.size(); ++p) {
        PackJob& pack = packs[p];
        const std::string packName = pack.folder + ".pak";
        // The first member that is not ready gives the pack its problem.
        for (size_t j : pack.members) {
            if (!jobs[j].ready && pack.problem.empty())
                pack.problem = manifest.files[jobs[j].file].gameName + ": " + jobs[j].problem;
        }
        // Members count as done whether the pack is built or not.
        progress.filesDone += pack.members.size();
        if (!pack.problem.empty()) {
            fail(packName, pack.problem);
            continue;
        }
        if (extract::stopRequested(options.stop)) {
            stopped = true;
            break;
        }
        const std::string folderName = stagingGameName + "\\pack" + std::to_string(p);
        const std::string builtName = folderName + ".pak";
        // PackFolder packs the files lying directly in the folder, which are the staged members.
        if (!buildPack(builtName, folderName)) {
            fail(packName, "the engine could not build the pack");
            continue;
        }
        const std::string built = staging.path() + "/pack" + std::to_string(p) + ".pak";
        bool isNew = false;
        const std::string target = resolver.resolve(packName, &isNew);
        std::string error;
        if (!clearFolderInTheWay(target, error)) {
            fail(packName, error);
            continue;
        }
        std::error_code ec;
        isNew = !fs::exists(fs::symlink_status(target, ec));
        extract::StagedEntry staged;
        if (!extract::placeFile(staged, built, target, isNew, 0, resolver, madeFolders, targetFolder,
                                error)) {
            fail(packName, error);
            continue;
        }
        // Each pack is flushed on its own. When that fails, the pack stays in place but is
        // reported not restored.
        if (!platform::flushToDisk({target})) {
            fail(packName, "cannot flush the pack to the disk");
            continue;
        }
        report.restored.push_back(packName);
        log("repair: %s is rebuilt\n", packName.c_str());
        tell();
    }
    // A stop among the packs leaves placed files and finished packs where they are.
    if (stopped) {
        log("repair: stopped\n");
        report.failed.push_back("stopped");
        return false;
    }
    log("repair: %zu restored, %zu not restored, %llu bytes in %zu requests\n", report.restored.size(),
        report.failed.size(), static_cast<unsigned long long>(report.bytesReceived), report.requests);
    return report.ok();
}

} // namespace patch
