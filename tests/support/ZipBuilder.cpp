/*
 * Builds a ZIP archive in memory: file(), directory() and symlink() queue entries through add(),
 * and build() writes, in entry order, each local header and its data, collecting the central
 * directory alongside and appending it and the end records last. CRC-32s and sizes come from each
 * entry's data at build time.
 */
#include "tests/support/ZipBuilder.h"

#include <zlib.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {
// Writes little-endian, low byte first; put16 keeps only the low 16 bits, so put16(out, 0x12345)
// yields the bytes 0x45, 0x23.
void put16(std::string& out, uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v)
{
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

std::string rawDeflate(const std::string& data)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    // A negative window-bits value makes zlib emit raw deflate data with no zlib header or
    // checksum, the form ZIP's method 8 stores.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives an output size that one Z_FINISH call can always fill, which is why a
    // single deflate call must reach Z_STREAM_END.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
} // namespace

ZipBuilder& ZipBuilder::add(const ZipBuilderEntry& entry)
{
    m_entries.push_back(entry);
    return *this;
}

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& data, bool deflate)
{
    ZipBuilderEntry entry;
    entry.name = name;
    entry.data = data;
    entry.deflate = deflate;
    return add(entry);
}

ZipBuilder& ZipBuilder::directory(const std::string& name)
{
    ZipBuilderEntry entry;
    entry.name = name;
    entry.deflate = false;
    // 0x10 in the low byte is the MS-DOS directory attribute; the entry carries no data.
    entry.externalAttributes = 0x10;
    return add(entry);
}

ZipBuilder& ZipBuilder::symlink(const std::string& name, const std::string& target)
{
    ZipBuilderEntry entry;
    entry.name = name;
    entry.data = target;
    entry.deflate = false;
    entry.versionMadeBy = (3 << 8) | 20; // Unix host
    // The Unix mode sits in the upper 16 bits: 0120000 is the symbolic-link file type and 0777 the
    // permissions.
    entry.externalAttributes = (0120777u << 16);
    return add(entry);
}

std::string ZipBuilder::build(bool zip64, int damagedRecord) const
{
    std::string out;
    std::string central;
    // Version needed to extract: 45 when ZIP64 records are used, 20 otherwise.
    const uint16_t needed = zip64 ? 45 : 20;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const ZipBuilderEntry& e = m_entries[i];
        const std::string stored = e.deflate ? rawDeflate(e.data) : e.data;
        // The CRC is taken over the uncompressed data, before deflating; wrongCrc flips bits so it
        // no longer matches.
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        if (e.wrongCrc)
            crc ^= 0x5a5a5a5a;
        const uint64_t offset = out.size();
        const uint16_t method = e.deflate ? 8 : 0;

        std::string localExtra;
        if (zip64) {
            put16(localExtra, 0x0001);
            // Local ZIP64 extra field: header ID 1 and 16 bytes, the uncompressed then the
            // compressed size, which stand in for the 0xffffffff sizes in the header below.
            put16(localExtra, 16);
            put64(localExtra, e.data.size());
            put64(localExtra, stored.size());
        }
        put32(out, 0x04034b50);
        put16(out, needed);
        put16(out, e.flags);
        put16(out, method);
        put32(out, 0); // time and date
        put32(out, crc);
        put32(out, zip64 ? 0xffffffffu : static_cast<uint32_t>(stored.size()));
        put32(out, zip64 ? 0xffffffffu : static_cast<uint32_t>(e.data.size()));
        put16(out, static_cast<uint32_t>(e.name.size()));
        put16(out, static_cast<uint32_t>(localExtra.size()));
        out += e.name;
        out += localExtra;
        out += stored;

        std::string centralExtra;
        if (zip64) {
            put16(centralExtra, 0x0001);
            // The central copy adds the local header's offset, so it is 24 bytes long.
            put16(centralExtra, 24);
            put64(centralExtra, e.data.size());
            put64(centralExtra, stored.size());
            put64(centralExtra, offset);
        }
        // Only the chosen record's signature changes, its first written byte raised by one, so a
        // reader fails at that record; the default -1 matches no index.
        put32(central, static_cast<int>(i) == damagedRecord ? 0x02014b51u : 0x02014b50u);
        put16(central, e.versionMadeBy);
        put16(central, needed);
        put16(central, e.flags);
        put16(central, method);
        put32(central, 0);
        put32(central, crc);
        put32(central, zip64 ? 0xffffffffu : static_cast<uint32_t>(stored.size()));
        put32(central, zip64 ? 0xffffffffu : static_cast<uint32_t>(e.data.size()));
        put16(central, static_cast<uint32_t>(e.name.size()));
        put16(central, static_cast<uint32_t>(centralExtra.size()));
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, e.externalAttributes);
        put32(central, zip64 ? 0xffffffffu : static_cast<uint32_t>(offset));
        central += e.name;
        central += centralExtra;
    }
    const uint64_t centralOffset = out.size();
    out += central;
    if (zip64) {
        const uint64_t zip64EndOffset = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, m_entries.size());
        put64(out, m_entries.size());
        put64(out, central.size());
        put64(out, centralOffset);
        // The ZIP64 end locator: disk 0, the ZIP64 end record's offset, and one disk in total.
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, zip64EndOffset);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // 0xffff and 0xffffffff tell a reader to take the counts, size and offset from the ZIP64 end
    // record instead.
    put16(out, zip64 ? 0xffff : static_cast<uint32_t>(m_entries.size()));
    put16(out, zip64 ? 0xffff : static_cast<uint32_t>(m_entries.size()));
    put32(out, zip64 ? 0xffffffffu : static_cast<uint32_t>(central.size()));
    put32(out, zip64 ? 0xffffffffu : static_cast<uint32_t>(centralOffset));
    put16(out, 0);
    return out;
}

void ZipBuilder::writeTo(const std::string& path, bool zip64, int damagedRecord) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << build(zip64, damagedRecord);
}
