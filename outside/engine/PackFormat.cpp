/*
 * Encodes and decodes the pack format: the header and index writers that writePack uses, a deflate
 * helper that gives up on data it cannot shrink, and Reader, which validates a whole pack on open
 * and then hands out an entry's stored or inflated bytes. Every multi-byte number is
 * little-endian, written by the put helpers and read back by getLE. Reader::open must succeed
 * before find, readStored or readContent are of use; any failure in open closes the file, empties
 * the entry list and leaves the reason in m_error.
 */
#include "outside/engine/PackFormat.h"

#include "platform/FileSystem.h"
#include "platform/GamePath.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <zlib.h>

namespace grallic_pack {

namespace {

// Low byte first: put16(out, 0x1234) appends 0x34 then 0x12.
void put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void put64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Builds the value from the highest byte down: bytes {0x34, 0x12} with bytes = 2 give 0x1234.
std::uint64_t getLE(const unsigned char* p, int bytes)
{
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The fixed part of an index entry after the name: length 2, method 1, reserved 1, offset, stored
// size and size 8 each, CRC 4, which makes 32 bytes.
constexpr std::size_t kIndexEntryFixed = 2 + 1 + 1 + 8 + 8 + 8 + 4;
constexpr std::size_t kSampleBytes = 16 * 1024;

bool seekTo(std::FILE* file, std::uint64_t offset)
{
    return platform::seekFile(file, offset);
}

bool readExact(std::FILE* file, void* data, std::size_t size)
{
    // A zero-size read succeeds without touching the file, so an empty index or entry passes.
    return size == 0 || std::fread(data, 1, size, file) == size;
}

} // namespace

bool sameName(const std::string& a, const std::string& b)
{
    return platform::equalsIgnoringCase(a, b);
}

// The crc argument lets calls chain: crc32Of(b, nb, crc32Of(a, na)) is the CRC of a followed by b,
// which readContent uses chunk by chunk.
std::uint32_t crc32Of(const void* data, std::size_t size, std::uint32_t crc)
{
    const auto* bytes = static_cast<const Bytef*>(data);
    uLong value = crc;
    // zlib takes lengths as uInt; feed very large buffers in pieces.
    while (size > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
        value = ::crc32(value, bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return static_cast<std::uint32_t>(value);
}

// Offsets: magic 0, version 4, count 8, zero 12, index offset 16, index size 24, index CRC 32,
// then the CRC of those 36 bytes at 36, which makes kHeaderSize, 40.
std::string encodeHeader(std::uint32_t entryCount, std::uint64_t indexOffset, std::uint64_t indexSize,
                         std::uint32_t indexCrc)
{
    std::string out(kMagic, sizeof kMagic);
    put32(out, kFormatVersion);
    put32(out, entryCount);
    put32(out, 0);
    put64(out, indexOffset);
    put64(out, indexSize);
    put32(out, indexCrc);
    put32(out, crc32Of(out.data(), out.size()));
    return out;
}

std::string encodeIndex(const std::vector<Entry>& entries)
{
    std::string out;
    for (const Entry& e : entries) {
        // A 2-byte length prefix, then the name bytes without a terminator.
        put16(out, static_cast<std::uint16_t>(e.name.size()));
        out += e.name;
        // The method byte and a zero byte fill the two single-byte fields counted in
        // kIndexEntryFixed.
        out += static_cast<char>(e.method);
        out += '\0';
        put64(out, e.offset);
        put64(out, e.storedSize);
        put64(out, e.size);
        put32(out, e.crc);
    }
    return out;
}

bool deflateEntry(const std::string& data, int level, std::string& out)
{
    if (data.empty() || level <= 0)
        return false;
    const auto* src = reinterpret_cast<const Bytef*>(data.data());
    // Only data of at least 32 KiB is sampled: if its first 16 KiB compress to more than 15892
    // bytes (97 percent), the whole file is stored without trying.
    if (data.size() >= 2 * kSampleBytes) {
        std::string sample(compressBound(kSampleBytes), '\0');
        uLongf sampleSize = sample.size();
        if (compress2(reinterpret_cast<Bytef*>(sample.data()), &sampleSize, src, kSampleBytes, level) !=
                Z_OK ||
            sampleSize > kSampleBytes * 97 / 100)
            return false;
    }
    out.resize(compressBound(data.size()));
    uLongf outSize = out.size();
    // The result must be strictly smaller; equal size means the entry is stored.
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &outSize, src, data.size(), level) != Z_OK ||
        outSize >= data.size())
        return false;
    out.resize(outSize);
    return true;
}

Reader::~Reader()
{
    close();
}

// Safe to call repeatedly; clearing the entries keeps them from outliving the file they came from.
void Reader::close()
{
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_entries.clear();
}

bool Reader::fail(const std::string& message)
{
    m_error = message;
    close();
    return false;
}

bool Reader::open(const std::string& path)
{
    close();
    m_error.clear();
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return fail("cannot open " + path);
    m_fileSize = platform::openFileSize(m_file);

    unsigned char header[kHeaderSize];
    if (!seekTo(m_file, 0) || !readExact(m_file, header, sizeof header))
        return fail("too short for a pack header");
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return fail("not a pack file");
    // The header CRC is checked before the version, so a damaged header is reported as damaged
    // rather than as another version.
    if (getLE(header + 36, 4) != crc32Of(header, 36))
        return fail("damaged header");
    if (getLE(header + 4, 4) != kFormatVersion)
        return fail("unsupported pack version");
    const std::uint64_t count = getLE(header + 8, 4);
    const std::uint64_t indexOffset = getLE(header + 16, 8);
    const std::uint64_t indexSize = getLE(header + 24, 8);
    // indexOffset is checked against the file size first, so fileSize - indexOffset cannot wrap
    // and no sum can overflow.
    if (indexOffset < kHeaderSize || indexOffset > m_fileSize || indexSize > m_fileSize - indexOffset)
        return fail("index outside the file");

    std::string index(indexSize, '\0');
    if (!seekTo(m_file, indexOffset) || !readExact(m_file, index.data(), index.size()))
        return fail("cannot read the index");
    if (crc32Of(index.data(), index.size()) != getLE(header + 32, 4))
        return fail("damaged index");

    const auto* p = reinterpret_cast<const unsigned char*>(index.data());
    std::size_t pos = 0;
    // The header's count drives the loop; each step checks the bytes left before reading. Example:
    // a 7-byte name needs 2 + 32 + 7 = 41 bytes left.
    for (std::uint64_t i = 0; i < count; ++i) {
        if (index.size() - pos < 2)
            return fail("truncated index");
        const std::size_t nameLength = getLE(p + pos, 2);
        if (index.size() - pos < kIndexEntryFixed + nameLength)
            return fail("truncated index");
        Entry e;
        e.name.assign(index.data() + pos + 2, nameLength);
        const unsigned char* f = p + pos + 2 + nameLength;
        // Only methods 0 and 1 pass; the reserved byte at f[1] is not checked.
        if (f[0] > static_cast<unsigned char>(Method::Deflated))
            return fail("unknown storage method in entry " + e.name);
        e.method = static_cast<Method>(f[0]);
        e.offset = getLE(f + 2, 8);
        e.storedSize = getLE(f + 10, 8);
        e.size = getLE(f + 18, 8);
        e.crc = static_cast<std::uint32_t>(getLE(f + 26, 4));
        // Each entry's data must lie between the header and the index, again tested by subtraction
        // so nothing overflows.
        if (e.offset < kHeaderSize || e.offset > indexOffset || e.storedSize > indexOffset - e.offset)
            return fail("entry " + e.name + " lies outside the data area");
        if (e.method == Method::Stored && e.storedSize != e.size)
            return fail("entry " + e.name + " has inconsistent sizes");
        // Deflate cannot shrink data by more than 1032:1; a larger declared size is a lie that
        // would have the reader allocate it before inflating.
        if (e.method == Method::Deflated && e.size / 1032 > e.storedSize)
            return fail("entry " + e.name + " has inconsistent sizes");
        m_entries.push_back(std::move(e));
        pos += kIndexEntryFixed + nameLength;
    }
    // Bytes left over after count entries also reject the pack.
    if (pos != index.size())
        return fail("index longer than its entries");
    return true;
}

// A linear scan; the first entry whose name matches, ignoring case, wins.
const Entry* Reader::find(const std::string& name) const
{
    for (const Entry& e : m_entries) {
        if (sameName(e.name, name))
            return &e;
    }
    return nullptr;
}

// Raw bytes with no CRC check, for copying an entry unchanged into a new pack.
bool Reader::readStored(const Entry& entry, std::string& out)
{
    if (!m_file)
        return false;
    out.resize(entry.storedSize);
    if (!seekTo(m_file, entry.offset) || !readExact(m_file, out.data(), out.size())) {
        m_error = "cannot read entry " + entry.name;
        return false;
    }
    return true;
}

bool Reader::readContent(const Entry& entry, std::string& out)
{
    out.clear();
    return readContent(entry, [&out](const char* data, std::size_t size) {
        out.append(data, size);
        return true;
    });
}

bool Reader::readContent(const Entry& entry, const std::function<bool(const char*, std::size_t)>& sink)
{
    constexpr std::size_t kChunk = 64 * 1024;
    if (!m_file || !seekTo(m_file, entry.offset)) {
        m_error = "cannot read entry " + entry.name;
        return false;
    }
    // Fixed 64 KiB buffers, whatever size the index declares.
    std::vector<unsigned char> in(kChunk);
    std::vector<unsigned char> out(kChunk);
    std::uint64_t remaining = entry.storedSize;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    std::string error;
    // More data than the index declares is an error as soon as it shows.
    auto emit = [&](const unsigned char* data, std::size_t size) {
        produced += size;
        if (produced > entry.size) {
            error = "cannot inflate entry " + entry.name;
            return false;
        }
        // The running CRC covers every produced byte, including chunks past which the sink stops.
        crc = crc32Of(data, size, crc);
        if (size > 0 && !sink(reinterpret_cast<const char*>(data), size)) {
            error = "cannot write entry " + entry.name;
            return false;
        }
        return true;
    };
    auto readChunk = [&](std::size_t& chunk) {
        chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kChunk));
        if (!readExact(m_file, in.data(), chunk)) {
            error = "cannot read entry " + entry.name;
            return false;
        }
        remaining -= chunk;
        return true;
    };

    if (entry.method == Method::Stored) {
        std::size_t chunk = 0;
        // Ends when all stored bytes are read or readChunk or emit has set an error.
        while (remaining > 0 && error.empty()) {
            if (readChunk(chunk))
                emit(in.data(), chunk);
        }
    } else {
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK)
            error = "cannot inflate entry " + entry.name;
        int status = Z_OK;
        while (error.empty() && status != Z_STREAM_END) {
            // New input is read only once zlib has used up the previous chunk.
            if (stream.avail_in == 0 && remaining > 0) {
                std::size_t chunk = 0;
                if (!readChunk(chunk))
                    break;
                stream.next_in = in.data();
                stream.avail_in = static_cast<uInt>(chunk);
            }
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR: no progress although output room was offered, so the input is used up.
            if (status != Z_OK && status != Z_STREAM_END) {
                error = "cannot inflate entry " + entry.name;
                break;
            }
            // The return value is not needed here: a failing emit sets error, which ends the loop.
            emit(out.data(), out.size() - stream.avail_out);
        }
        inflateEnd(&stream);
    }
    // A stream that ends early or a stored entry shorter than declared shows up here as a size
    // mismatch.
    if (error.empty() && produced != entry.size)
        error = "cannot inflate entry " + entry.name;
    if (error.empty() && crc != entry.crc)
        error = "checksum mismatch in entry " + entry.name;
    if (!error.empty()) {
        m_error = error;
        return false;
    }
    return true;
}

} // namespace grallic_pack
