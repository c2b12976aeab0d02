// Small file helpers the launcher and the helper share.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

bool fileExists(const std::string& path);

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
