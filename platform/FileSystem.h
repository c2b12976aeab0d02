// Small file helpers the launcher and the helper share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

bool fileExists(const std::string& path);

// What is found under a path, told by one query of the file system (links followed).
struct FileStatus
{
    enum Kind
    {
        None,  // nothing there (or it cannot be reached)
        File,  // a regular file
        Other, // a folder or another kind of entry
    } kind = None;
    uint64_t size = 0;    // of a regular file
    int64_t modified = 0; // the file system's own clock: equal values mean an unchanged time
};
FileStatus fileStatus(const std::string& path);

// Why readFile gave no content.
enum class ReadFileResult
{
    Read,
    Missing,   // nothing there, or it cannot be opened or read
    NotAFile,  // a folder, a device or another entry that is not a regular file
    TooLarge,  // a regular file over the size asked for
    Unsettled, // it changed size while being read
};

// The most readWholeFile reads unless told otherwise: settings, markers, certificate bundles.
constexpr uint64_t kReadFileMaxBytes = uint64_t(64) << 20;

// Reads the whole regular file `path`, of at most `maxBytes`, into `content` (untouched on
// failure). The size is never taken from anything but a regular file: a folder's "size" is no
// length to allocate.
ReadFileResult readFile(const std::string& path, std::string& content, uint64_t maxBytes);

// readFile, true when it read the file.
bool readWholeFile(const std::string& path, std::string& content, uint64_t maxBytes = kReadFileMaxBytes);

// Patch archives carry no POSIX permissions, so a delivered program may lack the execute bits a
// POSIX host needs to start it: a regular file without the owner's one gets one for each read
// bit. Windows needs nothing.
void makeRunnable(const std::string& path);

// Moves an open file to byte `offset` from its start; offsets beyond 2 GiB work everywhere.
bool seekFile(std::FILE* file, uint64_t offset);
// Size of an open file in bytes (its position is left at the end); 0 when it cannot be told.
uint64_t openFileSize(std::FILE* file);

// Writes `data` to `path` so that a reader, or the file after a crash, sees either the old or
// the new content: a temporary file beside it, flushed to disk, then renamed over it.
bool writeFileAtomically(const std::string& path, const std::string& data);

// Replaces `target` with a copy of `source` by the same temporary-file-then-rename route.
bool copyFileAtomically(const std::string& source, const std::string& target);

// The same route for a file written piece by piece through a stream: the stream writes
// temporaryNameFor(path) (beside `path`, unique to this process); commitTemporaryStream then
// flushes it to disk, closes it (always) and renames it over `path`. On failure the temporary
// file is removed and `path` keeps its old content.
std::string temporaryNameFor(const std::string& path);
bool commitTemporaryStream(std::FILE* stream, const std::string& temporary, const std::string& path);

// The disk a file or folder lies on: a name for it (equal for two paths on the same disk) and
// the bytes still free for us there.
struct DiskSpace
{
    std::string volume;
    unsigned long long freeBytes = 0;
};
bool diskSpace(const std::string& path, DiskSpace& out);

// Names this very file or folder on this machine (device and file number). A folder made
// elsewhere from the same description, or a copy of it, gets another text. Empty on failure.
std::string fileIdentity(const std::string& path);

// Gives `staged`, which is about to replace `target`, the permissions `target` has (with write
// permission for its owner), plus the execute bits of `executeBits` (07111 mask). No effect
// where permissions are not mode bits (Windows).
bool carryFileMode(const std::string& staged, const std::string& target, unsigned executeBits);

// Brings the data and names of the given files, just created or renamed into their folders, to
// the disk, in bulk: on POSIX one flush per file system their folders lie on, on Windows each
// file. False when any flush failed (a folder or, on Windows, a file that cannot be opened).
bool flushToDisk(const std::vector<std::string>& paths);

// A new file without a name in `folder`, open for writing, where the system and the file
// system offer such files (Linux: O_TMPFILE): its descriptor, or -1 elsewhere, and the caller
// writes a named file instead. Nobody sees it until linkUnnamedFile gives it a name, so it
// never shows up half-written, and it vanishes when it is closed, or its process dies, first.
// A plain descriptor rather than a stream: making a stream of it costs a call into the system
// for every file, and streams are opened and closed under one lock for the whole process.
int createUnnamedFile(const std::string& folder);

// Appends `size` bytes to the unnamed file `file`. False on a write error (errno tells which).
bool writeUnnamedFile(int file, const void* data, size_t size);

// Gives the unnamed file `file` (from createUnnamedFile) the name `path`, on the file system of
// its folder. False, the file still open and unnamed, when something has that name already or
// `path` lies on another file system. The caller still closes `file`.
bool linkUnnamedFile(int file, const std::string& path);

// A folder held open for naming unnamed files in it (linkUnnamedFileAt) without walking its
// path for each of them: its descriptor, or -1 where unnamed files do not exist.
int openFolder(const std::string& path);
void closeFolder(int folder);

// linkUnnamedFile for the name `name` (one component) in the folder `folder` (from openFolder).
bool linkUnnamedFileAt(int file, int folder, const std::string& name);

// Closes a file from createUnnamedFile; one never given a name vanishes.
void closeUnnamedFile(int file);

// Writes what is waiting in memory for the file system `folder` lies on to the disk and waits
// for it (POSIX: syncfs). For starting the write-back of a long run of new files early, on a
// thread of its own, so that the flush that must follow the last of them finds little left to
// do. False when the file system cannot be flushed as a whole (Windows flushes file by file).
bool flushFileSystem(const std::string& folder);

} // namespace platform
