// The manifest of a published level: every file of the installed tree after that level, with
// its size and SHA-256, and where its newest bytes lie in the published archives (which archive,
// the entry's data offset, compressed size, method and CRC-32), so that an installation can be
// checked file by file and a damaged file fetched alone. docs/manifest.md describes the text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace patch {

// The file name of the manifest describing the tree after `level` (the installed version text,
// as the launcher's version file holds it), and of its signature beside it.
constexpr const char* kManifestSuffix = ".manifest";
std::string ManifestFileName(const std::string& level);

struct ManifestArchive
{
    std::string name;  // file name on the host, in the same folder as the manifest
    uint64_t size = 0; // bytes of the archive
};

struct ManifestFile
{
    std::string gameName; // relative path, '\' separated as the archives and game folder use
    uint64_t size = 0;
    std::array<uint8_t, 32> sha256{};
    int archive = -1;        // index into archives; -1: its bytes are in no published archive
    uint64_t dataOffset = 0; // first byte of the entry's compressed data in that archive
    uint64_t compressedSize = 0;
    uint16_t method = 0; // 0 stored, 8 deflated
    uint32_t crc32 = 0;
    // Non-empty: this loose file goes into the pack built for that folder (packing removes it
    // after building the pack). The file lies directly in the folder.
    std::string packFolder;
};

struct Manifest
{
    int formatVersion = 1;
    std::string level; // the version of the tree described
    std::vector<ManifestArchive> archives;
    std::vector<ManifestFile> files; // sorted by lower-cased gameName
};

// The most a manifest's text may be, fetched or read from a file: some 200,000 files at the
// usual length of a line (a game has tens of thousands), and little enough that reading it
// leaves a 32-bit launcher its memory. A longer one is refused.
constexpr uint64_t kManifestMaxBytes = uint64_t(32) << 20;

// The format version this code reads and writes.
constexpr int kManifestFormatVersion = 1;

// Parses a manifest. Anything malformed is refused as a whole (false, `error` naming the line
// and the fault): a manifest comes from the host and decides which files are replaced.
bool ReadManifest(const std::string& text, Manifest& manifest, std::string& error);

// The text of `manifest`, which ReadManifest reads back unchanged. `manifest` must be valid
// (sorted, names without tabs and line ends).
std::string WriteManifest(const Manifest& manifest);

// The order of `files`: lower-cased game names (ASCII, as the game folder ignores case).
bool ManifestNameLess(const std::string& a, const std::string& b);

} // namespace patch
