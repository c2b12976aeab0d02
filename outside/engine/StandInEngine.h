// What the stand-in executive and file-storage libraries share between themselves (the launcher
// sees neither: it knows only the slots of EngineInterfaces.h).
#pragma once

#include "patch/packing/EngineInterfaces.h"

#include <cstdint>

#ifdef _WIN32
#define GRALLIC_EXPORT extern "C" __declspec(dllexport)
#else
#define GRALLIC_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The numbers the launcher hands to executive slot 10, as the stand-in reads them.
struct GrallicStorageSettings
{
    std::int32_t maxEntries;    // entries one pack may hold (25000)
    std::int32_t bufferKiB;     // input taken in per batch of parallel compression, KiB (4096)
    std::int32_t maxNameLength; // bytes of an entry name (128)
    std::int32_t level;         // deflate level, 0 = store everything (2)
};

// Exported by the file-storage library: a new file-storage interface, released through its
// slot 2.
constexpr const char* kCreateFileStorageSymbol = "GrallicCreateFileStorage";
using CreateFileStorageFn = FileStorageInterface* (*)(const GrallicStorageSettings* settings);
