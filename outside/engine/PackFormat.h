// The stand-in engine's pack file ("*.pak"): reading, and the pieces the writer and the tools
// share. Layout and rules: docs/engine-standin.md.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace grallic_pack {

constexpr char kMagic[4] = {'G', 'P', 'A', 'K'};
constexpr std::uint32_t kFormatVersion = 1;
constexpr std::size_t kHeaderSize = 40;

enum class Method : std::uint8_t
{
    Stored = 0,
    Deflated = 1, // one zlib stream (RFC 1950)
};

struct Entry
{
    std::string name; // the file's name, as it was added
    Method method = Method::Stored;
    std::uint64_t offset = 0;     // of the stored bytes, from the start of the file
    std::uint64_t storedSize = 0; // bytes in the pack
    std::uint64_t size = 0;       // bytes of the original file
    std::uint32_t crc = 0;        // CRC-32 of the original bytes
};

// Entry names compare the way the game folder's names do on Windows: ASCII case ignored.
bool sameName(const std::string& a, const std::string& b);

std::string encodeHeader(std::uint32_t entryCount, std::uint64_t indexOffset, std::uint64_t indexSize,
                         std::uint32_t indexCrc);
std::string encodeIndex(const std::vector<Entry>& entries);
std::uint32_t crc32Of(const void* data, std::size_t size, std::uint32_t crc = 0);

// Deflates `data` at `level` (1-9) into `out`; false when that would not make it smaller, in
// which case the entry is stored. Data that looks incompressible from its first 16 KiB is not
// deflated as a whole.
bool deflateEntry(const std::string& data, int level, std::string& out);

class Reader
{
public:
    Reader() = default;
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens a host path and checks header, index and every entry's bounds.
    bool open(const std::string& path);
    void close();
    const std::string& error() const { return m_error; }
    const std::vector<Entry>& entries() const { return m_entries; }
    // The entry named `name` (ASCII case ignored), or null.
    const Entry* find(const std::string& name) const;

    // The entry's bytes as stored in the pack (for copying into a new pack unchanged).
    bool readStored(const Entry& entry, std::string& out);
    // The entry's original bytes, inflated and checked against its CRC.
    bool readContent(const Entry& entry, std::string& out);
    // The same in pieces of at most 64 KiB handed to `sink` (false from it stops the read), so
    // memory stays small whatever size the index declares; a declared size the data does not
    // have is an error.
    bool readContent(const Entry& entry, const std::function<bool(const char* data, std::size_t size)>& sink);

private:
    bool fail(const std::string& message);

    std::FILE* m_file = nullptr;
    std::uint64_t m_fileSize = 0;
    std::vector<Entry> m_entries;
    std::string m_error;
};

} // namespace grallic_pack
