/*
 * Counts users of libcurl in a process-wide atomic, initialising the library for the first and
 * cleaning it up after the last, both under one mutex.
 */
#include "network/CurlHandle.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

namespace network {

namespace {
std::mutex g_libraryMutex;
std::atomic<int64_t> g_users{0};
} // namespace

CurlLibrary::CurlLibrary()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    // fetch_add returns the previous count, so only the user taking it from 0 to 1 initialises.
    if (g_users.fetch_add(1) == 0)
        curl_global_init(CURL_GLOBAL_ALL);
}

CurlLibrary::~CurlLibrary()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    // fetch_sub returns the count before it, so 1 means this was the last user.
    if (g_users.fetch_sub(1) == 1)
        curl_global_cleanup();
}

int64_t CurlLibrary::users()
{
    return g_users.load();
}

CurlHandle::CurlHandle() : m_handle(curl_easy_init()) {}

CurlHandle::~CurlHandle()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
}

} // namespace network
