// Repair: the damaged files of an installation restored from the published archives, fetching
// only their entries' bytes. The manifest says where each file's newest bytes lie (archive,
// offset, compressed size); neighbouring entries are asked for in one range request, a host
// that ignores ranges is read whole once, each entry is inflated and checked (size, CRC-32,
// then the manifest's SHA-256) in the staging folder and moved into place with a rename, as an
// extraction places its entries. A pack the engine built on the player's machine is rebuilt
// from its files, through the engine, and replaces the old one in one step.
//
// Repair writes only the files it is asked for: files the manifest does not name (saved games,
// settings, logs), the installed version file, the skin, the saved choices and the launcher and
// its self-update helper are never touched.
#pragma once

#include "network/HttpRequest.h"
#include "patch/manifest/Manifest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace patch {

// Bytes between two wanted entries that one range request may carry for nothing, in all: less
// than what a second request costs in headers and waiting.
constexpr uint64_t kRangeWaste = 3 * 1024;

struct RepairProgress
{
    uint64_t bytesReceived = 0; // from the host so far
    uint64_t bytesWanted = 0;   // what the planned ranges hold
    size_t filesDone = 0;       // placed or given up
    size_t filesWanted = 0;
};

struct RepairOptions
{
    // The game folder; empty: the current folder, as the launcher runs. Packs are built with the
    // game folder as the current folder.
    std::string gameFolder;
    // The folder on the host that holds the manifest and the archives it names ("https://host/pc/x/").
    std::string archiveFolderUrl;
    // Connection settings for every request (CA file, timeouts).
    HttpRequest connection;
    // Each log line as formatted; empty: the launcher log.
    std::function<void(const char* text)> log;
    // Called on the calling thread as bytes arrive and files are placed.
    std::function<void(const RepairProgress&)> progress;
    // Set from any thread: the repair stops before its next request or file; what is placed
    // stays placed, the rest keeps its old state.
    const std::atomic<bool>* stop = nullptr;
    uint64_t rangeWaste = kRangeWaste;
    // Builds the pack `packName` from the files lying in `folder` (game-folder names relative to
    // the current folder). Empty: the engine, as the packing step builds packs.
    std::function<bool(const std::string& packName, const std::string& folder)> buildPack;
};

// What to restore.
struct RepairRequest
{
    std::vector<size_t> files;      // indices into the manifest's files: loose files to place
    std::vector<std::string> packs; // pack folders whose pack is rebuilt ("Data\3DData\trees")
};

struct RepairReport
{
    std::vector<std::string> restored;      // game names placed; a rebuilt pack as "<folder>.pak"
    std::vector<std::string> failed;        // "name: why", for files and packs not restored
    std::vector<std::string> wholeArchives; // archives read whole: the host ignores ranges
    uint64_t bytesReceived = 0;
    size_t requests = 0;

    bool ok() const { return failed.empty(); }
};

// Restores what `request` names from the archives beside the manifest. True when every file
// and pack asked for was restored and flushed to the disk; otherwise the report says what was
// not and why. Every file is at any moment either its old self or the manifest's.
bool RepairInstallation(const Manifest& manifest, const RepairRequest& request, const RepairOptions& options,
                        RepairReport& report);

// Whether repair may write the file `gameName`: not the installed version file, the skin, the
// saved choices, the launcher or its self-update helper.
bool RepairMayWrite(const std::string& gameName);

} // namespace patch
