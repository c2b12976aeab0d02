// Repacking patched resources into the engine's pack files on a thread of their own: every
// folder under "Data\3DData" becomes a ".pak" beside it, the two interface image folders become
// "image.pak" and "npcimage.pak"; packed loose files and emptied folders are removed. The engine
// ("GrallicGXExecutive.dll" and its file storage) is loaded at run time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct PatchState;
class PackingObserver;

constexpr const char* k3DDataFolder = "Data\\3DData";
constexpr const char* kImageFolder = "data\\interface\\2dimage\\image";
constexpr const char* kNpcImageFolder = "data\\interface\\2dimage\\npcimage";

// The numbers the file storage is set up with (their meaning belongs to the engine).
constexpr int kStorageSetUp[] = {25000, 4096, 128, 2, 0, 0};

// The folder whose pack the game-folder file `gameName` goes into when packing runs (a folder
// below "Data\3DData", or one of the two image folders), or "" for a file that stays loose.
// Packs themselves stay loose.
std::string PackFolderOf(const std::string& gameName);
// Whether `gameName` is a pack that packing writes: "<folder>.pak" beside a packed folder.
// Its content depends on what the player's earlier runs packed into it.
bool IsPackOfPackedFolder(const std::string& gameName);

// Starts PackingThread with `observer` as its listener and records it in `state.packing`.
// Called on the dialog's thread. False when a packing thread still runs or none could be
// started (then the observer hears nothing).
bool StartPacking(PatchState& state, PackingObserver& observer);

// The thread's whole work, the end-of-packing call to the observer included. Exposed for
// tests; the launcher runs it through StartPacking.
void PackingThread();

// Packs the files lying directly in `folder`, packs excepted, into `packName` (game-folder names, relative to
// the game folder) through the executive of the process-wide state. True on success.
bool PackFolder(const std::string& packName, const std::string& folder);

// Loads the engine and sets up its file storage unless `state` holds an executive already (for
// checking packs outside a packing run). False when the engine is not there or fails.
bool EnsurePackingEngine(PatchState& state);

// Hands the bytes of entry `entryName` of the pack `packName` (game-folder name) to `sink`
// through the file storage of the process-wide state's executive. False when there is no
// engine, or the pack or entry cannot be read whole (its size and CRC-32 as the pack records
// them), or `sink` returned false.
bool ReadPackEntry(const std::string& packName, const std::string& entryName,
                   const std::function<bool(const void* data, size_t size)>& sink);

// Waits for a packing thread that is ending and frees the executive library (before the client
// starts and at exit).
void ReleaseEngine(PatchState& state);
