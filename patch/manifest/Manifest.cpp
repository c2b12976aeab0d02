/*
 * Parses and writes the line-based manifest text: a magic and version line, a level line, archive
 * lines, file lines and an end line that counts the files, with tabs between fields. A private
 * Parser walks the text line by line and checks every field. It refuses the whole manifest at the
 * first fault, with a message that names the line. ReadManifest hands over the result only when
 * parsing succeeded. File lines must follow all archive lines and be sorted by ManifestNameLess,
 * and WriteManifest emits the same layout so that its output reads back.
 */
#include "patch/manifest/Manifest.h"

#include "patch/extract/EntryNames.h"

#include "platform/AsciiText.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

namespace patch {

namespace {

constexpr const char* kMagic = "selka-manifest";
constexpr size_t kMaxLevelLength = 255;

// Fields of one line, split at every tab.
std::vector<std::string> splitTabs(const std::string& line)
{
    // Every tab starts a new field, so "a\t\tb" gives "a", "", "b" and an empty line gives one
    // empty field. The vector is therefore never empty, which lets the parser test fields[0]
    // without checking the size.
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

// Decimal without sign or leading zeros, within 64 bits.
bool parseNumber(const std::string& text, uint64_t& value)
{
    // Twenty digits is the length of the largest 64-bit value, so a longer text cannot fit.
    // Leading zeros are refused so that each number has only one spelling.
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // This guard runs before the multiply. With value 1844674407370955161, digit 5 passes and
        // gives the 64-bit maximum, while digit 6 exceeds (max - 6) / 10 and is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

int hexValue(char c)
{
    // Only lower-case hex letters count; an upper-case letter yields -1 and fails the parse, which
    // matches what hex() writes.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Lower-case hexadecimal of exactly `bytes` bytes.
bool parseHex(const std::string& text, uint8_t* out, size_t bytes)
{
    // The text must hold exactly two characters per byte: 64 for a SHA-256 and 8 for a CRC-32.
    if (text.size() != bytes * 2)
        return false;
    for (size_t i = 0; i < bytes; ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

std::string hex(const uint8_t* data, size_t bytes)
{
    // This is the inverse of parseHex: high nibble first, in lower case, so the written text
    // passes parseHex again.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < bytes; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Well-formed UTF-8 without overlong forms, surrogates or code points past U+10FFFF.
bool validUtf8(const std::string& text)
{
    // The lead-byte ranges below refuse 0xc0 and 0xc1, which only start overlong two-byte forms,
    // and 0xf5 and above, which only start code points past U+10FFFF. The check after the inner
    // loop catches the overlong and surrogate values that a valid lead byte can still produce.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t length;
        uint32_t code;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            code = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            code = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before any of its continuation
        // bytes are read.
        if (n - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (s[i + k] & 0x3f);
        }
        // Example: bytes e0 80 80 decode to 0, below 0x800, so this overlong three-byte form is
        // refused; bytes ed a0 80 decode to 0xd800, a surrogate, and are refused too.
        if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
            (length == 4 && (code < 0x10000 || code > 0x10ffff)))
            return false;
        i += length;
    }
    return true;
}

bool hasControl(const std::string& text)
{
    // This covers the C0 controls and DEL, which include tab and line feed, the manifest's own
    // separators.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7f;
    });
}

// A game-folder name by the rules the extraction applies to archive entries: a name refused
// there (a device name, a trailing dot or blank that Windows drops) is refused here too, so that
// a manifest can never make a repair write what an extraction may not, nor reach the launcher
// or its helper under a name Windows shortens to theirs.
bool validGameName(const std::string& name)
{
    return IsGameFolderName(name);
}

// An archive's file name in the manifest's own folder.
bool validArchiveName(const std::string& name)
{
    // The name must also lack path separators and the drive colon, so it stays a single file name
    // in the manifest's folder. The two dot names are refused as well.
    return !name.empty() && !hasControl(name) && name.find_first_of("/\\:") == std::string::npos &&
           name != "." && name != "..";
}

bool validLevel(const std::string& level)
{
    // A level must be 1 to 255 characters of printable ASCII, with no blank, tab or control
    // character.
    return !level.empty() && level.size() <= kMaxLevelLength &&
           std::all_of(level.begin(), level.end(), [](char c) {
               const auto u = static_cast<unsigned char>(c);
               return u > ' ' && u < 0x7f;
           });
}

// `gameName` lies directly in `folder` (case ignored).
bool liesDirectlyIn(const std::string& gameName, const std::string& folder)
{
    // Example: with folder "Data" and gameName "data\tex.dds", the name is longer than "Data\",
    // has '\' at index 4 and matches the folder in its first four characters ignoring case. No
    // further '\' follows, so the file lies directly in the folder; "data\sub\tex.dds" fails the
    // last test.
    if (gameName.size() <= folder.size() + 1 || gameName[folder.size()] != '\\')
        return false;
    if (platform::asciiLower(gameName.substr(0, folder.size())) != platform::asciiLower(folder))
        return false;
    return gameName.find('\\', folder.size() + 1) == std::string::npos;
}

class Parser
{
public:
    Parser(const std::string& text, std::string& error) : m_text(text), m_error(error) {}

    bool fail(const std::string& what)
    {
        // m_line is the number, counted from 1, of the line last read. Because this always returns
        // false, callers can write `return fail(...)`.
        m_error = "manifest line " + std::to_string(m_line) + ": " + what;
        return false;
    }

    // The next line without its '\n'; false at the end of the text. A last line without its
    // line end is a cut-off manifest.
    bool next(std::string& line)
    {
        // An m_at at or past the end means every line is consumed, so an empty text yields no line
        // at all.
        if (m_at >= m_text.size())
            return false;
        const size_t end = m_text.find('\n', m_at);
        ++m_line;
        // Here the line runs to the end of the text. It is still returned, and m_cut lets parse
        // refuse it later even if it is a well-formed end line.
        if (end == std::string::npos) {
            m_cut = true;
            line = m_text.substr(m_at);
            m_at = m_text.size();
        } else {
            line = m_text.substr(m_at, end - m_at);
            m_at = end + 1;
        }
        return true;
    }

    bool parse(Manifest& manifest)
    {
        // UTF-8 is checked once over the whole text, before any line is split, so the field checks
        // below never see malformed UTF-8.
        if (!validUtf8(m_text)) {
            m_error = "manifest: not UTF-8 text";
            return false;
        }
        std::string line;
        if (!next(line))
            return fail("empty");
        std::vector<std::string> fields = splitTabs(line);
        uint64_t number = 0;
        // The first line must be exactly the magic and a version number. A known magic with
        // another version gets its own message.
        if (fields.size() != 2 || fields[0] != kMagic || !parseNumber(fields[1], number))
            return fail("not a manifest");
        if (number != static_cast<uint64_t>(kManifestFormatVersion))
            return fail("format version " + fields[1] + " is not " + std::to_string(kManifestFormatVersion));
        manifest.formatVersion = kManifestFormatVersion;

        if (!next(line))
            return fail("no level");
        fields = splitTabs(line);
        if (fields.size() != 2 || fields[0] != "level" || !validLevel(fields[1]))
            return fail("a level line is expected");
        manifest.level = fields[1];

        std::set<std::string> archiveNames;
        bool ended = false;
        // Each remaining line is dispatched on its first field. Archive lines are refused once any
        // file line has been read, so every archive index a file line names is already known.
        while (!ended) {
            if (!next(line))
                return fail("cut off before its end line");
            fields = splitTabs(line);
            if (fields[0] == "archive") {
                if (!manifest.files.empty())
                    return fail("archives come before the files");
                if (!readArchive(fields, manifest, archiveNames))
                    return false;
            } else if (fields[0] == "file") {
                if (!readFile(fields, manifest))
                    return false;
            } else if (fields[0] == "end") {
                uint64_t count = 0;
                if (fields.size() != 2 || !parseNumber(fields[1], count))
                    return fail("malformed end line");
                // Example: three file lines followed by "end\t3" pass; "end\t4" is refused here
                // and "end\t03" by parseNumber.
                if (count != manifest.files.size())
                    return fail("the end line counts " + fields[1] + " files, the manifest has " +
                                std::to_string(manifest.files.size()));
                ended = true;
            } else {
                return fail("unknown line");
            }
        }
        // The end line was the last text and had no '\n' after it.
        if (m_cut)
            return fail("no line end after the end line");
        // Anything after the end line's '\n' is refused, even a single empty line. m_line is
        // advanced so that the message names that following line.
        if (m_at != m_text.size()) {
            ++m_line;
            return fail("text after the end line");
        }
        return true;
    }

private:
    bool readArchive(const std::vector<std::string>& fields, Manifest& manifest, std::set<std::string>& names)
    {
        ManifestArchive archive;
        if (fields.size() != 3 || !validArchiveName(fields[1]) || !parseNumber(fields[2], archive.size))
            return fail("malformed archive line");
        archive.name = fields[1];
        // Duplicates are found on lower-cased names, so "A.zip" and "a.zip" count as the same
        // archive.
        if (!names.insert(platform::asciiLower(archive.name)).second)
            return fail("archive named twice: " + archive.name);
        // This keeps every index below the int maximum, so the index a file line gives fits
        // ManifestFile::archive.
        if (manifest.archives.size() >= static_cast<size_t>(std::numeric_limits<int>::max()))
            return fail("too many archives");
        manifest.archives.push_back(archive);
        return true;
    }

    bool readFile(const std::vector<std::string>& fields, Manifest& manifest)
    {
        if (fields.size() != 10)
            return fail("a file line has 10 fields");
        ManifestFile file;
        file.gameName = fields[1];
        if (!validGameName(file.gameName))
            return fail("not a game-folder name: " + file.gameName);
        uint64_t method = 0;
        // A SHA-256 is 32 bytes, so the field must be exactly 64 lower-case hex digits.
        if (!parseNumber(fields[2], file.size) || !parseHex(fields[3], file.sha256.data(), 32))
            return fail("malformed size or SHA-256");
        // "-" marks a file whose bytes lie in no archive. Any other text must be a decimal index
        // below the number of archives read so far.
        if (fields[4] == "-") {
            file.archive = -1;
        } else {
            uint64_t index = 0;
            if (!parseNumber(fields[4], index) || index >= manifest.archives.size())
                return fail("no such archive: " + fields[4]);
            file.archive = static_cast<int>(index);
        }
        uint8_t crc[4];
        if (!parseNumber(fields[5], file.dataOffset) || !parseNumber(fields[6], file.compressedSize) ||
            !parseNumber(fields[7], method) || !parseHex(fields[8], crc, 4))
            return fail("malformed entry fields");
        // The eight hex digits are read most significant byte first, so "0a0b0c0d" gives
        // 0x0a0b0c0d.
        file.crc32 = (uint32_t(crc[0]) << 24) | (uint32_t(crc[1]) << 16) | (uint32_t(crc[2]) << 8) | crc[3];
        if (method != 0 && method != 8)
            return fail("unknown method " + fields[7]);
        file.method = static_cast<uint16_t>(method);
        if (file.archive < 0) {
            if (file.dataOffset != 0 || file.compressedSize != 0 || file.method != 0)
                return fail("an entry without an archive has no offset, compressed size or method");
        } else {
            const uint64_t archiveSize = manifest.archives[static_cast<size_t>(file.archive)].size;
            // compressedSize is checked first, so archiveSize - compressedSize cannot wrap around.
            // With an archive of 100 bytes and 30 compressed bytes, offsets up to 70 pass and 71
            // is refused.
            if (file.compressedSize > archiveSize || file.dataOffset > archiveSize - file.compressedSize)
                return fail("the entry lies past the end of its archive");
            // A stored entry holds its file's bytes unchanged, so the two sizes must agree. No
            // relation between them is checked for method 8.
            if (file.method == 0 && file.compressedSize != file.size)
                return fail("a stored entry's compressed size is its size");
        }
        file.packFolder = fields[9];
        // An empty pack folder puts the file in no pack. Otherwise the folder must itself be a
        // game-folder name, and the file must lie directly in it.
        if (!file.packFolder.empty() &&
            (!validGameName(file.packFolder) || !liesDirectlyIn(file.gameName, file.packFolder)))
            return fail("the file does not lie in its pack folder: " + file.gameName);
        // Each name must be strictly greater than the one before it, ignoring case. This refuses
        // both disorder and duplicates such as "a.dds" after "A.dds".
        if (!manifest.files.empty() && !ManifestNameLess(manifest.files.back().gameName, file.gameName))
            return fail("files out of order or named twice: " + file.gameName);
        manifest.files.push_back(std::move(file));
        return true;
    }

    // m_text and m_error are references, so the Parser must not outlive the text or the caller's
    // error string.
    const std::string& m_text;
    std::string& m_error;
    size_t m_at = 0;
    size_t m_line = 0;
    bool m_cut = false;
};

} // namespace

std::string ManifestFileName(const std::string& level)
{
    // Example: level "1.2" gives "1.2.manifest".
    return level + kManifestSuffix;
}

bool ManifestNameLess(const std::string& a, const std::string& b)
{
    // Lower-cased copies are compared, so two names that differ only in ASCII case are equal and
    // neither is less.
    return platform::asciiLower(a) < platform::asciiLower(b);
}

bool ReadManifest(const std::string& text, Manifest& manifest, std::string& error)
{
    // The text is parsed into a local so that `manifest` stays unchanged on failure; `error` may
    // still have been written.
    Manifest read;
    if (!Parser(text, error).parse(read))
        return false;
    manifest = std::move(read);
    return true;
}

std::string WriteManifest(const Manifest& manifest)
{
    std::string text;
    // Lines come in the order parse expects: magic and version, then the level, all archives, the
    // files in their stored order, and an end line counting them.
    text += std::string(kMagic) + "\t" + std::to_string(kManifestFormatVersion) + "\n";
    text += "level\t" + manifest.level + "\n";
    for (const ManifestArchive& archive : manifest.archives)
        text += "archive\t" + archive.name + "\t" + std::to_string(archive.size) + "\n";
    for (const ManifestFile& file : manifest.files) {
        // The CRC is split most significant byte first, mirroring how readFile rebuilds it.
        const uint8_t crc[4] = {static_cast<uint8_t>(file.crc32 >> 24),
                                static_cast<uint8_t>(file.crc32 >> 16), static_cast<uint8_t>(file.crc32 >> 8),
                                static_cast<uint8_t>(file.crc32)};
        text += "file\t" + file.gameName + "\t" + std::to_string(file.size) + "\t" +
                hex(file.sha256.data(), 32) + "\t" +
                (file.archive < 0 ? std::string("-") : std::to_string(file.archive)) + "\t" +
                std::to_string(file.dataOffset) + "\t" + std::to_string(file.compressedSize) + "\t" +
                std::to_string(file.method) + "\t" + hex(crc, 4) + "\t" + file.packFolder + "\n";
    }
    text += "end\t" + std::to_string(manifest.files.size()) + "\n";
    return text;
}

} // namespace patch
