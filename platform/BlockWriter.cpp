#include "platform/BlockWriter.h"

#include <algorithm>

namespace platform {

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
    m_block.resize(blockSize > 0 ? blockSize : kDefaultBlock);
    m_used = 0;
    m_failed = false;
    return true;
}

bool BlockWriter::drain()
{
    if (m_used > 0 && !m_failed)
        m_failed = std::fwrite(m_block.data(), 1, m_used, m_file) != m_used;
    m_used = 0;
    return !m_failed;
}

bool BlockWriter::write(const void* data, size_t size)
{
    if (!m_file || m_failed)
        return false;
    const char* bytes = static_cast<const char*>(data);
    const size_t block = m_block.size();
    // Blocks are filled to the brim, so the file is written at whole-block offsets.
    while (size > 0) {
        if (m_used == 0 && size >= block) {
            const size_t whole = size - size % block;
            m_failed = std::fwrite(bytes, 1, whole, m_file) != whole;
            if (m_failed)
                return false;
            bytes += whole;
            size -= whole;
            continue;
        }
        const size_t taken = std::min(size, block - m_used);
        std::copy(bytes, bytes + taken, m_block.data() + m_used);
        m_used += taken;
        bytes += taken;
        size -= taken;
        if (m_used == block && !drain())
            return false;
    }
    return true;
}

bool BlockWriter::close()
{
    if (!m_file)
        return !m_failed;
    drain();
    if (std::fclose(m_file) != 0)
        m_failed = true;
    m_file = nullptr;
    m_block.clear();
    m_block.shrink_to_fit();
    return !m_failed;
}

} // namespace platform
