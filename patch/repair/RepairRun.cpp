// The run: manifest, check, repair. The check's findings become the repair's request: damaged
// files the published archives hold, and damaged packs whose files they all hold.
#include "patch/repair/RepairRun.h"

#include "patch/LauncherLog.h"
#include "patch/extract/Staging.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/repair/EnginePacks.h"
#include "patch/repair/RepairManifest.h"
#include "patch/repair/Verify.h"
#include "patch/sequence/PatchState.h"

namespace patch {

bool RunRepair(const RepairRunOptions& options, RepairRunReport& report)
{
    const LogLines say(options.log);
    Manifest manifest;
    // What a repair killed during its final flush left behind goes now, whether or not this
    // check finds anything to repair.
    extract::StagingFolder::removeLeftovers(options.gameFolder);
    if (!FetchManifest(options.connection, options.patchFolderUrl, options.level, options.policy, manifest,
                       report.problem, options.stop)) {
        if (report.problem == "stopped")
            say("repair: the manifest's fetch is stopped\n");
        else
            say("repair: %s; nothing is changed\n", report.problem.c_str());
        return false;
    }
    report.manifestRead = true;

    VerifyOptions check;
    check.quick = options.quick;
    VerifyCache cache;
    const std::string cacheFile =
        (options.gameFolder.empty() ? std::string(".") : options.gameFolder) + "/" + kVerifyCacheFile;
    cache.load(cacheFile);
    check.cache = &cache;
    // Packs are read back through the engine, which names them from the current folder: the game
    // folder, as the launcher runs. Without an engine a pack that is there counts as sound.
    EnginePackEntries engine;
    if (options.gameFolder.empty() && EnsurePackingEngine(patchState()))
        check.packs = &engine;
    const auto tell = [&options](RepairRunProgress::Stage stage, uint64_t done, uint64_t total) {
        if (options.progress)
            options.progress({stage, done, total});
    };
    check.progress = [&options, &tell](const VerifyProgress& progress) {
        tell(RepairRunProgress::Stage::Checking, progress.bytesDone, progress.bytesTotal);
        return !extract::stopRequested(options.stop);
    };
    const VerifyReport found = VerifyInstallation(options.gameFolder, manifest, check);
    if (found.stopped) {
        report.problem = "stopped";
        say("repair: the check is stopped\n");
        return false;
    }
    cache.save(cacheFile);

    RepairRequest request;
    for (const VerifiedItem& item : found.items) {
        if (item.state == FileState::Ok)
            continue;
        report.damaged.push_back(item.gameName);
        say("repair: %s is %s%s\n", item.gameName.c_str(), FileStateName(item.state),
            item.repairable ? "" : ", and no published archive holds it");
        if (!item.repairable || item.files.empty()) {
            report.unrepairable.push_back(item.gameName);
            continue;
        }
        if (item.pack)
            request.packs.push_back(manifest.files[item.files.front()].packFolder);
        else
            request.files.push_back(item.files.front());
    }
    say("repair: %zu of %zu checked are damaged (%llu bytes read)\n", report.damaged.size(),
        found.items.size(), static_cast<unsigned long long>(found.bytesRead));
    if (request.files.empty() && request.packs.empty())
        return report.unrepairable.empty();

    RepairOptions repair;
    repair.gameFolder = options.gameFolder;
    repair.archiveFolderUrl = options.patchFolderUrl;
    repair.connection = options.connection;
    repair.log = options.log;
    repair.stop = options.stop;
    repair.progress = [&tell](const RepairProgress& progress) {
        tell(RepairRunProgress::Stage::Fetching, progress.bytesReceived, progress.bytesWanted);
    };
    const bool repaired = RepairInstallation(manifest, request, repair, report.repair);
    return repaired && report.unrepairable.empty();
}

} // namespace patch
