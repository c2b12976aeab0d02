// Write-back: the placed files go to the disk while the extraction goes on, so that the flush
// the caller waits for after the last entry finds little left to do.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace extract {

// Writes the placed files back to the disk while the extraction goes on, on a thread of its
// own, each time another run of files or bytes is in place: the flush that must follow the
// last entry then finds little left to do. The extraction never waits for these; only for the
// one after the last entry.
class WriteBackAhead
{
public:
    explicit WriteBackAhead(std::string folder) : m_folder(std::move(folder)) {}
    ~WriteBackAhead();
    WriteBackAhead(const WriteBackAhead&) = delete;
    WriteBackAhead& operator=(const WriteBackAhead&) = delete;

    // Another file of `bytes` bytes is in place.
    void placed(uint64_t bytes);
    // No write-back starts afterwards; one under way goes on beside the final flush.
    void stop();

private:
    // Small enough that the final flush has little left, large enough that the write-backs,
    // each a commit of the file system's journal, stay a few per second.
    static constexpr size_t kFiles = 1024;
    static constexpr uint64_t kBytes = 32ull << 20;

    void run();

    std::string m_folder;
    size_t m_files = 0;
    uint64_t m_bytes = 0;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace extract
