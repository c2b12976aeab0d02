/*
 * Packs the patched resources through the engine's file storage on the thread StartPacking starts.
 * packEverything first has startEngine load the executive library into the process-wide PatchState
 * and set up its storage. It then gives the folders below "Data\3DData" their own packs and packs
 * the two image folders, deleting loose files only after the packs that hold them were written.
 * PackFolder and ReadPackEntry each take a storage from the state's executive and release it
 * before they return. ReleaseEngine joins the thread before freeing the library.
 */
#include "patch/packing/ResourcePacking.h"

#include "patch/packing/EngineInterfaces.h"
#include "patch/packing/PackingObserver.h"
#include "patch/packing/YHFileFind.h"
#include "patch/sequence/PatchState.h"
#include "platform/GamePath.h"
#include "platform/ModuleLoader.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The engine's progress callback while a pack is written. The observer hears it only while the
// packing record runs, so a pack built outside a packing run reports nothing. The third argument
// is unused and the answer is always 0.
std::int32_t GRALLIC_CALL PackingProgress(std::uint32_t done, std::uint32_t total, std::uint32_t)
{
    PatchState& state = patchState();
    if (state.packing.running() && state.packingObserver)
        state.packingObserver->packingProgress(done, total);
    return 0;
}

// Compares the last four characters: "A\Tree.PAK" is a pack, while "pak" (three characters) and
// "a.pak.old" are not.
bool endsWithPak(const std::string& path)
{
    // Without regard to case: on the player's file system "X.PAK" is as much a pack as "x.pak".
    return path.size() >= 4 && platform::equalsIgnoringCase(path.substr(path.size() - 4), ".pak");
}

void deleteGameFile(const std::string& name)
{
    std::remove(platform::resolveGamePath(name).c_str());
}

// Removes an empty folder; one that still holds something stays.
void removeGameFolder(const std::string& name)
{
    // symlink_status keeps a link to a folder from being followed, so a link stays. remove fails
    // on a folder that is not empty, and the error code keeps that failure from throwing.
    std::error_code ec;
    const std::filesystem::path path = platform::resolveGamePath(name);
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec)))
        std::filesystem::remove(path, ec);
}

std::string withoutTrailingSeparator(std::string path)
{
    if (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

// Every folder below "Data\3DData" into its own pack; the loose files and emptied folders go
// only when all of them were packed.
void Pack3DData()
{
    CYHFileFind find;
    if (!find.scan(k3DDataFolder, true, true))
        return;
    const std::string base = std::string(k3DDataFolder) + "\\";

    std::string path;
    bool packedAll = true;
    // The walk is pre-order and reaches every depth, starting with the scanned folder itself,
    // whose path is empty. "A\B\" packs "Data\3DData\A\B" into "Data\3DData\A\B.pak", which lies
    // inside A.
    for (FindKind kind; (kind = find.next(path)) != kFindEnd;) {
        if (kind != kFindFolder || path.empty())
            continue;
        const std::string folder = base + withoutTrailingSeparator(path);
        // The first failure ends packing: packs already written stay, and no loose file is
        // deleted.
        if (!PackFolder(folder + ".pak", folder)) {
            packedAll = false;
            break;
        }
    }
    if (!packedAll)
        return;

    // Only what went into a pack goes: a file lying directly in "Data\3DData" is in no pack,
    // and deleting it would only have every check report it missing and fetch it again.
    find.rewind();
    for (FindKind kind; (kind = find.next(path)) != kFindEnd;) {
        // A backslash means the file lies in a sub-folder: "A\oak.x" goes, "oak.x" stays, and so
        // does "A\B.pak", a pack written above.
        if (kind == kFindFile && !endsWithPak(path) && path.find('\\') != std::string::npos)
            deleteGameFile(base + path);
    }
    // Folders come in pre-order, so a parent is tried before its children; one still holding
    // something, such as a sub-folder's pack, stays.
    find.rewind();
    for (FindKind kind; (kind = find.next(path)) != kFindEnd;) {
        if (kind == kFindFolder && !path.empty())
            removeGameFolder(base + path);
    }
}

// Deletes the files lying directly in `folder`, then the folder if that emptied it. When the scan
// fails, only the folder removal is tried, and it fails on a folder that is not empty.
void deleteFilesAndFolder(const std::string& folder)
{
    CYHFileFind find;
    if (find.scan(folder, true, false)) {
        std::string path;
        for (FindKind kind; (kind = find.next(path)) != kFindEnd;) {
            if (kind == kFindFile)
                deleteGameFile(folder + "\\" + path);
        }
    }
    removeGameFolder(folder);
}

// Loads the executive and sets up its file storage; false when packing cannot go ahead.
bool startEngine(PatchState& state, PackingObserver* observer)
{
    // The library is loaded once and kept in the state until ReleaseEngine frees it.
    if (!state.engineLibrary)
        state.engineLibrary = platform::loadModule(grallic::kExecutiveLibrary);
    if (!state.engineLibrary)
        return false;

    auto create = reinterpret_cast<grallic::CreateInstanceFn>(
        platform::moduleSymbol(state.engineLibrary, grallic::kCreateInstanceSymbol));
    ExecutiveInterface* executive = nullptr;
    // A non-zero answer or a null executive counts as failure. The observer is told only of this
    // case, not of a missing library.
    if (!create || create(&executive) != 0 || !executive) {
        if (observer)
            observer->createExecutiveFailed();
        return false;
    }
    state.executive = executive;
    const int* n = kStorageSetUp;
    return grallic::callSlot<grallic::SetUpFileStorageFn>(executive, grallic::kExecutiveSetUpFileStorage,
                                                          grallic::kFileStorageLibrary, n[0], n[1], n[2],
                                                          n[3], n[4], n[5]) != 0;
}

void packEverything(PatchState& state, PackingObserver* observer)
{
    if (!startEngine(state, observer))
        return;

    Pack3DData();

    if (observer)
        observer->packingProgress(0, 0);

    // Both image packs are written before anything is deleted, and each folder loses its files
    // only when its own pack was written.
    const bool imagePacked = PackFolder(std::string(kImageFolder) + ".pak", kImageFolder);
    const bool npcImagePacked = PackFolder(std::string(kNpcImageFolder) + ".pak", kNpcImageFolder);
    if (imagePacked)
        deleteFilesAndFolder(kImageFolder);
    if (npcImagePacked)
        deleteFilesAndFolder(kNpcImageFolder);
}

bool startsWithFolder(const std::string& name, const std::string& folder)
{
    // Needs at least one character after the separator. With folder "Data\3DData" (11 characters),
    // "Data\3DData\A" matches, while "Data\3DData\" and "Data\3DDataX" do not.
    return name.size() > folder.size() + 1 && name[folder.size()] == '\\' &&
           platform::equalsIgnoringCase(name.substr(0, folder.size()), folder);
}

std::string folderPart(const std::string& name)
{
    const size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// A file storage of the process-wide state's executive, released by the caller; null without one.
FileStorageInterface* engineStorage()
{
    ExecutiveInterface* executive = patchState().executive;
    FileStorageInterface* storage = nullptr;
    if (executive)
        grallic::callSlot<grallic::GetFileStorageFn>(executive, grallic::kExecutiveGetFileStorage, &storage);
    return storage;
}

} // namespace

std::string PackFolderOf(const std::string& gameName)
{
    // The image folders must match exactly and are tried first, so a file directly in one of them,
    // a ".pak" included, maps to it. A file in a sub-folder of one stays loose.
    // "Data\3DData\Trees\oak.x" gives "Data\3DData\Trees", while "Data\3DData\oak.x" and
    // "Data\3DData\Trees.pak" give "".
    const std::string folder = folderPart(gameName);
    for (const char* image : {kImageFolder, kNpcImageFolder}) {
        if (platform::equalsIgnoringCase(folder, image))
            return folder;
    }
    // Files lying directly in "Data\3DData" go into no pack and stay loose.
    if (endsWithPak(gameName) || !startsWithFolder(folder, k3DDataFolder))
        return std::string();
    return folder;
}

bool IsPackOfPackedFolder(const std::string& gameName)
{
    if (!endsWithPak(gameName))
        return false;
    // Strips ".pak": "Data\3DData\Trees.pak" leaves a folder below "Data\3DData", but
    // "Data\3DData.pak" does not.
    const std::string folder = gameName.substr(0, gameName.size() - 4);
    return startsWithFolder(folder, k3DDataFolder) || platform::equalsIgnoringCase(folder, kImageFolder) ||
           platform::equalsIgnoringCase(folder, kNpcImageFolder);
}

bool PackFolder(const std::string& packName, const std::string& folder)
{
    // Every exit after this point releases the storage, and every exit after the pack opens closes
    // it first.
    FileStorageInterface* storage = engineStorage();
    if (!storage)
        return false;
    const auto release = [storage] {
        grallic::callSlot<grallic::ReleaseFn>(storage, grallic::kStorageRelease);
    };
    const auto close = [storage](GrallicPackHandle pack) {
        grallic::callSlot<grallic::ClosePackFn>(storage, grallic::kStorageClosePack, pack);
    };

    const GrallicPackHandle pack =
        grallic::callSlot<grallic::OpenPackFn>(storage, grallic::kStorageOpenPack, packName.c_str(), 0);
    if (!pack) {
        release();
        return false;
    }
    CYHFileFind find;
    // Only files are scanned, so just those lying directly in `folder` go in. Both the scan and
    // the engine's preparation must succeed before anything is added.
    if (!find.scan(folder, true, false) ||
        !grallic::callSlot<grallic::PrepareAddFn>(storage, grallic::kStoragePrepareAdd, pack, 0)) {
        close(pack);
        release();
        return false;
    }

    std::string path;
    for (FindKind kind; (kind = find.next(path)) != kFindEnd;) {
        // A pack is never packed into another: a folder below "Data\3DData" holds the packs of
        // its own sub-folders once those are packed, and the next run would copy them in.
        if (kind != kFindFile || endsWithPak(path))
            continue;
        const std::string file = folder + "\\" + path;
        if (!grallic::callSlot<grallic::AddFileFn>(storage, grallic::kStorageAddFile, pack, file.c_str())) {
            // What was added so far is still written; the caller sees the failure.
            grallic::callSlot<grallic::WritePackFn>(storage, grallic::kStorageWritePack, pack,
                                                    &PackingProgress);
            close(pack);
            release();
            return false;
        }
    }
    const bool written = grallic::callSlot<grallic::WritePackFn>(storage, grallic::kStorageWritePack, pack,
                                                                 &PackingProgress) != 0;
    close(pack);
    release();
    return written;
}

bool EnsurePackingEngine(PatchState& state)
{
    return state.executive || startEngine(state, nullptr);
}

namespace {
std::int32_t GRALLIC_CALL sinkBlock(void* context, const void* data, std::uint32_t size)
{
    // `context` is the address of the caller's std::function and is valid only while the ReadEntry
    // call runs. The sink's answer reaches the engine as 1 or 0.
    const auto& sink = *static_cast<const std::function<bool(const void*, size_t)>*>(context);
    return sink(data, size) ? 1 : 0;
}
} // namespace

bool ReadPackEntry(const std::string& packName, const std::string& entryName,
                   const std::function<bool(const void* data, size_t size)>& sink)
{
    FileStorageInterface* storage = engineStorage();
    if (!storage)
        return false;
    bool read = false;
    const GrallicPackHandle pack =
        grallic::callSlot<grallic::OpenPackFn>(storage, grallic::kStorageOpenPack, packName.c_str(), 0);
    if (pack) {
        void* context = const_cast<void*>(static_cast<const void*>(&sink));
        read = grallic::callSlot<grallic::ReadEntryFn>(storage, grallic::kStorageReadEntry, pack,
                                                       entryName.c_str(), &sinkBlock, context) != 0;
        grallic::callSlot<grallic::ClosePackFn>(storage, grallic::kStorageClosePack, pack);
    }
    grallic::callSlot<grallic::ReleaseFn>(storage, grallic::kStorageRelease);
    return read;
}

void PackingThread()
{
    PatchState& state = patchState();
    PackingObserver* observer = state.packingObserver;
    packEverything(state, observer);
    if (observer)
        observer->packingDone();
}

bool StartPacking(PatchState& state, PackingObserver& observer)
{
    if (state.packing.running())
        return false;
    // Joins a thread that has already ended so the record is idle before start(). The observer is
    // stored before the thread starts, so PackingThread reads this one.
    state.packing.wait();
    state.packingObserver = &observer;
    return state.packing.start(&PackingThread);
}

void ReleaseEngine(PatchState& state)
{
    // The thread is joined before the library goes. Clearing both pointers makes the next
    // EnsurePackingEngine load the library again.
    state.packing.wait();
    if (state.engineLibrary)
        platform::freeModule(state.engineLibrary);
    state.engineLibrary = nullptr;
    state.executive = nullptr;
}
