// Writes patch archives: PKWARE ZIP with stored and deflated entries, names as given (the game's
// '\' separators), made-by MS-DOS so that Info-ZIP takes '\' as a folder separator. Data that
// deflate hardly shrinks is stored, which the launcher's extraction copies without inflating.
// Entries are streamed from their files; sizes and the archive stay below 4 GiB and 65,535
// entries (no ZIP64 records are written).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class ZipWriter
{
public:
    ZipWriter() = default;
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool open(const std::string& path, std::string& error);
    // Adds the content of the file `source` as entry `name`.
    bool addFile(const std::string& name, const std::string& source, std::string& error);
    // Adds `data` as entry `name`.
    bool addData(const std::string& name, const std::string& data, std::string& error);
    // Writes the central directory and closes the archive.
    bool finish(std::string& error);

    uint64_t storedEntries() const { return m_stored; }
    uint64_t deflatedEntries() const { return m_deflated; }

private:
    struct Entry
    {
        std::string name;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t offset = 0;
    };
    class Source;
    bool addEntry(const std::string& name, Source& source, std::string& error);
    bool writeLocalHeader(const Entry& entry, std::string& error);

    std::string m_path;
    FILE* m_file = nullptr;
    std::vector<Entry> m_entries;
    uint64_t m_stored = 0;
    uint64_t m_deflated = 0;
    uint16_t m_dosTime = 0;
    uint16_t m_dosDate = 0;
};
