// A small tmpfs mounted on a folder for the life of the object: a second file system, or a disk
// that fills up, for tests. Needs the right to mount (root); ok() says whether it worked and
// reason() why not.
#pragma once

#include <string>

class TmpfsMount
{
public:
    // Mounts a tmpfs of `sizeKiB` on `folder` (created when missing).
    TmpfsMount(const std::string& folder, unsigned sizeKiB);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool ok() const { return m_mounted; }
    const std::string& reason() const { return m_reason; }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_reason;
    bool m_mounted = false;
};
