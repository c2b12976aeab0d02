/*
 * Asks a background thread to flush the game folder's file system after every kFiles placed files
 * or kBytes placed bytes, whichever comes first. The thread starts with the first request and ends
 * on stop or when a flush fails.
 */
#include "patch/extract/WriteBack.h"

#include "platform/FileSystem.h"

namespace extract {

WriteBackAhead::~WriteBackAhead()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteBackAhead::placed(uint64_t bytes)
{
    ++m_files;
    m_bytes += bytes;
    if (m_files < kFiles && m_bytes < kBytes)
        return;
    // The counters restart, so the next request comes only after another full batch.
    m_files = 0;
    m_bytes = 0;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_wanted = true;
    }
    m_wake.notify_one();
}

void WriteBackAhead::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
}

void WriteBackAhead::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_wanted || m_stopping; });
            // A stop wins over a pending request.
            if (m_stopping)
                return;
            m_wanted = false;
        }
        // Where file systems are not flushed as a whole, the files wait for the end.
        if (!platform::flushFileSystem(m_folder))
            return;
    }
}

} // namespace extract
