#include "patch/tools/ZipWriter.h"

#include "platform/FileSystem.h"
#include "platform/LocalTime.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
// A classic 32-bit field holding this value defers to the ZIP64 record, so values from it up
// need ZIP64 as well; the same goes for 16-bit entry counts.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;
constexpr uint64_t kMax16 = 0xFFFF;
constexpr size_t kBlock = 1 << 20;
// Deflate must save at least this share (1/32) of an entry for it to be worth inflating.
constexpr uint64_t kWorthShift = 5;
// Made by and needed to extract: format 2.0, or 4.5 where ZIP64 records are used; the upper
// byte 0 is the MS-DOS host.
constexpr uint16_t kVersion = 20;
constexpr uint16_t kZip64Version = 45;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr uint64_t kLocalZip64ExtraSize = 4 + 16;
constexpr uint64_t kZip64EndRecordRest = 44; // the ZIP64 end record's size after its size field

bool needsZip64(uint64_t value)
{
    return value >= kMax32;
}

void put16(std::string& out, uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v)
{
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
}

void put64(std::string& out, uint64_t v)
{
    put32(out, static_cast<uint32_t>(v & kMax32));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// A value for a classic 32-bit field: itself, or the marker that sends readers to ZIP64.
uint32_t field32(uint64_t value)
{
    return static_cast<uint32_t>(std::min(value, kMax32));
}

bool writeAll(FILE* file, const void* data, size_t size)
{
    return std::fwrite(data, 1, size, file) == size;
}
} // namespace

// The bytes of one entry, readable from the start as often as needed.
class ZipWriter::Source
{
public:
    explicit Source(const std::string* data) : m_data(data), m_size(data->size()) {}
    // The file's size when the entry starts; the file may still change while it is read.
    explicit Source(FILE* file) : m_file(file), m_size(platform::openFileSize(file)) {}

    uint64_t sizeAtStart() const { return m_size; }
    bool rewind()
    {
        m_position = 0;
        return !m_file || platform::seekFile(m_file, 0);
    }
    // Bytes read into `buffer`, 0 at the end, -1 on a read error.
    long read(unsigned char* buffer, size_t size)
    {
        if (m_file) {
            const size_t n = std::fread(buffer, 1, size, m_file);
            return (n == 0 && std::ferror(m_file)) ? -1 : static_cast<long>(n);
        }
        const size_t n = std::min(size, m_data->size() - m_position);
        std::copy(m_data->begin() + static_cast<long>(m_position),
                  m_data->begin() + static_cast<long>(m_position + n), buffer);
        m_position += n;
        return static_cast<long>(n);
    }

private:
    const std::string* m_data = nullptr;
    FILE* m_file = nullptr;
    uint64_t m_size = 0;
    size_t m_position = 0;
};

bool ZipWriter::Entry::usesZip64() const
{
    return localZip64 || needsZip64(size) || needsZip64(compressedSize) || needsZip64(offset);
}

uint64_t ZipWriter::Entry::localHeaderSize() const
{
    return kLocalHeaderSize + name.size() + (localZip64 ? kLocalZip64ExtraSize : 0);
}

ZipWriter::~ZipWriter()
{
    if (m_file)
        std::fclose(m_file);
}

bool ZipWriter::open(const std::string& path, std::string& error)
{
    m_path = path;
    m_file = std::fopen(path.c_str(), "wb+");
    if (!m_file) {
        error = "cannot create " + path;
        return false;
    }
    m_end = 0;
    std::setvbuf(m_file, nullptr, _IOFBF, kBlock);
    m_in.resize(kBlock);
    m_out.resize(kBlock + 1024);
    const std::time_t now = std::time(nullptr);
    const std::tm local = platform::localTime(now);
    m_dosTime = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    m_dosDate =
        static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    return true;
}

bool ZipWriter::addFile(const std::string& name, const std::string& source, std::string& error)
{
    FILE* file = std::fopen(source.c_str(), "rb");
    if (!file) {
        error = "cannot read " + source;
        return false;
    }
    Source input(file);
    const bool ok = addEntry(name, input, error);
    std::fclose(file);
    return ok;
}

bool ZipWriter::addData(const std::string& name, const std::string& data, std::string& error)
{
    Source input(&data);
    return addEntry(name, input, error);
}

bool ZipWriter::writeLocalHeader(const Entry& entry, std::string& error)
{
    std::string header;
    put32(header, 0x04034b50);
    put16(header, entry.usesZip64() ? kZip64Version : kVersion);
    put16(header, 0);
    put16(header, entry.method);
    put16(header, m_dosTime);
    put16(header, m_dosDate);
    put32(header, entry.crc);
    if (entry.localZip64) {
        // Here the ZIP64 field holds both sizes, whichever of them is large.
        put32(header, static_cast<uint32_t>(kMax32));
        put32(header, static_cast<uint32_t>(kMax32));
    } else {
        put32(header, static_cast<uint32_t>(entry.compressedSize));
        put32(header, static_cast<uint32_t>(entry.size));
    }
    put16(header, static_cast<uint16_t>(entry.name.size()));
    put16(header, static_cast<uint16_t>(entry.localZip64 ? kLocalZip64ExtraSize : 0));
    header += entry.name;
    if (entry.localZip64) {
        put16(header, kZip64ExtraId);
        put16(header, 16);
        put64(header, entry.size);
        put64(header, entry.compressedSize);
    }
    if (!platform::seekFile(m_file, entry.offset) || !writeAll(m_file, header.data(), header.size())) {
        error = "cannot write " + m_path;
        return false;
    }
    return true;
}

bool ZipWriter::addEntry(const std::string& name, Source& source, std::string& error)
{
    if (!m_file) {
        error = "archive not open";
        return false;
    }
    if (name.empty() || name.size() > kMax16) {
        error = "entry name empty or longer than the archive format allows: " + name.substr(0, 260);
        return false;
    }
    Entry entry;
    entry.name = name;
    entry.offset = m_end;
    entry.localZip64 = needsZip64(source.sizeAtStart());
    const uint64_t dataStart = entry.offset + entry.localHeaderSize();
    std::vector<unsigned char>& in = m_in;
    std::vector<unsigned char>& out = m_out;

    // First try deflate over the whole entry; the CRC and size come with it.
    entry.method = Z_DEFLATED;
    if (!writeLocalHeader(entry, error))
        return false;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "deflate failed";
        return false;
    }
    uLong crc = crc32(0L, Z_NULL, 0);
    bool ok = source.rewind();
    bool worth = true;
    for (int flush = Z_NO_FLUSH; ok && flush != Z_FINISH;) {
        const long n = source.read(in.data(), in.size());
        if (n < 0) {
            ok = false;
            break;
        }
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        crc = crc32(crc, in.data(), static_cast<uInt>(n));
        entry.size += static_cast<uint64_t>(n);
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            const size_t produced = out.size() - z.avail_out;
            entry.compressedSize += produced;
            ok = ok && writeAll(m_file, out.data(), produced);
        } while (ok && z.avail_out == 0);
        // Incompressible data shows early: stop deflating once it has clearly not paid off.
        if (entry.size >= (4u << 20) && entry.compressedSize + (entry.size >> kWorthShift) >= entry.size) {
            worth = false;
            break;
        }
    }
    deflateEnd(&z);
    if (!ok) {
        error = "cannot read or write while adding " + name;
        return false;
    }
    if (worth && entry.compressedSize + (entry.size >> kWorthShift) >= entry.size)
        worth = false;

    if (!worth) {
        entry.method = 0;
        entry.size = 0;
        crc = crc32(0L, Z_NULL, 0);
        ok = source.rewind() && platform::seekFile(m_file, dataStart);
        for (long n = 0; ok && (n = source.read(in.data(), in.size())) != 0;) {
            ok = n > 0 && writeAll(m_file, in.data(), static_cast<size_t>(n));
            if (ok) {
                crc = crc32(crc, in.data(), static_cast<uInt>(n));
                entry.size += static_cast<uint64_t>(n);
            }
        }
        if (!ok) {
            error = "cannot read or write while adding " + name;
            return false;
        }
        entry.compressedSize = entry.size;
        ++m_stored;
    } else {
        ++m_deflated;
    }
    entry.crc = static_cast<uint32_t>(crc);
    if (!entry.localZip64 && (needsZip64(entry.size) || needsZip64(entry.compressedSize))) {
        // The header written before the data has no room for the large sizes.
        error = "the file grew past 4 GiB while it was read: " + name;
        return false;
    }
    // A stored entry may end before the deflated attempt did; what lies beyond it is written
    // over by the next entry or cut when the archive is finished.
    if (!writeLocalHeader(entry, error))
        return false;
    m_end = dataStart + entry.compressedSize;
    m_entries.push_back(entry);
    return true;
}

void ZipWriter::appendCentralRecord(const Entry& entry, std::string& central) const
{
    // Only the values that do not fit go to the ZIP64 field, in this order.
    std::string zip64;
    for (const uint64_t value : {entry.size, entry.compressedSize, entry.offset}) {
        if (needsZip64(value))
            put64(zip64, value);
    }
    const uint16_t version = entry.usesZip64() ? kZip64Version : kVersion;
    put32(central, 0x02014b50);
    put16(central, version);
    put16(central, version);
    put16(central, 0);
    put16(central, entry.method);
    put16(central, m_dosTime);
    put16(central, m_dosDate);
    put32(central, entry.crc);
    put32(central, field32(entry.compressedSize));
    put32(central, field32(entry.size));
    put16(central, static_cast<uint16_t>(entry.name.size()));
    put16(central, static_cast<uint16_t>(zip64.empty() ? 0 : 4 + zip64.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0x20); // archive attribute, as MS-DOS archivers write it
    put32(central, field32(entry.offset));
    central += entry.name;
    if (!zip64.empty()) {
        put16(central, kZip64ExtraId);
        put16(central, static_cast<uint16_t>(zip64.size()));
        central += zip64;
    }
}

bool ZipWriter::finish(std::string& error)
{
    if (!m_file) {
        error = "archive not open";
        return false;
    }
    const uint64_t centralOffset = m_end;
    std::string central;
    for (const Entry& entry : m_entries)
        appendCentralRecord(entry, central);
    const uint64_t centralSize = central.size();
    const uint64_t count = m_entries.size();
    if (count >= kMax16 || needsZip64(centralSize) || needsZip64(centralOffset)) {
        const uint64_t zip64EndOffset = centralOffset + centralSize;
        put32(central, 0x06064b50);
        put64(central, kZip64EndRecordRest);
        put16(central, kZip64Version);
        put16(central, kZip64Version);
        put32(central, 0);
        put32(central, 0);
        put64(central, count);
        put64(central, count);
        put64(central, centralSize);
        put64(central, centralOffset);
        // The locator: one disk, holding the ZIP64 end record at this offset.
        put32(central, 0x07064b50);
        put32(central, 0);
        put64(central, zip64EndOffset);
        put32(central, 1);
    }
    const uint16_t count16 = static_cast<uint16_t>(std::min(count, kMax16));
    put32(central, 0x06054b50);
    put16(central, 0);
    put16(central, 0);
    put16(central, count16);
    put16(central, count16);
    put32(central, field32(centralSize));
    put32(central, field32(centralOffset));
    put16(central, 0);
    // Cut what a last stored entry's deflated attempt may have left beyond the end.
    const bool ok = platform::seekFile(m_file, centralOffset) &&
                    writeAll(m_file, central.data(), central.size()) && std::fflush(m_file) == 0;
    std::error_code ec;
    if (ok)
        fs::resize_file(m_path, static_cast<uintmax_t>(centralOffset + central.size()), ec);
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok || ec || !closed) {
        error = "cannot write " + m_path;
        return false;
    }
    return true;
}
