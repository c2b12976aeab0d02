// Writing a file in large blocks, for data that arrives in small pieces (downloads).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// A file written in large blocks: the pieces given to write() gather in memory and reach the
// file `blockSize` bytes at a time (whole blocks of a large piece go straight through), so a
// stream of small pieces costs one system call per block. close() writes what is still
// gathered and reports whether every write succeeded; after close() the file holds exactly the
// bytes given. Destroying an open writer closes it.
class BlockWriter
{
public:
    static constexpr size_t kDefaultBlock = size_t(1) << 20;

    BlockWriter() = default;
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Creates or truncates `path`, or with `append` continues it. False when it cannot be opened.
    bool open(const std::string& path, bool append, size_t blockSize = kDefaultBlock);
    bool isOpen() const { return m_file != nullptr; }
    // False once a write has failed (a full disk); nothing more is written after that.
    bool write(const void* data, size_t size);
    bool close();

private:
    bool drain();

    std::FILE* m_file = nullptr;
    std::vector<char> m_block;
    size_t m_used = 0;
    bool m_failed = false;
};

} // namespace platform
