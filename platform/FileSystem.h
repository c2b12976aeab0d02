// Small file helpers the launcher and the helper share.
#pragma once

#include <string>

namespace platform {

bool fileExists(const std::string& path);

// Writes `data` to `path` so that a reader, or the file after a crash, sees either the old or
// the new content: a temporary file beside it, flushed to disk, then renamed over it.
bool writeFileAtomically(const std::string& path, const std::string& data);

// Replaces `target` with a copy of `source` by the same temporary-file-then-rename route.
bool copyFileAtomically(const std::string& source, const std::string& target);

} // namespace platform
