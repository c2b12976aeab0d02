// The extraction as a whole: plans every entry (EntryNames), refuses an archive that cannot fit
// (Placement), has the entries staged ahead of their turn (Staging), places them one by one in
// entry order (Placement), logging each step and reporting progress, and flushes what it placed
// (WriteBack) before it reports success.
#include "patch/extract/ExtractPatch.h"

#include "patch/LauncherLog.h"
#include "patch/extract/EntryNames.h"
#include "patch/extract/Placement.h"
#include "patch/extract/Staging.h"
#include "patch/extract/WriteBack.h"
#include "patch/zip/ZipReader.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"
#include "platform/Process.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

using namespace extract;

namespace {
constexpr unsigned kMaxWorkers = 16;
// Entries decompressed ahead of the one being reported, per worker: enough to keep every
// worker busy behind a large entry, few enough to keep staged data small.
constexpr size_t kLookAheadPerWorker = 16;

int tick()
{
    return static_cast<int>(platform::tickCount());
}
} // namespace

bool ExtractPatch(const std::string& archivePath, const std::string& gameFolder,
                  const ExtractOptions& options)
{
    const LogLines log(options.log);
    std::string reason;
    bool logging = false; // the log has begun: the reason may follow the failure line
    auto fail = [&](const std::string& why) {
        if (options.failureReason)
            *options.failureReason = why;
        if (options.logFailureReason && logging)
            log("%d ...reason: %s\n", static_cast<int>(platform::tickCount()), why.c_str());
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
    logging = true;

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
