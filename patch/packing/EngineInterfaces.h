// The game engine's executive and file-storage interfaces as the launcher calls them: each
// interface is an object whose first member points to a table of functions, and every function
// takes the object as its first argument. Only the slots listed here are used; the others are
// left to the engine. The engine itself ships beside the launcher (outside/engine holds the
// stand-in we build and test with).
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define GRALLIC_CALL __stdcall
#else
#define GRALLIC_CALL
#endif

// One entry of an interface table; cast to the slot's own signature before calling.
using GrallicSlot = void (*)();

struct ExecutiveInterface
{
    const GrallicSlot* slots;
};

struct FileStorageInterface
{
    const GrallicSlot* slots;
};

// An open pack file; 0 never names one.
using GrallicPackHandle = std::uintptr_t;

// Progress of a pack write: entries written, entries in the pack, and a third value the
// launcher ignores (the stand-in passes KiB written so far). Returns 0.
using GrallicProgressCallback = std::int32_t(GRALLIC_CALL*)(std::uint32_t done, std::uint32_t total,
                                                            std::uint32_t extra);

namespace grallic {

// The library's exported entry: fills *executive and returns 0 on success.
constexpr const char* kCreateInstanceSymbol = "DllCreateInstance";
using CreateInstanceFn = std::int32_t (*)(ExecutiveInterface** executive);

constexpr const char* kExecutiveLibrary = "GrallicGXExecutive.dll";
constexpr const char* kFileStorageLibrary = "GrallicFileStorage.dll";

// Executive slots.
constexpr int kExecutiveGetFileStorage = 7;
constexpr int kExecutiveSetUpFileStorage = 10;
constexpr int kExecutiveSlotCount = 16;

// Fills *storage with a file-storage interface the caller releases with kStorageRelease;
// null when the file storage has not been set up.
using GetFileStorageFn = void(GRALLIC_CALL*)(ExecutiveInterface* self, FileStorageInterface** storage);
// Loads the file-storage library `library` (a Windows module name) and configures it. Non-zero on
// success. The launcher passes 25000, 4096, 128, 2, 0, 0.
using SetUpFileStorageFn = std::int32_t(GRALLIC_CALL*)(ExecutiveInterface* self, const char* library,
                                                       std::int32_t maxEntries, std::int32_t bufferKiB,
                                                       std::int32_t maxNameLength, std::int32_t level,
                                                       std::int32_t reserved1, std::int32_t reserved2);

// File-storage slots.
constexpr int kStorageRelease = 2;
constexpr int kStorageOpenPack = 4;
constexpr int kStorageClosePack = 5;
constexpr int kStoragePrepareAdd = 10;
constexpr int kStorageAddFile = 11;
constexpr int kStorageWritePack = 13;
// Reading an entry back, for checking an installed pack against a level's manifest.
constexpr int kStorageReadEntry = 7;
constexpr int kStorageSlotCount = 16;

using ReleaseFn = void(GRALLIC_CALL*)(FileStorageInterface* self);
// Opens the pack file `packName` (game-folder name), or starts a new one when it does not exist.
using OpenPackFn = GrallicPackHandle(GRALLIC_CALL*)(FileStorageInterface* self, const char* packName,
                                                    std::int32_t mode);
using ClosePackFn = void(GRALLIC_CALL*)(FileStorageInterface* self, GrallicPackHandle pack);
using PrepareAddFn = std::int32_t(GRALLIC_CALL*)(FileStorageInterface* self, GrallicPackHandle pack,
                                                 std::int32_t mode);
using AddFileFn = std::int32_t(GRALLIC_CALL*)(FileStorageInterface* self, GrallicPackHandle pack,
                                              const char* filePath);
using WritePackFn = std::int32_t(GRALLIC_CALL*)(FileStorageInterface* self, GrallicPackHandle pack,
                                                GrallicProgressCallback progress);

// Receives an entry's bytes block by block; returning 0 stops the read.
using ReadSinkFn = std::int32_t(GRALLIC_CALL*)(void* context, const void* data, std::uint32_t size);
// Hands the original bytes of the entry named `entryName` (a file name, case ignored) of an open
// pack to `sink`. Non-zero when the entry exists and was read whole, its size and CRC-32 as the
// pack records them; 0 otherwise (no such entry, damaged data, or the sink stopped).
using ReadEntryFn = std::int32_t(GRALLIC_CALL*)(FileStorageInterface* self, GrallicPackHandle pack,
                                                const char* entryName, ReadSinkFn sink, void* context);

// Calls slot `index` of `object` as `Fn`.
template <typename Fn, typename Object, typename... Args>
auto callSlot(Object* object, int index, Args... args)
{
    return reinterpret_cast<Fn>(object->slots[index])(object, args...);
}

} // namespace grallic
