/*
 * Reads ZIP archives. ZipReader::open finds the end record within the file's last 64 KiB plus 22
 * bytes, follows a ZIP64 locator when one lies just before it, and parses the central directory
 * into the ZipEntry values of m_entries. Extraction goes through a separate ZipSource, which has
 * its own unbuffered FILE, a read window, a scratch buffer and inflaters created on first use and
 * then reused, so one source can serve many entries in turn. extract finds the data behind the
 * local header. extractData then copies stored data or inflates deflate data, in 64 KiB steps or
 * with libdeflate in one call, and checks the declared size and the CRC-32 before reporting
 * success.
 */
#include "patch/zip/ZipReader.h"

#include "platform/FileSystem.h"

#include <zlib.h>
#if SELKA_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <cstring>

#ifndef SELKA_LIBDEFLATE
// An undefined switch becomes 0, so `#if` and inflatesWholeEntries see a number either way.
#define SELKA_LIBDEFLATE 0
#endif

namespace {
constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kMaxCommentSize = 0xffff;
// extractData takes twice this from the source's buffer: the first half for input, the second half
// for output.
constexpr size_t kBufferSize = 64 * 1024;

// The CRC-32 of ZIP (and zlib) continued over `data`: libdeflate's where the build has it, which
// is several times faster than zlib's on the same machine.
uint32_t crcOf(uint32_t crc, const unsigned char* data, size_t size)
{
#if SELKA_LIBDEFLATE
    return libdeflate_crc32(crc, data, size);
#else
    return static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
#endif
}

uint16_t le16(const unsigned char* p)
{
    // ZIP stores its fields little-endian, low byte first.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const unsigned char* p)
{
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

bool readAt(FILE* file, uint64_t offset, void* data, size_t size)
{
    // Both the seek and the full read must succeed; a short read near the end of the file counts
    // as a failure.
    return platform::seekFile(file, offset) && std::fread(data, 1, size, file) == size;
}

// Host systems of "version made by" whose attributes carry Unix file modes.
bool hasUnixModes(uint16_t versionMadeBy)
{
    // The upper byte of "version made by" names the host system.
    const unsigned host = versionMadeBy >> 8;
    return host == 3 /* Unix */ || host == 19 /* OS X */;
}
} // namespace

bool ZipEntry::isDirectory() const
{
    // A trailing slash or backslash marks a directory whatever the attributes say.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        return true;
    if (hasUnixModes(versionMadeBy))
        return ((externalAttributes >> 16) & 0170000) == 0040000;
    return (externalAttributes & 0x10) != 0; // the MS-DOS directory attribute
}

bool ZipEntry::isSymbolicLink() const
{
    return hasUnixModes(versionMadeBy) && ((externalAttributes >> 16) & 0170000) == 0120000;
}

unsigned ZipEntry::unixMode() const
{
    // 07777 keeps the permission, setuid, setgid and sticky bits; other hosts give 0.
    return hasUnixModes(versionMadeBy) ? ((externalAttributes >> 16) & 07777) : 0;
}

ZipReader::~ZipReader()
{
    close();
}

void ZipReader::close()
{
    if (m_file)
        std::fclose(m_file);
    // Every member is reset, so open can start fresh and the destructor's close after an explicit
    // close does nothing more.
    m_file = nullptr;
    m_entries.clear();
    m_declaredCount = 0;
    m_fileSize = 0;
}

struct ZipSource::Inflater
{
    z_stream stream;
    bool ready = false;

    // Zeroing leaves zalloc, zfree and opaque null, so zlib uses its default allocators.
    Inflater() { std::memset(&stream, 0, sizeof stream); }
    ~Inflater()
    {
        if (ready)
            inflateEnd(&stream);
    }
    // A raw deflate stream at its start: set up once, reset for every further entry.
    bool start()
    {
        if (ready)
            return inflateReset(&stream) == Z_OK;
        // A negative window size selects raw deflate without a zlib header, as ZIP stores it. If
        // initialisation fails, ready stays false and the next start tries again.
        ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK;
        return ready;
    }
};

#if SELKA_LIBDEFLATE
struct ZipSource::WholeInflater
{
    // This may be null if allocation fails; inflateWhole checks for that before use.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;

    WholeInflater() = default;
    ~WholeInflater()
    {
        if (decompressor)
            libdeflate_free_decompressor(decompressor);
    }
    // Copying is deleted because the destructor frees the decompressor.
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;
};
#else
struct ZipSource::WholeInflater
{
};
#endif

ZipSource::ZipSource(const ZipReader& zip, size_t window) : ZipSource(zip.path(), window) {}

ZipSource::ZipSource(const std::string& path, size_t window) : m_window(window)
{
    m_file = std::fopen(path.c_str(), "rb");
    // The window is the only buffer: every read from the file lands where it is wanted.
    if (m_file)
        std::setvbuf(m_file, nullptr, _IONBF, 0);
}

ZipSource::~ZipSource()
{
    if (m_file)
        std::fclose(m_file);
}

bool ZipSource::readFile(uint64_t offset, void* data, size_t size, size_t& got)
{
    got = 0;
    if (!m_file)
        return false;
    // The seek is skipped when this read continues where the last one ended. A failed seek marks
    // the position unknown.
    if (offset != m_filePosition && !platform::seekFile(m_file, offset)) {
        m_filePosition = UINT64_MAX;
        return false;
    }
    got = std::fread(data, 1, size, m_file);
    // A short read also marks the position unknown, so the next call seeks again.
    m_filePosition = got == size ? offset + got : UINT64_MAX;
    // A short read at end of file returns true with got < size, so callers must compare got
    // themselves.
    return got == size || !std::ferror(m_file);
}

bool ZipSource::read(uint64_t offset, void* data, size_t size)
{
    unsigned char* out = static_cast<unsigned char*>(data);
    while (size > 0) {
        // The window serves any offset inside [m_windowOffset, m_windowOffset + m_windowSize).
        if (offset >= m_windowOffset && offset - m_windowOffset < m_windowSize) {
            const size_t at = static_cast<size_t>(offset - m_windowOffset);
            const size_t n = std::min(size, m_windowSize - at);
            std::memcpy(out, m_window.data() + at, n);
            out += n;
            offset += n;
            size -= n;
            continue;
        }
        size_t got = 0;
        // A request at least as large as the window bypasses it and reads straight into the
        // caller's memory, where every byte is required.
        if (size >= m_window.size())
            return readFile(offset, out, size, got) && got == size;
        // The window is emptied before the refill, so a failed read leaves no stale bytes marked
        // valid.
        m_windowSize = 0;
        // got == 0 means end of file, and returning here prevents an endless loop. A partial fill
        // is kept; the loop copies what it holds and comes back for more.
        if (!readFile(offset, m_window.data(), m_window.size(), got) || got == 0)
            return false;
        m_windowOffset = offset;
        m_windowSize = got;
    }
    return true;
}

bool ZipReader::inflatesWholeEntries()
{
    return SELKA_LIBDEFLATE != 0;
}

bool ZipReader::open(const std::string& path)
{
    close();
    m_path = path;
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file)
        return false;
    m_fileSize = platform::openFileSize(m_file);
    // A file shorter than 22 bytes cannot hold an end record.
    if (m_fileSize < kEndRecordSize) {
        close();
        return false;
    }

    // The end record sits at the very end unless an archive comment follows it.
    const uint64_t tailSize = std::min<uint64_t>(m_fileSize, kEndRecordSize + kMaxCommentSize);
    std::vector<unsigned char> tail(tailSize);
    if (!readAt(m_file, m_fileSize - tailSize, tail.data(), tail.size())) {
        close();
        return false;
    }
    size_t end = std::string::npos;
    // The scan runs backwards from the last position where 22 bytes fit. The first signature found
    // wins if its comment length, at offset 20, stays within the tail.
    for (size_t i = tail.size() - kEndRecordSize + 1; i-- > 0;) {
        if (le32(&tail[i]) == kEndSignature && i + kEndRecordSize + le16(&tail[i + 20]) <= tail.size()) {
            end = i;
            break;
        }
    }
    if (end == std::string::npos) {
        close();
        return false;
    }
    const unsigned char* record = &tail[end];
    // Offsets 10, 12 and 16 hold the entry count, the directory size and the directory offset.
    uint64_t count = le16(record + 10);
    uint64_t cdSize = le32(record + 12);
    uint64_t cdOffset = le32(record + 16);
    const uint64_t endOffset = m_fileSize - tailSize + end;

    // The 20-byte ZIP64 locator sits right before the end record. Its record's values at offsets
    // 32, 40 and 48 replace the narrower ones, and a locator whose record cannot be read fails the
    // whole open.
    if (endOffset >= 20) {
        unsigned char locator[20];
        if (readAt(m_file, endOffset - 20, locator, sizeof locator) &&
            le32(locator) == kZip64LocatorSignature) {
            unsigned char zip64[56];
            const uint64_t zip64Offset = le64(locator + 8);
            if (!readAt(m_file, zip64Offset, zip64, sizeof zip64) || le32(zip64) != kZip64EndSignature) {
                close();
                return false;
            }
            count = le64(zip64 + 32);
            cdSize = le64(zip64 + 40);
            cdOffset = le64(zip64 + 48);
        }
    }
    // The size is compared with the bytes left after the offset instead of summing the two, so
    // nothing overflows.
    if (cdOffset > m_fileSize || cdSize > m_fileSize - cdOffset) {
        close();
        return false;
    }
    // readCentralDirectory reads entries up to m_declaredCount, so that value must be set first.
    m_declaredCount = count;
    m_centralOffset = cdOffset;
    if (!readCentralDirectory(cdOffset, cdSize)) {
        close();
        return false;
    }
    return true;
}

bool ZipReader::entriesAreDisjoint(std::string& detail) const
{
    struct Span
    {
        uint64_t begin;
        uint64_t end;
        size_t index;
    };
    // Each span covers an entry's local header, its name and extra field, and its compressed data.
    // For example, an entry at 0 with a 40-byte header and 100 compressed bytes spans [0, 140), so
    // an entry starting at 120 overlaps it.
    std::vector<Span> spans;
    spans.reserve(m_entries.size());
    // Small reads all over the file: a small window, which still holds several headers of
    // small entries lying side by side.
    ZipSource source(*this, 4096);
    // If the file cannot be opened, no overlap can be shown, and the result is true.
    if (!source.isOpen())
        return true;
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const ZipEntry& entry = m_entries[i];
        unsigned char local[30];
        // An entry whose local header cannot be read is left out of the check.
        if (!source.read(entry.localHeaderOffset, local, sizeof local) ||
            le32(local) != kLocalHeaderSignature)
            continue;
        const uint64_t header = 30u + le16(local + 26) + le16(local + 28);
        spans.push_back(
            {entry.localHeaderOffset, entry.localHeaderOffset + header + entry.compressedSize, i});
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    // With spans sorted by start, any overlap also shows up between neighbours, so checking
    // adjacent pairs is enough.
    for (size_t i = 1; i < spans.size(); ++i) {
        if (spans[i].begin < spans[i - 1].end) {
            detail = m_entries[spans[i - 1].index].name + " and " + m_entries[spans[i].index].name;
            return false;
        }
    }
    return true;
}

bool ZipReader::readCentralDirectory(uint64_t offset, uint64_t size)
{
    // The whole central directory is read into memory in one go.
    std::vector<unsigned char> cd(static_cast<size_t>(size));
    if (size > 0 && !readAt(m_file, offset, cd.data(), cd.size()))
        return false;
    // The reservation is capped at 2^20 entries, so a huge declared count cannot force a huge
    // allocation up front.
    m_entries.reserve(static_cast<size_t>(std::min<uint64_t>(m_declaredCount, 1u << 20)));
    size_t pos = 0;
    while (m_entries.size() < m_declaredCount) {
        // Entries before a damaged record are kept and open still succeeds, so m_entries may hold
        // fewer entries than m_declaredCount.
        if (pos + 46 > cd.size() || le32(&cd[pos]) != kCentralHeaderSignature)
            break; // a damaged record: this entry and the ones after it cannot be read
        const unsigned char* h = &cd[pos];
        const size_t nameLength = le16(h + 28);
        const size_t extraLength = le16(h + 30);
        const size_t commentLength = le16(h + 32);
        // A 46-byte fixed part is followed by the name, the extra field and the comment.
        const size_t recordSize = 46 + nameLength + extraLength + commentLength;
        if (pos + recordSize > cd.size())
            break;
        ZipEntry entry;
        entry.versionMadeBy = le16(h + 4);
        entry.flags = le16(h + 8);
        entry.method = le16(h + 10);
        entry.crc32 = le32(h + 16);
        entry.compressedSize = le32(h + 20);
        entry.uncompressedSize = le32(h + 24);
        entry.externalAttributes = le32(h + 38);
        entry.localHeaderOffset = le32(h + 42);
        entry.centralRecordSize = static_cast<uint32_t>(recordSize);
        entry.name.assign(reinterpret_cast<const char*>(h + 46), nameLength);

        // Values that do not fit 32 bits live in the ZIP64 extra field, in this order.
        const unsigned char* extra = h + 46 + nameLength;
        bool damaged = false;
        // Each extra block has a 4-byte header holding its id and length. A block that runs past
        // the field stops the walk.
        for (size_t e = 0; e + 4 <= extraLength;) {
            const uint16_t id = le16(extra + e);
            const size_t length = le16(extra + e + 2);
            if (e + 4 + length > extraLength)
                break;
            if (id == 0x0001) {
                const unsigned char* field = extra + e + 4;
                size_t used = 0;
                // Only values the fixed record set to 0xffffffff are replaced, each taking the
                // next 8 bytes. If only the offset is marked, the field's first 8 bytes are that
                // offset.
                auto take = [&](uint64_t& value) {
                    if (value != 0xffffffffu)
                        return;
                    if (used + 8 > length) {
                        damaged = true;
                        return;
                    }
                    value = le64(field + used);
                    used += 8;
                };
                take(entry.uncompressedSize);
                take(entry.compressedSize);
                take(entry.localHeaderOffset);
            }
            e += 4 + length;
        }
        // A ZIP64 field too short for its marked values ends reading, just as a damaged record
        // does.
        if (damaged)
            break;
        m_entries.push_back(std::move(entry));
        pos += recordSize;
    }
    return true;
}

bool ZipReader::extract(const ZipEntry& entry, ZipSource& source, FILE* out, std::string& error) const
{
    return extract(
        entry, source,
        [out](const unsigned char* data, size_t size) { return std::fwrite(data, 1, size, out) == size; },
        error);
}

namespace {
bool methodSupported(const ZipEntry& entry, std::string& error)
{
    if (entry.isEncrypted()) {
        error = "entry is encrypted";
        return false;
    }
    // Method 0 is stored data and method 8 is deflate; both need no other setup.
    if (entry.method != 0 && entry.method != 8) {
        error = "unsupported compression method " + std::to_string(entry.method);
        return false;
    }
    return true;
}
} // namespace

bool ZipReader::extract(const ZipEntry& entry, ZipSource& source, const Sink& out, std::string& error) const
{
    if (!methodSupported(entry, error))
        return false;
    uint64_t dataOffset = 0;
    // The local header's name and extra lengths may differ from the central directory's, so the
    // data offset is read from the local header.
    if (!entryDataOffset(entry, source, dataOffset, error))
        return false;
    return extractData(entry, source, dataOffset, out, error);
}

bool ZipReader::extractData(const ZipEntry& entry, ZipSource& source, uint64_t dataOffset, const Sink& out,
                            std::string& error)
{
    // This check is repeated because extractData can be called directly with an offset found
    // earlier.
    if (!methodSupported(entry, error))
        return false;
    std::vector<unsigned char>& buffer = source.m_buffer;
    // The buffer only grows and stays in the source for later entries.
    if (buffer.size() < 2 * kBufferSize)
        buffer.resize(2 * kBufferSize);
    unsigned char* in = buffer.data();
    unsigned char* outBuffer = buffer.data() + kBufferSize;

    // The whole-entry path is taken only for deflate with libdeflate built in and both sizes
    // within kWholeEntryLimit.
    if (entry.method == 8 && inflatesWholeEntries() && entry.uncompressedSize <= kWholeEntryLimit &&
        entry.compressedSize <= kWholeEntryLimit)
        return inflateWhole(entry, source, dataOffset, out, error);

    uint32_t crc = 0;
    uint64_t remaining = entry.compressedSize;
    uint64_t written = 0;
    // The byte count is updated before the CRC and the sink, so an overrun stops before the extra
    // bytes go out. With 100 declared bytes and chunks of 64 and 40, the second chunk takes the
    // count to 104 and is never written.
    auto emit = [&](const unsigned char* data, size_t size) {
        written += size;
        if (written > entry.uncompressedSize)
            return false; // more data than announced: a damaged entry or a decompression bomb
        crc = crcOf(crc, data, size);
        return out(data, size);
    };

    if (entry.method == 0) {
        while (remaining > 0) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, kBufferSize));
            if (!source.read(dataOffset, in, chunk)) {
                error = "archive ends inside an entry";
                return false;
            }
            dataOffset += chunk;
            remaining -= chunk;
            if (!emit(in, chunk)) {
                error = written > entry.uncompressedSize ? "size mismatch" : "cannot write the file";
                return false;
            }
        }
    } else {
        if (!source.m_inflater)
            source.m_inflater = std::make_unique<ZipSource::Inflater>();
        if (!source.m_inflater->start()) {
            error = "zlib initialisation failed";
            return false;
        }
        z_stream& stream = source.m_inflater->stream;
        // The stream starts with no input; the loop supplies the first chunk.
        stream.next_in = Z_NULL;
        stream.avail_in = 0;
        int status = Z_OK;
        bool ok = true;
        while (ok && status != Z_STREAM_END) {
            // Input running out is not the end: zlib may still hold more than a whole output
            // buffer of data (long runs of one byte), which it hands out over further calls.
            if (stream.avail_in == 0 && remaining > 0) {
                const size_t chunk = static_cast<size_t>(std::min<uint64_t>(remaining, kBufferSize));
                if (!source.read(dataOffset, in, chunk)) {
                    error = "archive ends inside an entry";
                    ok = false;
                    break;
                }
                dataOffset += chunk;
                remaining -= chunk;
                stream.next_in = in;
                stream.avail_in = static_cast<uInt>(chunk);
            }
            stream.next_out = outBuffer;
            stream.avail_out = static_cast<uInt>(kBufferSize);
            status = inflate(&stream, Z_NO_FLUSH);
            if (status == Z_BUF_ERROR) {
                // No progress with an empty output buffer offered: every input byte is used up.
                error = "compressed data ends early";
                ok = false;
                break;
            }
            if (status != Z_OK && status != Z_STREAM_END) {
                error = "damaged compressed data";
                ok = false;
                break;
            }
            // The output buffer is offered afresh on each pass, so whatever it now holds is new
            // output.
            const size_t produced = kBufferSize - stream.avail_out;
            if (produced > 0 && !emit(outBuffer, produced)) {
                error = written > entry.uncompressedSize ? "size mismatch" : "cannot write the file";
                ok = false;
            }
        }
        if (!ok)
            return false;
    }
    // Data that falls short of the declared size is caught here, after the loop.
    if (written != entry.uncompressedSize) {
        error = "size mismatch";
        return false;
    }
    if (crc != entry.crc32) {
        error = "CRC-32 mismatch";
        return false;
    }
    return true;
}

bool ZipReader::entryDataOffset(const ZipEntry& entry, ZipSource& source, uint64_t& offset,
                                std::string& error) const
{
    unsigned char local[30];
    if (!source.read(entry.localHeaderOffset, local, sizeof local) || le32(local) != kLocalHeaderSignature) {
        error = "local header missing";
        return false;
    }
    // The data begins after the 30-byte local header and the local name and extra field.
    offset = entry.localHeaderOffset + 30 + le16(local + 26) + le16(local + 28);
    // The data must end at or before the start of the central directory; the check is written
    // without an addition that could overflow.
    if (offset > m_centralOffset || entry.compressedSize > m_centralOffset - offset) {
        error = "entry data lies outside the archive";
        return false;
    }
    return true;
}

// The whole compressed entry is read, inflated into a buffer of the declared size, and checked
// as the streaming path checks it: data beyond the declared size, data falling short of it,
// damaged or cut-off compressed data and a wrong CRC-32 are all refused, and nothing of a
// refused entry reaches `out`.
bool ZipReader::inflateWhole(const ZipEntry& entry, ZipSource& source, uint64_t dataOffset, const Sink& out,
                             std::string& error)
{
#if SELKA_LIBDEFLATE
    if (!source.m_wholeInflater)
        source.m_wholeInflater = std::make_unique<ZipSource::WholeInflater>();
    ZipSource::WholeInflater& whole = *source.m_wholeInflater;
    if (!whole.decompressor) {
        error = "libdeflate initialisation failed";
        return false;
    }
    const size_t compressedSize = static_cast<size_t>(entry.compressedSize);
    const size_t declaredSize = static_cast<size_t>(entry.uncompressedSize);
    // One byte more than declared is offered, so that longer data shows as such.
    if (whole.in.size() < compressedSize)
        whole.in.resize(compressedSize);
    if (whole.out.size() < declaredSize + 1)
        whole.out.resize(declaredSize + 1);
    if (compressedSize > 0 && !source.read(dataOffset, whole.in.data(), compressedSize)) {
        error = "archive ends inside an entry";
        return false;
    }
    size_t used = 0;
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(whole.decompressor, whole.in.data(), compressedSize,
                                         whole.out.data(), declaredSize + 1, &used, &produced);
    // With 1000 bytes declared, 1001 are offered; data that needs the extra byte ends here.
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) {
        error = "size mismatch"; // more data than announced: a damaged entry or a decompression bomb
        return false;
    }
    if (result != LIBDEFLATE_SUCCESS) {
        error = "damaged compressed data";
        return false;
    }
    // Data that stops short of the declared size is refused here.
    if (produced != declaredSize) {
        error = "size mismatch";
        return false;
    }
    // The CRC is checked before anything reaches the sink, so a refused entry writes nothing.
    if (crcOf(0, whole.out.data(), produced) != entry.crc32) {
        error = "CRC-32 mismatch";
        return false;
    }
    // An empty entry never calls the sink.
    if (produced > 0 && !out(whole.out.data(), produced)) {
        error = "cannot write the file";
        return false;
    }
    return true;
#else
    (void)entry;
    (void)source;
    (void)dataOffset;
    (void)out;
    // extractData does not send entries here in this build, because inflatesWholeEntries returns
    // false.
    error = "whole-entry inflating is not built in";
    return false;
#endif
}
