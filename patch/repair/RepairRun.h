// A whole repair run as the launcher and patchtool start it: the manifest of the installed level
// fetched (and its signature checked on a signed host), the installed files checked against it
// (every file hashed, or the quick check: sizes and times first), and what is damaged and can
// be repaired restored from the published archives.
#pragma once

#include "network/HttpRequest.h"
#include "patch/download/PatchDownload.h"
#include "patch/repair/Repair.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace patch {

// Files and packs a check found sound, by size and time, for the next quick check (in the game
// folder; a launcher's own file, which no manifest names).
constexpr const char* kVerifyCacheFile = "SelkaCheck.cache";

struct RepairRunProgress
{
    enum class Stage
    {
        Checking,
        Fetching
    };
    Stage stage = Stage::Checking;
    uint64_t done = 0;  // bytes hashed or fetched so far
    uint64_t total = 0; // bytes to hash or fetch
};

struct RepairRunOptions
{
    std::string gameFolder;     // empty: the current folder
    std::string patchFolderUrl; // the channel's patch folder on the host, ending in '/'
    std::string level;          // the installed level
    HttpRequest connection;     // CA file, timeouts
    PatchHostPolicy policy;     // the signing key of a signed host
    bool quick = false;
    std::function<void(const char* text)> log;
    std::function<void(const RepairRunProgress&)> progress;
    const std::atomic<bool>* stop = nullptr;
};

struct RepairRunReport
{
    bool manifestRead = false;
    std::string problem;                   // why the run could not check or repair at all
    std::vector<std::string> damaged;      // game names found missing or different (packs as "<folder>.pak")
    std::vector<std::string> unrepairable; // of those, the ones no published archive holds
    RepairReport repair;                   // what the repair did
};

// Runs the whole repair. True when the installation matches the manifest afterwards (nothing was
// damaged, or everything damaged was restored).
bool RunRepair(const RepairRunOptions& options, RepairRunReport& report);

} // namespace patch
