/*
 * Implements the shared file helpers with POSIX calls. Whole-file writes and copies go to a
 * per-process temporary name beside the target, filled by writeAll; commit then sets the mode,
 * fsyncs, closes and renames, and unlinks the temporary on any failure. Unnamed files exist only
 * where the headers define O_TMPFILE, and linkUnnamed names them, keeping a process-wide flag for
 * whether linking by descriptor works. flushToDisk reduces the paths to their folders and the
 * folders to device numbers, so that flushFileSystem syncs each file system once.
 */
#include "platform/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

FileStatus fileStatus(const std::string& path)
{
    FileStatus status;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return status;
    if (!S_ISREG(st.st_mode)) {
        status.kind = FileStatus::Other;
        return status;
    }
    status.kind = FileStatus::File;
    status.size = static_cast<uint64_t>(st.st_size);
    // Nanoseconds since the epoch: tv_sec 2 and tv_nsec 5 give 2000000005. Only equality of these
    // values is relied on.
    status.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return status;
}

namespace {

// write may take fewer bytes than asked, so the loop goes on from where it stopped. EINTR is
// retried, while a zero or failed write returns false rather than looping forever.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives the finished temporary file `tmp` the name `path`, keeping `mode`.
bool commit(int fd, const std::string& tmp, const std::string& path, mode_t mode)
{
    // The mode is set before the rename, so the target name never appears with the temporary's
    // creation mode. Each step runs even after an earlier one failed, so the descriptor is always
    // closed.
    bool ok = ::fchmod(fd, mode) == 0;
    // fsync comes before the rename, so after a crash the new name never points at data that had
    // not reached the disk.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(tmp.c_str());
    return false;
}

// Keeps setuid, setgid and sticky bits as well (07777), so a replaced file keeps them. `fallback`
// is used when `path` cannot be stat'ed, as on a first write.
mode_t modeFor(const std::string& path, mode_t fallback)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    return fallback;
}

} // namespace

std::string temporaryNameFor(const std::string& path)
{
    return path + ".tmp-" + std::to_string(::getpid());
}

bool commitTemporaryStream(std::FILE* stream, const std::string& temporary, const std::string& path)
{
    // fflush moves stdio's buffer to the kernel and fsync moves it to the disk. fclose runs even
    // when either failed, so the stream is always released.
    bool ok = std::fflush(stream) == 0 && ::fsync(fileno(stream)) == 0;
    ok = std::fclose(stream) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporary.c_str());
    return false;
}

bool writeFileAtomically(const std::string& path, const std::string& data)
{
    const std::string tmp = temporaryNameFor(path);
    // O_TRUNC empties a temporary left behind by an earlier run that had the same process id.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    if (!writeAll(fd, data.data(), data.size())) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return false;
    }
    return commit(fd, tmp, path, modeFor(path, 0644));
}

bool copyFileAtomically(const std::string& source, const std::string& target)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const std::string tmp = temporaryNameFor(target);
    // Created with 0600, and commit later gives it the source's mode.
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Both a read error and end of file (0) leave the loop; only the error marks failure.
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // The copy takes the source's permissions, or 0755 when the source cannot be stat'ed.
    const mode_t mode = modeFor(source, 0755);
    ::close(in);
    if (!ok) {
        ::close(out);
        ::unlink(tmp.c_str());
        return false;
    }
    return commit(out, tmp, target, mode);
}

void makeRunnable(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IXUSR))
        ::chmod(path.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

bool seekFile(std::FILE* file, uint64_t offset)
{
    // fseeko takes an off_t instead of fseek's long.
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

uint64_t openFileSize(std::FILE* file)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t size = ftello(file);
    // ftello gives -1 on failure, which is reported as 0 like a failed seek.
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

bool diskSpace(const std::string& path, DiskSpace& out)
{
    struct stat st;
    struct statvfs vfs;
    if (::stat(path.c_str(), &st) != 0 || ::statvfs(path.c_str(), &vfs) != 0)
        return false;
    // The device number serves as the volume name, so two paths on one file system give the same
    // text.
    out.volume = std::to_string(static_cast<unsigned long long>(st.st_dev));
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000.
    out.freeBytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    return true;
}

std::string fileIdentity(const std::string& path)
{
    struct stat st;
    // lstat gives a symbolic link its own identity, not that of its target.
    if (::lstat(path.c_str(), &st) != 0)
        return std::string();
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

bool carryFileMode(const std::string& staged, const std::string& target, unsigned executeBits)
{
    struct stat st;
    mode_t mode = 0;
    // A missing or non-regular target leaves the staged file's own mode, and false comes back only
    // when neither can be stat'ed.
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        mode = (st.st_mode & 07777) | S_IWUSR;
    else if (::stat(staged.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    else
        return false;
    // Only the three execute bits of `executeBits` are added: 0100 adds the owner's.
    mode |= static_cast<mode_t>(executeBits & 0111);
    return ::chmod(staged.c_str(), mode) == 0;
}

bool flushToDisk(const std::vector<std::string>& paths)
{
    // A file just created or renamed into a folder lies on that folder's file system (nothing
    // can be renamed over a mount point), and the folder holds its name: one look at each
    // folder finds every file system involved.
    std::set<std::string> folders;
    std::set<dev_t> flushed;
    bool ok = true;
    for (const std::string& path : paths) {
        // "a/b" gives "a", "/b" gives "/", and "b" gives ".".
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos
                                       ? std::string(".")
                                       : (slash == 0 ? std::string("/") : path.substr(0, slash));
        // Each folder is stat'ed once, however many of the paths lie in it.
        if (!folders.insert(folder).second)
            continue;
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0) {
            ok = false;
            continue;
        }
        // A file system holding several of the folders is synced only once.
        if (flushed.insert(st.st_dev).second)
            ok = flushFileSystem(folder) && ok;
    }
    return ok;
}

int createUnnamedFile(const std::string& folder)
{
#ifdef O_TMPFILE
    // O_TMPFILE opens the folder, not a file name, and the umask reduces 0666.
    return ::open(folder.empty() ? "." : folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
#else
    (void)folder;
    return -1;
#endif
}

bool writeUnnamedFile(int file, const void* data, size_t size)
{
    return writeAll(file, static_cast<const char*>(data), size);
}

namespace {
// Names `file` `name`, relative to the folder `folder` (AT_FDCWD: the current folder).
bool linkUnnamed(int file, int folder, const char* name)
{
    if (file < 0)
        return false;
    // Linking a file by its descriptor needs CAP_DAC_READ_SEARCH; without it the kernel says
    // ENOENT, and the descriptor's entry under /proc names the same file for everyone.
    static std::atomic<bool> byDescriptor{true};
    if (byDescriptor.load(std::memory_order_relaxed)) {
        // An empty name with AT_EMPTY_PATH links the file the descriptor refers to.
        if (::linkat(file, "", folder, name, AT_EMPTY_PATH) == 0)
            return true;
        // Other errors, such as EEXIST or EXDEV, are returned at once without trying the /proc
        // route.
        if (errno != ENOENT && errno != EPERM)
            return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    // AT_SYMLINK_FOLLOW links the file that the /proc entry points to, not the entry itself.
    if (::linkat(AT_FDCWD, self.c_str(), folder, name, AT_SYMLINK_FOLLOW) != 0)
        return false;
    byDescriptor.store(false, std::memory_order_relaxed);
    return true;
}
} // namespace

bool linkUnnamedFile(int file, const std::string& path)
{
    return linkUnnamed(file, AT_FDCWD, path.c_str());
}

int openFolder(const std::string& path)
{
#if defined(O_TMPFILE) && defined(O_PATH)
    // The O_PATH descriptor only serves as linkat's folder. It also requires O_TMPFILE, so it
    // gives -1 exactly where createUnnamedFile does.
    return ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    (void)path;
    return -1;
#endif
}

void closeFolder(int folder)
{
    if (folder >= 0)
        ::close(folder);
}

bool linkUnnamedFileAt(int file, int folder, const std::string& name)
{
    // `name` must be one component: empty names and names with a slash are refused.
    if (folder < 0 || name.empty() || name.find('/') != std::string::npos)
        return false;
    return linkUnnamed(file, folder, name.c_str());
}

void closeUnnamedFile(int file)
{
    if (file >= 0)
        ::close(file);
}

bool flushFileSystem(const std::string& folder)
{
    // Any descriptor on the file system will do for syncfs.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::syncfs(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace platform
