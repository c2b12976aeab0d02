#include "platform/FileSystem.h"

namespace platform {

bool readWholeFile(const std::string& path, std::string& content)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    const uint64_t size = openFileSize(file);
    bool ok = seekFile(file, 0);
    if (ok) {
        content.resize(static_cast<size_t>(size));
        ok = content.empty() || std::fread(content.data(), 1, content.size(), file) == content.size();
        // A file that grew while we read it would be cut short silently; treat as a failure.
        ok = ok && std::fgetc(file) == EOF;
    }
    std::fclose(file);
    return ok;
}

} // namespace platform
