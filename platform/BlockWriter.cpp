#include "platform/BlockWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {

BlockWriter::BlockWriter()
    : BlockWriter([](std::function<void()> work) { return std::thread(std::move(work)); })
{
}

BlockWriter::BlockWriter(ThreadStarter startThread) : m_startThread(std::move(startThread)) {}

BlockWriter::~BlockWriter()
{
    close();
}

bool BlockWriter::open(const std::string& path, bool append, size_t blockSize)
{
    close();
    m_file = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!m_file)
        return false;
    // The block is ours: the stream itself stays unbuffered, so no second copy is made.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
    m_blockSize = blockSize > 0 ? blockSize : kDefaultBlock;
    m_block.clear();
    m_block.reserve(m_blockSize);
    m_used = 0;
    m_failed = false;
    m_failure.clear();
    m_closing = false;
    m_writesHere = false;
    return true;
}

void BlockWriter::fail(int error)
{
    if (!m_failed)
        m_failure = error != 0 ? std::strerror(error) : "write error";
    m_failed = true;
}

std::string BlockWriter::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

bool BlockWriter::handOver()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The thread starts with the first full block: a small file is written by close() alone.
    if (!m_thread.joinable() && !m_writesHere) {
        try {
            m_thread = m_startThread([this] { writeBlocks(); });
        } catch (const std::system_error&) {
            // No thread to be had (the process is at its limit): the blocks are written here,
            // on the receiving thread, which is slower but still a whole download.
            m_writesHere = true;
        }
    }
    if (m_writesHere) {
        errno = 0;
        if (!m_failed && std::fwrite(m_block.data(), 1, m_used, m_file) != m_used)
            fail(errno);
        m_used = 0;
        return !m_failed;
    }
    m_room.wait(lock, [&] { return m_failed || m_full.size() < kBlocksAhead; });
    if (m_failed)
        return false;
    m_block.resize(m_used);
    m_full.push_back(std::move(m_block));
    if (m_spare.empty()) {
        m_block = std::vector<char>();
    } else {
        m_block = std::move(m_spare.back());
        m_spare.pop_back();
    }
    m_block.resize(m_blockSize);
    m_used = 0;
    lock.unlock();
    m_wake.notify_one();
    return true;
}

void BlockWriter::writeBlocks()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_closing || !m_full.empty(); });
        if (m_full.empty())
            return; // closing, and everything is written
        std::vector<char> block = std::move(m_full.front());
        m_full.pop_front();
        const bool skip = m_failed;
        lock.unlock();
        errno = 0;
        const bool ok = skip || std::fwrite(block.data(), 1, block.size(), m_file) == block.size();
        const int error = errno;
        lock.lock();
        if (!ok)
            fail(error);
        m_spare.push_back(std::move(block));
        m_room.notify_one();
    }
}

bool BlockWriter::write(const void* data, size_t size)
{
    if (!m_file)
        return false;
    const char* bytes = static_cast<const char*>(data);
    // Called from a download's callback, which nothing may leave by an exception: a block that
    // cannot be had fails the write like a full disk.
    try {
        if (m_block.size() != m_blockSize)
            m_block.resize(m_blockSize);
        // Blocks are filled to the brim, so the file is written at whole-block offsets.
        while (size > 0) {
            const size_t taken = std::min(size, m_blockSize - m_used);
            std::copy(bytes, bytes + taken, m_block.data() + m_used);
            m_used += taken;
            bytes += taken;
            size -= taken;
            if (m_used == m_blockSize && !handOver())
                return false;
        }
    } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        fail(ENOMEM);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_failed;
}

bool BlockWriter::close()
{
    if (!m_file)
        return !m_failed;
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_closing = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    // The thread is gone: what is left is written here, after every block it wrote.
    errno = 0;
    if (m_used > 0 && !m_failed && std::fwrite(m_block.data(), 1, m_used, m_file) != m_used)
        fail(errno);
    errno = 0;
    if (std::fclose(m_file) != 0)
        fail(errno);
    m_file = nullptr;
    m_used = 0;
    m_block = std::vector<char>();
    m_full.clear();
    m_spare.clear();
    return !m_failed;
}

} // namespace platform
