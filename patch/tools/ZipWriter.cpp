#include "patch/tools/ZipWriter.h"

#include <zlib.h>

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {
constexpr uint64_t kLimit = 0xFFFFFFFFull;
constexpr size_t kBlock = 1 << 20;
// Deflate must save at least this share (1/32) of an entry for it to be worth inflating.
constexpr uint64_t kWorthShift = 5;
constexpr uint16_t kMadeBy = 20; // MS-DOS host, format 2.0
constexpr uint16_t kNeeded = 20;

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

bool writeAll(FILE* file, const void* data, size_t size)
{
    return std::fwrite(data, 1, size, file) == size;
}
} // namespace

// The bytes of one entry, readable from the start as often as needed.
class ZipWriter::Source
{
public:
    explicit Source(const std::string* data) : m_data(data) {}
    explicit Source(FILE* file) : m_file(file) {}

    bool rewind()
    {
        m_position = 0;
        return !m_file || std::fseek(m_file, 0, SEEK_SET) == 0;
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
    size_t m_position = 0;
};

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
    std::setvbuf(m_file, nullptr, _IOFBF, kBlock);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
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
    put16(header, kNeeded);
    put16(header, 0);
    put16(header, entry.method);
    put16(header, m_dosTime);
    put16(header, m_dosDate);
    put32(header, entry.crc);
    put32(header, static_cast<uint32_t>(entry.compressedSize));
    put32(header, static_cast<uint32_t>(entry.size));
    put16(header, static_cast<uint16_t>(entry.name.size()));
    put16(header, 0);
    header += entry.name;
    if (std::fseek(m_file, static_cast<long>(entry.offset), SEEK_SET) != 0 ||
        !writeAll(m_file, header.data(), header.size())) {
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
    if (name.empty() || name.size() > 0xFFFF || m_entries.size() >= 0xFFFF) {
        error = "entry name or count beyond the archive format: " + name;
        return false;
    }
    if (std::fseek(m_file, 0, SEEK_END) != 0) {
        error = "cannot write " + m_path;
        return false;
    }
    Entry entry;
    entry.name = name;
    entry.offset = static_cast<uint64_t>(std::ftell(m_file));
    const uint64_t dataStart = entry.offset + 30 + name.size();
    std::vector<unsigned char> in(kBlock);
    std::vector<unsigned char> out(kBlock + 1024);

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
        ok = source.rewind() && std::fseek(m_file, static_cast<long>(dataStart), SEEK_SET) == 0;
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
    if (entry.size > kLimit || dataStart + entry.compressedSize > kLimit) {
        error = "archives and files of 4 GiB and more are not supported: " + name;
        return false;
    }
    // A stored entry may end before the deflated attempt did: cut what lies beyond it.
    const long end = static_cast<long>(dataStart + entry.compressedSize);
    if (!writeLocalHeader(entry, error))
        return false;
    if (std::fflush(m_file) != 0) {
        error = "cannot write " + m_path;
        return false;
    }
    std::error_code ec;
    fs::resize_file(m_path, static_cast<uintmax_t>(end), ec);
    if (ec) {
        error = "cannot write " + m_path;
        return false;
    }
    m_entries.push_back(entry);
    return true;
}

bool ZipWriter::finish(std::string& error)
{
    if (!m_file) {
        error = "archive not open";
        return false;
    }
    if (std::fseek(m_file, 0, SEEK_END) != 0) {
        error = "cannot write " + m_path;
        return false;
    }
    const uint64_t centralOffset = static_cast<uint64_t>(std::ftell(m_file));
    std::string central;
    for (const Entry& entry : m_entries) {
        put32(central, 0x02014b50);
        put16(central, kMadeBy);
        put16(central, kNeeded);
        put16(central, 0);
        put16(central, entry.method);
        put16(central, m_dosTime);
        put16(central, m_dosDate);
        put32(central, entry.crc);
        put32(central, static_cast<uint32_t>(entry.compressedSize));
        put32(central, static_cast<uint32_t>(entry.size));
        put16(central, static_cast<uint16_t>(entry.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0x20); // archive attribute, as MS-DOS archivers write it
        put32(central, static_cast<uint32_t>(entry.offset));
        central += entry.name;
    }
    if (centralOffset + central.size() > kLimit) {
        error = "archives of 4 GiB and more are not supported";
        return false;
    }
    const uint32_t centralSize = static_cast<uint32_t>(central.size());
    put32(central, 0x06054b50);
    put16(central, 0);
    put16(central, 0);
    put16(central, static_cast<uint16_t>(m_entries.size()));
    put16(central, static_cast<uint16_t>(m_entries.size()));
    put32(central, centralSize);
    put32(central, static_cast<uint32_t>(centralOffset));
    put16(central, 0);
    const bool ok = writeAll(m_file, central.data(), central.size());
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok || !closed) {
        error = "cannot write " + m_path;
        return false;
    }
    return true;
}
