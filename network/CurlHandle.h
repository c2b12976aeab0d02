// libcurl's process-wide set-up, kept while anything of ours uses the library, and the easy
// handle in an RAII holder. Every libcurl handle of the process comes from here.
#pragma once

#include <cstdint>

typedef void CURL;

namespace network {

// One user of the library: the first one initialises it, the last one cleans it up. The count
// changes under a lock, so a user starting while the last one ends never runs between the
// clean-up and a new initialisation.
class CurlLibrary
{
public:
    CurlLibrary();
    ~CurlLibrary();
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;

    // Users alive in the process; the library stays initialised while above zero.
    static int64_t users();
};

class CurlHandle
{
public:
    CurlHandle();
    ~CurlHandle();
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;

    CURL* get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    CurlLibrary m_library; // first in, last out
    CURL* m_handle = nullptr;
};

} // namespace network
