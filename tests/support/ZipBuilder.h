// Builds ZIP archives byte by byte for tests, including the malformed and hostile ones no
// archiver writes on purpose: climbing names, symbolic links, encrypted flags, wrong CRC-32s,
// damaged central-directory records, ZIP64 records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ZipBuilderEntry
{
    std::string name;
    std::string data;
    bool deflate = true;
    uint16_t flags = 0;
    uint16_t versionMadeBy = 20; // MS-DOS host
    uint32_t externalAttributes = 0;
    bool wrongCrc = false;
};

class ZipBuilder
{
public:
    ZipBuilder& file(const std::string& name, const std::string& data, bool deflate = true);
    ZipBuilder& directory(const std::string& name);
    // A Unix symbolic link entry whose data is the link target.
    ZipBuilder& symlink(const std::string& name, const std::string& target);
    ZipBuilder& add(const ZipBuilderEntry& entry);

    // zip64: sizes and offsets go to ZIP64 extra fields and end records.
    // damagedRecord >= 0: that central-directory record gets a broken signature.
    std::string build(bool zip64 = false, int damagedRecord = -1) const;
    void writeTo(const std::string& path, bool zip64 = false, int damagedRecord = -1) const;

private:
    std::vector<ZipBuilderEntry> m_entries;
};
