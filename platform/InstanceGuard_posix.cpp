/*
 * Holds the guard as an exclusive, non-blocking flock() on a per-user lock file. The open
 * descriptor lives in Impl, so closing it in release() or in the destructor drops the lock.
 */
#include "platform/InstanceGuard.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

// A lock file per user; flock() locks die with their process, like a named mapping does.
std::string lockPath(const std::string& name)
{
    // Every character other than a letter, digit, '-' or '.' becomes '_', so the name "a/b" gives
    // "a_b" and stays a single file name.
    std::string safe;
    for (char c : name)
        safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/" + safe + ".lock";
    // Without a runtime folder, the user id keeps different users' lock files in /tmp apart.
    return "/tmp/" + safe + "-" + std::to_string(getuid()) + ".lock";
}

} // namespace

struct InstanceGuard::Impl
{
    int fd = -1;
};

InstanceGuard::InstanceGuard() = default;

InstanceGuard::~InstanceGuard()
{
    release();
}

InstanceGuard::Result InstanceGuard::acquire(const std::string& name)
{
    // Drops any guard this object already holds, so acquiring twice never leaks a descriptor.
    release();
    const int fd = ::open(lockPath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::HeldByOther : Result::Unavailable;
    }
    m_impl = std::make_unique<Impl>();
    m_impl->fd = fd;
    return Result::Acquired;
}

void InstanceGuard::release()
{
    if (m_impl && m_impl->fd >= 0)
        ::close(m_impl->fd);
    m_impl.reset();
}

bool InstanceGuard::held() const
{
    return m_impl && m_impl->fd >= 0;
}

} // namespace platform
