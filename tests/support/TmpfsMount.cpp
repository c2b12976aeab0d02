#include "tests/support/TmpfsMount.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

TmpfsMount::TmpfsMount(const std::string& folder, unsigned sizeKiB) : m_folder(folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string options = "size=" + std::to_string(sizeKiB) + "k,mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        m_mounted = true;
    else
        m_reason = std::string("cannot mount a tmpfs on ") + folder + ": " + std::strerror(errno);
}

TmpfsMount::~TmpfsMount()
{
    // Lazily: a test that failed half-way may still hold a file open below it.
    if (m_mounted)
        ::umount2(m_folder.c_str(), MNT_DETACH);
}
