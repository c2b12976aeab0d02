// Reads PKWARE ZIP archives (stored and deflated entries, ZIP64 sizes and offsets) on zlib, and
// on libdeflate for deflated entries small enough to inflate in one piece.
// The central directory is read once; entries are then extracted independently of each other,
// so several threads may extract different entries of one open archive at the same time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct ZipEntry
{
    std::string name; // as stored: '/' or '\' separated, relative unless the archive is hostile
    uint16_t versionMadeBy = 0;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localHeaderOffset = 0;
    uint32_t externalAttributes = 0;
    uint32_t centralRecordSize = 0; // 46 + name + extra field + comment

    bool isDirectory() const;
    bool isEncrypted() const { return (flags & 0x0001) != 0; }
    bool isSymbolicLink() const;
    // The Unix permission bits the archive records for the entry; 0 for other hosts.
    unsigned unixMode() const;
};

class ZipReader;

// One reader's own handle on an archive, with a window of the archive read ahead: entries lying
// side by side, and the small records between them, cost one read for many of them instead of
// a seek and a read each. It also keeps the reader's buffers and inflate state from one entry
// to the next. Not shared between threads.
class ZipSource
{
public:
    // `window` bytes are read at a time for small reads; reads of at least that size go
    // straight to the file.
    explicit ZipSource(const ZipReader& zip, size_t window = 64 * 1024);
    // A handle on any file holding entry data, such as bytes fetched from an archive on a host.
    explicit ZipSource(const std::string& path, size_t window = 64 * 1024);
    ~ZipSource();
    ZipSource(const ZipSource&) = delete;
    ZipSource& operator=(const ZipSource&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    // Copies `size` bytes from `offset` of the archive; false when the archive ends first or
    // cannot be read.
    bool read(uint64_t offset, void* data, size_t size);

private:
    friend class ZipReader;
    struct Inflater;
    struct WholeInflater;

    bool readFile(uint64_t offset, void* data, size_t size, size_t& got);

    FILE* m_file = nullptr;
    std::vector<unsigned char> m_buffer; // extract(): compressed and uncompressed blocks
    std::unique_ptr<Inflater> m_inflater;
    std::unique_ptr<WholeInflater> m_wholeInflater;
    std::vector<unsigned char> m_window;
    uint64_t m_windowOffset = 0;
    size_t m_windowSize = 0;
    uint64_t m_filePosition = UINT64_MAX; // where the next read from the file starts
};

class ZipReader
{
public:
    // Deflated entries of at most this many bytes, compressed and uncompressed, are read and
    // inflated whole (when the build has libdeflate): two buffers of this size per source at
    // most. Larger entries stream through zlib in 64 KiB blocks.
    static constexpr uint64_t kWholeEntryLimit = 2 * 1024 * 1024;
    // Whether entries up to kWholeEntryLimit take the whole-buffer path in this build.
    static bool inflatesWholeEntries();

    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // False when the file is missing or holds no readable end-of-central-directory record.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_file != nullptr; }
    const std::string& path() const { return m_path; }

    // The number of entries the archive declares; the first `entries().size()` of them have
    // readable central-directory records (a damaged record ends the list).
    uint64_t declaredEntryCount() const { return m_declaredCount; }
    const std::vector<ZipEntry>& entries() const { return m_entries; }

    // Writes the data of `entry` to `out`, checking its size and CRC-32. Safe to call from
    // several threads at once, each reading through its own `source` of this archive. False
    // with `error` set on any failure.
    bool extract(const ZipEntry& entry, ZipSource& source, FILE* out, std::string& error) const;
    // The same, the data handed to `out` block by block; `out` returning false is a write error.
    using Sink = std::function<bool(const unsigned char* data, size_t size)>;
    bool extract(const ZipEntry& entry, ZipSource& source, const Sink& out, std::string& error) const;

    // The checks and decompression of extract() for entry data alone: the `entry.compressedSize`
    // bytes at `dataOffset` of `source` are the entry's data (no local header is read), copied
    // or inflated by `entry.method` and checked against its size and CRC-32. For entry data
    // fetched from an archive without the rest of the archive.
    static bool extractData(const ZipEntry& entry, ZipSource& source, uint64_t dataOffset, const Sink& out,
                            std::string& error);

    // Where the data of `entry` starts (past its local header), checked to lie before the central
    // directory. False with `error` set when the local header is missing.
    bool entryDataOffset(const ZipEntry& entry, ZipSource& source, uint64_t& offset,
                         std::string& error) const;

    // False when the stored data of two entries (local header included) overlaps: archives whose
    // records share one block of data, which would write it over and over. `detail` names the
    // pair. Entries whose local header cannot be read are left to extract() to refuse.
    bool entriesAreDisjoint(std::string& detail) const;

private:
    static bool inflateWhole(const ZipEntry& entry, ZipSource& source, uint64_t dataOffset, const Sink& out,
                             std::string& error);
    bool readCentralDirectory(uint64_t offset, uint64_t size);

    std::string m_path;
    FILE* m_file = nullptr;
    uint64_t m_fileSize = 0;
    uint64_t m_centralOffset = 0;
    uint64_t m_declaredCount = 0;
    std::vector<ZipEntry> m_entries;
};
