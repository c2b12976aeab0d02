// Writes patch archives: PKWARE ZIP with stored and deflated entries, names as given (the game's
// '\' separators), made-by MS-DOS so that Info-ZIP takes '\' as a folder separator. Data that
// deflate hardly shrinks is stored, which the launcher's extraction copies without inflating.
// Entries are streamed from their files. ZIP64 records appear only where a value does not fit
// the classic fields (sizes and offsets of 4 GiB and more, 65,535 entries and more), so an
// archive that needs none of them is plain ZIP 2.0.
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
        // The local header carries both sizes in a ZIP64 field. Decided before the data is
        // written, from the size the source has then, since the header's length is fixed.
        bool localZip64 = false;

        bool usesZip64() const;
        uint64_t localHeaderSize() const;
    };
    class Source;
    bool addEntry(const std::string& name, Source& source, std::string& error);
    bool writeLocalHeader(const Entry& entry, std::string& error);
    void appendCentralRecord(const Entry& entry, std::string& central) const;

    std::string m_path;
    FILE* m_file = nullptr;
    uint64_t m_end = 0; // where the next entry's local header goes
    std::vector<unsigned char> m_in;
    std::vector<unsigned char> m_out;
    std::vector<Entry> m_entries;
    uint64_t m_stored = 0;
    uint64_t m_deflated = 0;
    uint16_t m_dosTime = 0;
    uint16_t m_dosDate = 0;
};
