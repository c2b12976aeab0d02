// Writing a file in large blocks, for data that arrives in small pieces (downloads).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// A file written in large blocks: the pieces given to write() gather in memory and reach the
// file `blockSize` bytes at a time, so a stream of small pieces costs one system call per block.
// The blocks are written by a thread of the writer's own, so that the thread receiving the data
// never waits for the disk (copying into the system's file cache, or the system holding back a
// writer while it flushes); at most kBlocksAhead full blocks wait for it, which bounds the
// memory, and a receiver faster than the disk then waits for a block to be written. close()
// writes what is still gathered, waits for every block and reports whether every write
// succeeded; after close() the file holds exactly the bytes given. A failed write (a full disk)
// is seen by the next write() or by close(). Destroying an open writer closes it.
class BlockWriter
{
public:
    static constexpr size_t kDefaultBlock = size_t(1) << 20;
    static constexpr size_t kBlocksAhead = 3;

    // Starts the writing thread; a starter that throws std::system_error is a process at its
    // thread limit, and the caller then writes each block itself.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    BlockWriter();
    explicit BlockWriter(ThreadStarter startThread);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Creates or truncates `path`, or with `append` continues it. False when it cannot be opened.
    bool open(const std::string& path, bool append, size_t blockSize = kDefaultBlock);
    bool isOpen() const { return m_file != nullptr; }
    // False once a write has failed (a full disk); nothing more is written after that.
    bool write(const void* data, size_t size);
    bool close();
    // Why the first failed write failed ("No space left on device"); empty while none did.
    std::string failure() const;

private:
    // Records the first failure (the C library's error number at that moment); under m_mutex
    // or with the writing thread gone.
    void fail(int error);
    // Hands the gathered block to the writing thread; false once a write has failed.
    bool handOver();
    void writeBlocks();

    ThreadStarter m_startThread;
    std::FILE* m_file = nullptr;
    size_t m_blockSize = kDefaultBlock;
    std::vector<char> m_block; // being filled by the caller
    size_t m_used = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;         // the writing thread: a block came, or the end
    std::condition_variable m_room;         // the caller: a block was written
    std::deque<std::vector<char>> m_full;   // in file order, each its exact size
    std::vector<std::vector<char>> m_spare; // written blocks, reused
    bool m_closing = false;
    bool m_failed = false;
    std::string m_failure;
    bool m_writesHere = false; // no thread could be started: the caller writes each block
    std::thread m_thread;
};

} // namespace platform
