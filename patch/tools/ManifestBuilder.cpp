/*
 * Describes an installation tree as a patch manifest and writes the full base archive.
 * BuildManifest first indexes every file entry of the given archives by lower-case name, later
 * archives replacing earlier ones. It then hashes each tree file that BelongsInManifest accepts.
 * When an archive entry has the file's name, it checks size and CRC-32 against that entry before
 * recording where its data lies. WriteBaseArchive zips the same set of files, so the base archive
 * and the manifest cover the same names.
 */
#include "patch/tools/ManifestBuilder.h"

#include "patch/download/PatchSignature.h"
#include "patch/packing/ResourcePacking.h"
#include "patch/tools/LevelBuilder.h"
#include "patch/tools/ZipWriter.h"
#include "patch/zip/ZipReader.h"
#include "platform/AsciiText.h"
#include "platform/ProgramNames.h"

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// Where an archive entry was found: its index in the archives list, the entry itself, and the
// offset of its data.
struct Located
{
    int archive = -1;
    ZipEntry entry;
    uint64_t dataOffset = 0;
};

// Streams the file through zlib's crc32 in buffer-sized chunks. `ok` turns false when the file
// cannot be opened or a read error occurs, and the returned value is then not to be used.
uint32_t crc32OfFile(const std::string& path, std::vector<char>& buffer, bool& ok)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    FILE* file = std::fopen(path.c_str(), "rb");
    ok = file != nullptr;
    size_t n = 0;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(n));
    if (file) {
        ok = ok && !std::ferror(file);
        std::fclose(file);
    }
    return static_cast<uint32_t>(crc);
}

} // namespace

bool BelongsInManifest(const std::string& gameName)
{
    const std::string name = platform::asciiLower(gameName);
    // The three programs are left out under both the names written here and their host names,
    // compared without case.
    for (const char* program : {"Tolvane.exe", "Hastor.exe", "Tolvane.new"}) {
        if (name == platform::asciiLower(program) ||
            name == platform::asciiLower(platform::hostProgramName(program)))
            return false;
    }
    // Files that IsPackOfPackedFolder reports are left out as well.
    return !IsPackOfPackedFolder(gameName);
}

bool BuildManifest(const std::string& tree, const std::string& level,
                   const std::vector<ManifestArchiveFile>& archives, patch::Manifest& manifest,
                   std::string& error)
{
    manifest = patch::Manifest();
    manifest.level = level;
    std::map<std::string, Located> located; // by lower-case name
    for (size_t a = 0; a < archives.size(); ++a) {
        ZipReader zip;
        if (!zip.open(archives[a].path)) {
            error = "cannot read the archive " + archives[a].path;
            return false;
        }
        ZipSource source(zip, 4096);
        for (const ZipEntry& entry : zip.entries()) {
            // Directory entries are skipped; each file entry gets its data offset looked up before
            // it is indexed.
            Located place{static_cast<int>(a), entry, 0};
            if (entry.isDirectory())
                continue;
            if (!zip.entryDataOffset(entry, source, place.dataOffset, error)) {
                error = archives[a].path + ": " + entry.name + ": " + error;
                return false;
            }
            // Assigning, not emplacing, lets a later archive replace an earlier entry of the same
            // name, so each file points at the last listed archive that carries it.
            located[platform::asciiLower(entry.name)] = place;
        }
        std::error_code ec;
        const uint64_t size = fs::file_size(archives[a].path, ec);
        // The archive's size is recorded as 0 when it cannot be read.
        manifest.archives.push_back({archives[a].name, ec ? 0 : size});
    }

    std::map<std::string, TreeFile> files;
    if (!ScanInstallationTree(tree, files, error))
        return false;
    std::vector<char> buffer(1 << 20);
    for (const auto& [key, file] : files) {
        if (!BelongsInManifest(file.gameName))
            continue;
        patch::ManifestFile item;
        item.gameName = file.gameName;
        item.size = file.size;
        std::string digest;
        // A digest whose length differs from item.sha256 counts as a read failure.
        if (!Sha256OfFile(file.path, buffer, digest, nullptr) || digest.size() != item.sha256.size()) {
            error = "cannot read " + file.path;
            return false;
        }
        std::copy(digest.begin(), digest.end(), item.sha256.begin());
        item.packFolder = PackFolderOf(file.gameName);
        const auto place = located.find(key);
        if (place != located.end()) {
            const ZipEntry& entry = place->second.entry;
            bool read = false;
            const uint32_t crc = crc32OfFile(file.path, buffer, read);
            // A tree file that no longer matches its entry fails the manifest, so the manifest
            // never points at data with other content.
            if (!read || entry.uncompressedSize != file.size || entry.crc32 != crc) {
                error = file.gameName + " differs from its entry in " + archives[place->second.archive].name +
                        ": did a tree change while publishing?";
                return false;
            }
            item.archive = place->second.archive;
            item.dataOffset = place->second.dataOffset;
            item.compressedSize = entry.compressedSize;
            item.method = entry.method;
            item.crc32 = entry.crc32;
        }
        manifest.files.push_back(std::move(item));
    }
    return true;
}

bool WriteBaseArchive(const std::string& tree, const std::string& path, std::string& error)
{
    std::map<std::string, TreeFile> files;
    if (!ScanInstallationTree(tree, files, error))
        return false;
    // Same pattern as level archives: a ".writing" file renamed on success and removed on failure.
    const std::string partial = path + ".writing";
    ZipWriter zip;
    bool ok = zip.open(partial, error);
    // Files go in by lower-case key order, and only those BelongsInManifest accepts.
    for (auto it = files.begin(); ok && it != files.end(); ++it) {
        if (BelongsInManifest(it->second.gameName))
            ok = zip.addFile(it->second.gameName, it->second.path, error);
    }
    ok = ok && zip.finish(error);
    std::error_code ec;
    if (ok) {
        fs::rename(partial, path, ec);
        if (ec) {
            error = "cannot write " + path;
            ok = false;
        }
    }
    if (!ok)
        fs::remove(partial, ec);
    return ok;
}
