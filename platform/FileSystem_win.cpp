/*
 * Implements the shared file helpers with Win32 calls. Atomic writes follow the
 * temporary-then-rename route: createTemp opens a temporary that no one else can open, writeAll
 * fills it in pieces, and commit flushes it, closes it and moves it over the target with replace
 * and write-through, deleting the temporary on failure. Permissions, unnamed files and
 * whole-volume flushes have no counterpart here. Those functions return -1, false, true or
 * nothing, so callers write named files and flushToDisk flushes file by file.
 */
#include "platform/FileSystem.h"

#include <io.h>
#include <vector>
#include <windows.h>

namespace platform {

bool fileExists(const std::string& path)
{
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileStatus fileStatus(const std::string& path)
{
    FileStatus status;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return status;
    // Only the directory and device attributes make an entry Other; every other entry counts as a
    // file.
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        status.kind = FileStatus::Other;
        return status;
    }
    status.kind = FileStatus::File;
    // Joins the two 32-bit halves: high 1 and low 0 give 4294967296.
    status.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // The FILETIME count of 100-nanosecond ticks, as one number compared only for equality.
    status.modified =
        static_cast<int64_t>((static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime);
    return status;
}

namespace {

bool writeAll(HANDLE file, const char* data, size_t size)
{
    while (size > 0) {
        // WriteFile takes a DWORD count, so data goes in pieces of at most 1 MiB (0x100000). A
        // write of zero bytes counts as failure, which keeps the loop from running forever.
        const DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written == 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

HANDLE createTemp(const std::string& tmp)
{
    // A share mode of 0 keeps other handles off the temporary while it is written, and
    // CREATE_ALWAYS empties any leftover from before.
    return ::CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
}

// Flushes and closes the finished temporary file, then gives it the name `path`. The rename
// is the only step that touches `path`, so a crash leaves the old or the new content.
bool commit(HANDLE file, bool ok, const std::string& tmp, const std::string& path)
{
    // `ok` is checked first, so a failed write skips the flush while the handle is still closed
    // and the temporary deleted.
    ok = ok && ::FlushFileBuffers(file);
    ok = ::CloseHandle(file) && ok;
    if (ok && ::MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileA(tmp.c_str());
    return false;
}

} // namespace

std::string temporaryNameFor(const std::string& path)
{
    // The process id makes the name differ between processes writing the same target.
    return path + ".tmp-" + std::to_string(::GetCurrentProcessId());
}

bool commitTemporaryStream(std::FILE* stream, const std::string& temporary, const std::string& path)
{
    bool ok = std::fflush(stream) == 0;
    // FlushFileBuffers needs the Win32 handle behind the CRT descriptor; fflush has already handed
    // the stream's buffer to it.
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    ok = ok && handle != INVALID_HANDLE_VALUE && ::FlushFileBuffers(handle);
    ok = std::fclose(stream) == 0 && ok;
    // Unlike rename() on POSIX, Windows renames over an existing file only when asked to.
    if (ok &&
        ::MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    ::DeleteFileA(temporary.c_str());
    return false;
}

bool writeFileAtomically(const std::string& path, const std::string& data)
{
    const std::string tmp = temporaryNameFor(path);
    HANDLE file = createTemp(tmp);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The write's result goes to commit, so the handle is closed and the temporary deleted even
    // when the write failed.
    return commit(file, writeAll(file, data.data(), data.size()), tmp, path);
}

bool copyFileAtomically(const std::string& source, const std::string& target)
{
    // Other readers may open the source during the copy, but writers may not.
    HANDLE in = ::CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return false;
    const std::string tmp = temporaryNameFor(target);
    HANDLE out = createTemp(tmp);
    if (out == INVALID_HANDLE_VALUE) {
        ::CloseHandle(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            ok = false;
            break;
        }
        // A successful ReadFile of zero bytes marks the end of the file.
        if (n == 0)
            break;
        if (!writeAll(out, buffer.data(), n)) {
            ok = false;
            break;
        }
    }
    ::CloseHandle(in);
    // No mode is carried here, and commit cleans up after a failed copy as well.
    return commit(out, ok, tmp, target);
}

// Windows has no execute bits to add.
void makeRunnable(const std::string&) {}

bool seekFile(std::FILE* file, uint64_t offset)
{
    // _fseeki64 takes a 64-bit offset where fseek takes a long.
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

uint64_t openFileSize(std::FILE* file)
{
    if (_fseeki64(file, 0, SEEK_END) != 0)
        return 0;
    const __int64 size = _ftelli64(file);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

bool diskSpace(const std::string& path, DiskSpace& out)
{
    char volume[MAX_PATH + 1] = {};
    ULARGE_INTEGER available;
    // GetVolumePathNameA yields the mount root, such as "C:\", which names the volume and is also
    // queried for free space. `available` is what the calling user may still use.
    if (!::GetVolumePathNameA(path.c_str(), volume, sizeof volume) ||
        !::GetDiskFreeSpaceExA(volume, &available, nullptr, nullptr))
        return false;
    out.volume = volume;
    out.freeBytes = available.QuadPart;
    return true;
}

std::string fileIdentity(const std::string& path)
{
    // Folders open only with backup semantics; no access right is needed for the numbers.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::string();
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
    ::CloseHandle(handle);
    if (!ok)
        return std::string();
    // The two halves of the file index, together with the volume serial number, name the file.
    const unsigned long long index =
        (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index);
}

// True because there are no mode bits to carry.
bool carryFileMode(const std::string&, const std::string&, unsigned)
{
    return true;
}

bool flushToDisk(const std::vector<std::string>& paths)
{
    bool ok = true;
    for (const std::string& path : paths) {
        // FlushFileBuffers needs a handle with write access. OPEN_EXISTING makes a missing file a
        // failure rather than creating it.
        const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ok = false;
            continue;
        }
        ok = ::FlushFileBuffers(file) != 0 && ok;
        ::CloseHandle(file);
    }
    return ok;
}

int createUnnamedFile(const std::string&)
{
    // Files without a name do not exist here: the caller writes a named file.
    return -1;
}

// createUnnamedFile never gives a descriptor here, so the unnamed-file and folder calls below only
// report failure or do nothing.
bool writeUnnamedFile(int, const void*, size_t)
{
    return false;
}

bool linkUnnamedFile(int, const std::string&)
{
    return false;
}

int openFolder(const std::string&)
{
    return -1;
}

void closeFolder(int) {}

bool linkUnnamedFileAt(int, int, const std::string&)
{
    return false;
}

void closeUnnamedFile(int) {}

bool flushFileSystem(const std::string&)
{
    // Flushing a whole volume needs administrator rights here; flushToDisk flushes each file.
    return false;
}

} // namespace platform
