// Small file helpers the launcher and the helper share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

bool fileExists(const std::string& path);

// Reads a whole file into `content`. False when it cannot be opened or read, or when it changed
// size while being read.
bool readWholeFile(const std::string& path, std::string& content);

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

} // namespace platform
