// Unpacks a downloaded patch archive into the game folder, entry by entry, logging every step
// and reporting progress on the calling thread, so that the dialog can move its bar and keep
// its window responsive between entries.
#pragma once

#include <functional>
#include <string>

constexpr const char* kPatchArchiveFile = "SelkaPatch.orp";

struct ExtractOptions
{
    // Receives each log line exactly as formatted. Empty: WriteLauncherLog.
    std::function<void(const char* text)> log;
    // Called after each entry with (i + 1) / total, in entry order, on the calling thread.
    std::function<void(float fraction)> progress;
    // Threads that decompress ahead of the entry being reported; 0 picks one per available
    // core (at most 16). 1 decompresses on the calling thread only.
    unsigned workers = 0;
    // When set, receives a one-line reason for a failed extraction (not part of the log).
    std::string* failureReason = nullptr;
};

// Extracts every entry of `archivePath` under `gameFolder` (empty: the current folder) and
// returns true when all of them were extracted. A missing or unreadable archive, a damaged or
// encrypted entry, a CRC-32 mismatch, a symbolic link, or a name that is absolute, carries a
// drive letter or climbs out of the game folder ends the extraction with false; entries
// before the failing one stay extracted, nothing after it is written.
bool ExtractPatch(const std::string& archivePath, const std::string& gameFolder,
                  const ExtractOptions& options);

// The launcher's call: "SelkaPatch.orp" in the current folder, logged to the launcher log.
bool ExtractPatch(const ExtractOptions& options);

// The game-folder name an archive entry name stands for: "." and empty components dropped,
// ".." resolved, components joined with '\'. False for absolute names, names with a drive
// letter or a NUL, and names that climb above the game folder.
bool NormalizeEntryName(const std::string& entryName, std::string& relativeName);
