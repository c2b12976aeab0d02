#include "platform/FileSystem.h"

namespace platform {

ReadFileResult readFile(const std::string& path, std::string& content, uint64_t maxBytes)
{
    const FileStatus status = fileStatus(path);
    if (status.kind == FileStatus::None)
        return ReadFileResult::Missing;
    if (status.kind != FileStatus::File)
        return ReadFileResult::NotAFile;
    if (status.size > maxBytes)
        return ReadFileResult::TooLarge;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return ReadFileResult::Missing;
    // Asked again of the open file: something else may lie under the name by now, and its
    // length is checked before a byte of memory is taken for it.
    const uint64_t size = openFileSize(file);
    ReadFileResult result = ReadFileResult::Read;
    std::string read;
    if (size > maxBytes)
        result = ReadFileResult::TooLarge;
    else if (!seekFile(file, 0))
        result = ReadFileResult::Missing;
    if (result == ReadFileResult::Read) {
        read.resize(static_cast<size_t>(size));
        if (!read.empty() && std::fread(read.data(), 1, read.size(), file) != read.size())
            result = std::ferror(file) ? ReadFileResult::Missing : ReadFileResult::Unsettled;
        // A file that grew while we read it would be cut short silently; treat as a failure.
        else if (std::fgetc(file) != EOF)
            result = ReadFileResult::Unsettled;
        else if (std::ferror(file))
            result = ReadFileResult::Missing;
    }
    std::fclose(file);
    if (result == ReadFileResult::Read)
        content.swap(read);
    return result;
}

bool readWholeFile(const std::string& path, std::string& content, uint64_t maxBytes)
{
    return readFile(path, content, maxBytes) == ReadFileResult::Read;
}

} // namespace platform
