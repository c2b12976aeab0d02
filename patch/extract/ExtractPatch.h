// Unpacks a downloaded patch archive into the game folder, entry by entry, logging every step
// and reporting progress on the calling thread, so that the dialog can move its bar and keep
// its window responsive between entries.
#pragma once

#include <atomic>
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
    // Also log that reason, after the failure line ("...reason: <why>"): a player's log must
    // say why (a full disk, a damaged entry), not only that.
    bool logFailureReason = false;
    // Flush the extracted files to the disk before returning true (the launcher then records
    // the new level). Off only to measure what the flush costs.
    bool flush = true;
    // When set and it becomes true (from any thread), the extraction stops before it places
    // another entry: the workers drop what they are decompressing, entries placed so far stay,
    // the others keep their old files, nothing is flushed and the call returns false with the
    // log line "...the extraction is stopped".
    const std::atomic<bool>* stop = nullptr;
};

// Extracts every entry of `archivePath` under `gameFolder` (empty: the current folder) and
// returns true when all of them were extracted and flushed to the disk. A missing or unreadable
// archive, entries that share data, more data than the disks have room for, a damaged or
// encrypted entry, a CRC-32 mismatch, a symbolic link, or a name that is absolute, carries a
// drive letter, climbs out of the game folder or means something else on Windows ends the
// extraction with false; entries before the failing one stay extracted, nothing after it is
// written, and no file is ever seen half-written under its own name.
bool ExtractPatch(const std::string& archivePath, const std::string& gameFolder,
                  const ExtractOptions& options);

// The launcher's call: "SelkaPatch.orp" in the current folder, logged to the launcher log.
bool ExtractPatch(const ExtractOptions& options);
