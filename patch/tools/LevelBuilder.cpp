/*
 * Builds patch levels from installation trees and lays them out in a patch host folder.
 * ScanInstallationTree maps each regular file by its lower-case game name, and
 * CompareInstallationTrees splits two scans into added, changed, unchanged and deleted files.
 * MakeLevel zips the added and changed files plus the new version file and writes the server
 * version file. PublishLevels takes the list ReadLevelList returns and runs MakeLevel for each
 * consecutive pair. It then writes server version files, the optional base archive and the
 * manifests into the first channel, copies them to the other channels, and signs last through
 * SignHostFolder when a key is given.
 */
#include "patch/tools/LevelBuilder.h"

#include "patch/download/PatchSignature.h"
#include "patch/sequence/PatchSequence.h"
#include "patch/tools/ManifestBuilder.h"
#include "patch/tools/ZipWriter.h"
#include "patch/version/VersionFiles.h"
#include "platform/FileSystem.h"
#include "platform/ProgramNames.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Folds only A to Z; every other byte is kept, so names that differ in non-ASCII case stay
// different keys.
std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Compares two files in 64 KiB blocks. It returns false when either file cannot be opened or on
// the first block whose read length or bytes differ. It returns true only when both reach end of
// file together.
bool sameContent(const std::string& a, const std::string& b)
{
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    if (!left || !right)
        return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    while (left && right) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        // A length difference shows up as unequal gcounts, e.g. a final read of 10 bytes against
        // 0, and ends the comparison.
        if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin()))
            return false;
    }
    return left.eof() && right.eof();
}

// What a refused version is told with.
std::string notAVersion(const std::string& version)
{
    return "\"" + version + "\" is not a version: a level is named by exactly " +
           std::to_string(kInstalledVersionBytes) + " printable characters without blanks";
}

// Levels that map to the same name collapse into one entry in the name sets built below.
std::string versionFileName(const std::string& version)
{
    return ServerVersionFileName(version.c_str());
}

// The launcher itself, at the top of the tree, under its Windows or its host name.
bool isLauncherProgram(const std::string& gameName)
{
    const std::string name = lowerAscii(gameName);
    return name == "tolvane.exe" || name == lowerAscii(platform::hostProgramName("Tolvane.exe"));
}

// Writes through platform::writeFileAtomically and turns a failure into a one-line error naming
// the path.
bool writeText(const std::string& path, const std::string& text, std::string& error)
{
    if (!platform::writeFileAtomically(path, text)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

bool ScanInstallationTree(const std::string& root, std::map<std::string, TreeFile>& files, std::string& error)
{
    // The map is cleared first, so on false it may still hold the entries scanned before the
    // error.
    files.clear();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        error = "not a folder: " + root;
        return false;
    }
    // The walk stops on the first iteration error, and ec is checked after the loop, so a failed
    // walk is reported rather than taken for a smaller tree.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& item = *it;
        // A symbolic link anywhere in the tree fails the whole scan, whether it points at a file
        // or a folder.
        if (item.is_symlink()) {
            error = "symbolic links cannot go into a patch: " + item.path().string();
            return false;
        }
        if (!item.is_regular_file())
            continue;
        std::string name;
        // Joins the path components below root with '\', e.g. root/data/map.bin becomes
        // data\map.bin whatever the host separator.
        for (const fs::path& part : item.path().lexically_relative(root)) {
            if (!name.empty())
                name += '\\';
            name += part.string();
        }
        // The whole relative name is matched, so only the version file at the top of the tree is
        // left out.
        if (lowerAscii(name) == lowerAscii(kInstalledVersionFile))
            continue;
        TreeFile file{name, item.path().string(), static_cast<uint64_t>(item.file_size())};
        // Keys are lower case, so Data\A.txt and data\a.txt collide and the second one met fails
        // the scan.
        const auto [at, inserted] = files.emplace(lowerAscii(name), file);
        if (!inserted) {
            error = "two names that differ only in case: " + at->second.gameName + " and " + name;
            return false;
        }
    }
    if (ec) {
        error = "cannot read " + root + ": " + ec.message();
        return false;
    }
    return true;
}

bool CompareInstallationTrees(const std::string& oldTree, const std::string& newTree,
                              LevelDifference& difference, std::string& error)
{
    std::map<std::string, TreeFile> before, after;
    if (!ScanInstallationTree(oldTree, before, error) || !ScanInstallationTree(newTree, after, error))
        return false;
    // The difference is reset only after both scans succeed, so a scan error leaves it as it was.
    difference = LevelDifference();
    for (const auto& [key, file] : after) {
        const auto old = before.find(key);
        if (old == before.end())
            difference.added.push_back(file);
        else if (old->second.size != file.size || !sameContent(old->second.path, file.path))
            difference.changed.push_back(file);
        else
            ++difference.unchanged;
    }
    // Deleted entries carry the old tree's spelling, in lower-case key order.
    for (const auto& [key, file] : before) {
        if (after.find(key) == after.end())
            difference.deleted.push_back(file.gameName);
    }
    return true;
}

bool MakeLevel(const std::string& oldTree, const std::string& newTree, const std::string& from,
               const std::string& to, const std::string& folder, LevelArchive& level, std::string& error,
               const std::vector<std::string>& earlierLevels)
{
    for (const std::string& version : {from, to}) {
        if (!IsVersionText(version)) {
            error = notAVersion(version);
            return false;
        }
    }
    // IsPatchNeeded(to, from) must hold, so an equal or older `to` is refused before anything is
    // written.
    if (!IsPatchNeeded(to.c_str(), from.c_str())) {
        error = "the new version " + to + " must compare greater than " + from;
        return false;
    }
    // A run reads the archive's version file under the name its installed level gave it at the
    // start, so a run that began at an earlier level with other first four characters looks for
    // that name; the name of `from` comes last, as always.
    std::set<std::string> otherNames;
    for (const std::string& earlier : earlierLevels) {
        if (!IsVersionText(earlier)) {
            error = notAVersion(earlier);
            return false;
        }
        otherNames.insert(versionFileName(earlier));
    }
    // The name of `from` is taken out of the sorted set and appended after the others, so it is
    // last even when an earlier level shares it; e.g. earlier names {N1, N2} with from's name N1
    // give [N2, N1].
    otherNames.erase(versionFileName(from));
    level = LevelArchive();
    level.versionFileNames.assign(otherNames.begin(), otherNames.end());
    level.versionFileNames.push_back(versionFileName(from));
    if (!CompareInstallationTrees(oldTree, newTree, level.difference, error))
        return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    level.archivePath = (fs::path(folder) / (from + ".zip")).string();
    level.versionFilePath = (fs::path(folder) / versionFileName(from)).string();

    std::vector<TreeFile> entries = level.difference.added;
    entries.insert(entries.end(), level.difference.changed.begin(), level.difference.changed.end());
    // Entries are ordered by game name as spelled, so the same trees give the same archive order.
    std::sort(entries.begin(), entries.end(),
              [](const TreeFile& a, const TreeFile& b) { return a.gameName < b.gameName; });
    // The zip is written under a ".writing" name and renamed only after finish succeeds, so the
    // final path never holds a half-written archive; on any failure the partial file is removed.
    const std::string partial = level.archivePath + ".writing";
    ZipWriter zip;
    bool ok = zip.open(partial, error);
    for (size_t i = 0; ok && i < entries.size(); ++i) {
        // A file named like any version entry added at the end is refused, since the archive would
        // then hold that name twice, ignoring case.
        for (const std::string& versionName : level.versionFileNames) {
            if (lowerAscii(entries[i].gameName) == lowerAscii(versionName)) {
                error = "the new tree holds a file named like the version file: " + entries[i].gameName;
                ok = false;
            }
        }
        if (!ok)
            break;
        std::string name = entries[i].gameName;
        // The launcher goes in under kNewLauncherFile and the level is marked, which DescribeLevel
        // reports.
        if (isLauncherProgram(name)) {
            name = kNewLauncherFile;
            level.newLauncher = true;
        }
        ok = zip.addFile(name, entries[i].path, error);
    }
    // The version file of the new level comes last (under each of its names): it is what tells
    // the launcher the level was reached, read from the top of the game folder after the
    // extraction.
    for (size_t i = 0; ok && i < level.versionFileNames.size(); ++i)
        ok = zip.addData(level.versionFileNames[i], to, error);
    // finish runs only if every add succeeded, and its result decides whether the rename happens.
    ok = ok && zip.finish(error);
    if (ok) {
        fs::rename(partial, level.archivePath, ec);
        if (ec) {
            error = "cannot write " + level.archivePath;
            ok = false;
        }
    }
    if (!ok) {
        fs::remove(partial, ec);
        return false;
    }
    // Entry counts are kept only on success; they feed the archive line of DescribeLevel.
    level.storedEntries = zip.storedEntries();
    level.deflatedEntries = zip.deflatedEntries();
    // The server version file naming `to` is written after the archive is in place; if that write
    // fails, false is returned with the archive already written.
    return writeText(level.versionFilePath, to, error);
}

std::string DescribeLevel(const std::string& from, const std::string& to, const LevelArchive& level)
{
    const LevelDifference& d = level.difference;
    std::ostringstream out;
    out << "level " << from << " -> " << to << ": " << d.added.size() << " new, " << d.changed.size()
        << " changed, " << d.unchanged << " unchanged, " << d.deleted.size() << " deleted\n";
    // The entry total is new plus changed plus one per version file name, e.g. 3 new, 2 changed
    // and names [N2, N1] give 7.
    out << "archive: " << level.archivePath << " ("
        << (d.added.size() + d.changed.size() + level.versionFileNames.size())
        << " entries: " << level.deflatedEntries << " deflated, " << level.storedEntries << " stored)\n";
    // The name list is printed only when the version file went in under more than one name.
    if (level.versionFileNames.size() > 1) {
        out << "version file inside under the names of every earlier level's first four characters:";
        for (const std::string& name : level.versionFileNames)
            out << " " << name;
        out << "\n";
    }
    out << "server version file: " << level.versionFilePath << " (" << to << ")\n";
    if (level.newLauncher)
        out << "the new launcher goes in as " << kNewLauncherFile
            << "; the self-update helper puts it in place\n";
    if (!d.deleted.empty()) {
        out << "deleted in the new tree; a patch archive cannot delete files, so these stay in "
               "players' game folders:\n";
        for (const std::string& name : d.deleted)
            out << "  " << name << "\n";
    }
    return out.str();
}

bool ReadLevelList(const std::string& listFile, std::vector<PublishedLevel>& levels, std::string& error)
{
    std::ifstream in(listFile);
    if (!in) {
        error = "cannot read " + listFile;
        return false;
    }
    const fs::path base = fs::path(listFile).parent_path();
    levels.clear();
    int number = 0;
    // Every line is counted, blank and comment lines included, so error positions match the file.
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A trailing CR is stripped so lists saved with CRLF endings read the same.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        PublishedLevel level;
        // Skips lines with no first word and lines whose first word starts with '#'; a '#' later
        // in the line becomes part of the tree path.
        if (!(words >> level.version) || level.version[0] == '#')
            continue;
        if (!IsVersionText(level.version)) {
            error = listFile + ":" + std::to_string(number) + ": " + notAVersion(level.version);
            return false;
        }
        std::string rest;
        // The tree is the rest of the line after the blanks following the version, so it may
        // contain spaces, and trailing spaces stay in it.
        std::getline(words >> std::ws, rest);
        if (rest.empty()) {
            error = listFile + ":" + std::to_string(number) + ": a level needs a version and a tree";
            return false;
        }
        const fs::path tree(rest);
        // A relative tree is resolved against the list's folder, e.g. a list at pub/levels.txt
        // naming v2 gives pub/v2.
        level.tree = (tree.is_absolute() ? tree : base / tree).string();
        // Each version must pass the same IsPatchNeeded test against the previous one that
        // MakeLevel applies to a pair.
        if (!levels.empty() && !IsPatchNeeded(level.version.c_str(), levels.back().version.c_str())) {
            error = listFile + ":" + std::to_string(number) + ": versions must grow from line to line (" +
                    level.version + " does not come after " + levels.back().version + ")";
            return false;
        }
        levels.push_back(level);
    }
    if (levels.size() < 2) {
        error = listFile + ": at least two levels are needed";
        return false;
    }
    return true;
}

namespace {
// "pc/" and the channel's folder, as the launcher builds its patch URLs.
fs::path channelPath(const std::string& host, const std::string& channel)
{
    // The URL builder gets an empty host, so only its relative part is appended below `host`.
    return fs::path(host) / MakePatchBaseUrl(std::string(), channel);
}
} // namespace

bool PublishLevels(const std::vector<PublishedLevel>& levels, const std::string& host,
                   const PublishOptions& options, std::string& report, std::string& error)
{
    if (levels.size() < 2 || options.channels.empty()) {
        error = "at least two levels and one channel are needed";
        return false;
    }
    std::ostringstream out;
    const std::string newest = levels.back().version;
    // Everything is built once in the first channel's folder; the other channels receive copies of
    // the names gathered in `files`.
    const fs::path first = channelPath(host, options.channels.front());
    std::vector<std::string> files;
    std::vector<std::string> earlier;
    // `earlier` holds every version before the current `from`, so archive i carries the version
    // file under the names of levels 0 to i. E.g. for levels A, B, C, A.zip carries A's name, and
    // B.zip carries A's and B's names, once if they coincide.
    for (size_t i = 0; i + 1 < levels.size(); ++i) {
        LevelArchive level;
        if (!MakeLevel(levels[i].tree, levels[i + 1].tree, levels[i].version, levels[i + 1].version,
                       first.string(), level, error, earlier))
            return false;
        out << DescribeLevel(levels[i].version, levels[i + 1].version, level);
        // Only the file name is recorded; the copy loop resolves it against each channel folder.
        files.push_back(levels[i].version + ".zip");
        earlier.push_back(levels[i].version);
    }
    // Every installation asks the version file named after its own level's first four
    // characters, the newest level's too (after crossing to it): each of those names the newest
    // level.
    std::set<std::string> prefixes;
    // Every level's name is written with the newest version in it, so an installation at any
    // level, the newest included, is pointed at the newest.
    for (const PublishedLevel& level : levels)
        prefixes.insert(versionFileName(level.version));
    for (const std::string& name : prefixes) {
        if (!writeText((first / name).string(), newest, error))
            return false;
        files.push_back(name);
    }
    // A full archive of the first tree, then each level's manifest, locating every file in the
    // newest archive that brings it.
    std::vector<ManifestArchiveFile> sources;
    if (options.fullBase) {
        const std::string name = "base-" + levels.front().version + ".zip";
        if (!WriteBaseArchive(levels.front().tree, (first / name).string(), error))
            return false;
        sources.push_back({name, (first / name).string()});
        files.push_back(name);
        out << "full archive of " << levels.front().version << ": " << (first / name).string() << "\n";
    }
    // `sources` grows by one archive per level: level 0 sees only the base archive if there is
    // one, and level i also sees the archives up to the one that brought it. BuildManifest lets a
    // later archive replace an earlier entry of the same name.
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string& level = levels[i].version;
        if (i > 0)
            sources.push_back(
                {levels[i - 1].version + ".zip", (first / (levels[i - 1].version + ".zip")).string()});
        patch::Manifest manifest;
        if (!BuildManifest(levels[i].tree, level, sources, manifest, error))
            return false;
        // What a launcher would refuse is not published: a name no game folder can hold (a
        // control character, ':'), which the text could not carry either.
        const std::string text = patch::WriteManifest(manifest);
        patch::Manifest readBack;
        std::string fault;
        if (!patch::ReadManifest(text, readBack, fault)) {
            error = "the manifest of " + levels[i].version + " would be refused: " + fault;
            return false;
        }
        const std::string name = patch::ManifestFileName(level);
        if (!writeText((first / name).string(), text, error))
            return false;
        files.push_back(name);
        // Counts the files that received an archive index of 0 or more, for the report.
        size_t located = 0;
        for (const patch::ManifestFile& file : manifest.files)
            located += file.archive >= 0 ? 1 : 0;
        out << "manifest: " << (first / name).string() << " (" << manifest.files.size() << " files, "
            << located << " in published archives)\n";
    }
    // Copying starts at the second channel; the first copy error stops publishing, and channels
    // already copied stay as written.
    for (size_t c = 1; c < options.channels.size(); ++c) {
        const fs::path folder = channelPath(host, options.channels[c]);
        std::error_code ec;
        fs::create_directories(folder, ec);
        for (const std::string& name : files) {
            fs::copy_file(first / name, folder / name, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "cannot write " + (folder / name).string();
                return false;
            }
        }
    }
    for (const std::string& channel : options.channels)
        out << "channel " << channel << ": " << channelPath(host, channel).string() << " serves " << newest
            << "\n";
    // Signing runs last and walks all of host/pc, so it also covers files already in other channel
    // folders there.
    if (!options.signingKey.empty()) {
        std::vector<std::string> signedFiles;
        std::string publicKey;
        if (!SignHostFolder(host, options.signingKey, signedFiles, publicKey, error))
            return false;
        out << "signed " << signedFiles.size() << " files; launcher setting: patchPublicKey=" << publicKey
            << "\n";
    }
    // `report` is set only when everything succeeded.
    report = out.str();
    return true;
}

bool SignHostFolder(const std::string& host, const std::string& privateKeyFile,
                    std::vector<std::string>& signedFiles, std::string& publicKey, std::string& error)
{
    // The public key is derived first, so an unusable key file fails before any file is signed.
    if (!PublicKeyOfPrivateKeyFile(privateKeyFile, publicKey, error))
        return false;
    const fs::path pc = fs::path(host) / "pc";
    std::error_code ec;
    std::vector<fs::path> targets;
    // Only one level of channel folders under host/pc is walked; entries that are not folders, and
    // files of other kinds inside them, are skipped.
    for (fs::directory_iterator channel(pc, ec), end; !ec && channel != end; channel.increment(ec)) {
        if (!channel->is_directory())
            continue;
        std::error_code inner;
        for (fs::directory_iterator it(channel->path(), inner), stop; !inner && it != stop;
             it.increment(inner)) {
            const std::string name = it->path().filename().string();
            // A file qualifies by suffix (.zip, the server version suffix or the manifest suffix)
            // and must be longer than the suffix alone.
            const bool archive = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
            const std::string suffix = kServerVersionSuffix;
            const bool version = name.size() > suffix.size() &&
                                 name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
            const std::string manifest = patch::kManifestSuffix;
            const bool described =
                name.size() > manifest.size() &&
                name.compare(name.size() - manifest.size(), manifest.size(), manifest) == 0;
            if (it->is_regular_file() && (archive || version || described))
                targets.push_back(it->path());
        }
    }
    // Only an error walking pc itself fails; an unreadable channel folder just adds no files.
    if (ec) {
        error = "no patch folders under " + pc.string();
        return false;
    }
    // Sorting gives a stable signing order and a stable order in signedFiles.
    std::sort(targets.begin(), targets.end());
    for (const fs::path& target : targets) {
        // The signed name is the path below `host` with '/' separators, e.g. pc/jscs/A.zip.
        const std::string name = fs::relative(target, host).generic_string();
        std::string digest, line;
        if (!Sha256OfFile(target.string(), digest)) {
            error = "cannot read " + target.string();
            return false;
        }
        // Each signature is written atomically beside its file with kSignatureSuffix; the first
        // failure stops the run, and signatures already written stay.
        if (!SignPatchContent(privateKeyFile, name, digest, line, error) ||
            !writeText(target.string() + kSignatureSuffix, line, error))
            return false;
        signedFiles.push_back(name);
    }
    return true;
}
