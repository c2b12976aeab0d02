// Checking an installation against the manifest of its level: every file the manifest names is
// hashed (on all cores, at disk speed) and compared; a packed folder's files are checked in its
// pack through the engine's file storage when their loose files are gone. The result tells, for
// each file and pack, whether it is sound, missing, different or not a file, and whether the
// published archives hold what it takes to repair it. Nothing is changed on disk.
#pragma once

#include "patch/manifest/Manifest.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace patch {

enum class FileState
{
    Ok,
    Missing,
    Different,
    NotAFile, // a folder (or another kind of entry) where a file belongs
};

// "ok", "missing", "different", "notAFile".
const char* FileStateName(FileState state);

struct VerifiedItem
{
    std::string gameName; // the file, or the pack ("<folder>.pak")
    FileState state = FileState::Ok;
    bool pack = false;
    // Every byte it takes lies in a published archive (for a pack: the bytes of all its files).
    bool repairable = false;
    // Indices into the manifest's files: the file itself, or every file of the pack's folder.
    std::vector<size_t> files;
};

struct VerifyProgress
{
    uint64_t bytesDone = 0;
    uint64_t bytesTotal = 0; // what the manifest declares; damaged files may make it inexact
    uint64_t filesDone = 0;
    uint64_t filesTotal = 0;
    double seconds = 0;
    double bytesPerSecond = 0; // over the check so far
    double secondsLeft = -1;   // -1 until the rate is known
};

// How a pack's entries are read back (the engine's file storage in the launcher). Called from
// one thread at a time.
class PackEntryReader
{
public:
    virtual ~PackEntryReader() = default;
    // Hands the bytes of entry `entryName` of the pack `packName` (game-folder names) to `sink`
    // block by block. False when the pack or the entry cannot be read whole, or the sink stops.
    virtual bool readEntry(const std::string& packName, const std::string& entryName,
                           const std::function<bool(const void* data, size_t size)>& sink) = 0;
};

// Files and packs found sound before, by size and modification time: a quick check takes them
// as sound again without reading them while both are unchanged and the manifest still gives the
// same hash. Safe to use from the check's threads.
class VerifyCache
{
public:
    struct Entry
    {
        uint64_t size = 0;
        int64_t modified = 0; // as platform::fileStatus tells it
        std::array<uint8_t, 32> sha256{};
    };
    bool find(const std::string& gameName, Entry& entry) const;
    void remember(const std::string& gameName, const Entry& entry);
    void forget(const std::string& gameName);
    size_t size() const;

    // A text file, one entry a line; a missing or malformed file reads as an empty cache.
    void load(const std::string& path);
    bool save(const std::string& path) const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries; // by lower-case game name
};

struct VerifyOptions
{
    unsigned workers = 0; // 0: one per core
    // Sizes and modification times against `cache` (and sizes against the manifest): only the
    // files that differ are read.
    bool quick = false;
    // Where sound files are remembered (both modes) and looked up (quick mode); may be null.
    VerifyCache* cache = nullptr;
    // Reads packs; null: a packed folder whose loose files are gone counts as sound when its pack
    // file is there.
    PackEntryReader* packs = nullptr;
    // Called on the caller's thread about ten times a second and once at the end; false stops
    // the check (the report then says `stopped`).
    std::function<bool(const VerifyProgress&)> progress;
};

struct VerifyReport
{
    std::vector<VerifiedItem> items; // every file and pack, sound ones included
    bool stopped = false;
    uint64_t bytesRead = 0; // of files and pack entries hashed
    uint64_t filesRead = 0;
    uint64_t damaged() const;
};

// Checks the installation in `gameFolder` against `manifest`.
VerifyReport VerifyInstallation(const std::string& gameFolder, const Manifest& manifest,
                                const VerifyOptions& options);

} // namespace patch
