/*
 * Moves staged entries to their places in the game folder, and checks an archive before anything
 * is written. placeFile creates each parent folder once per extraction, tracked in madeFolders,
 * and tells the resolver of every folder and file it makes. A new target without execute bits
 * takes an unnamed staged file directly, through the folder TargetFolder holds open. Every other
 * target gets the file under its staging name first, then the old file's mode, then a rename over
 * it, with a copy where the rename fails. checkArchive refuses overlapping entries, then compares
 * the needed bytes with the free space of each disk.
 */
#include "patch/extract/Placement.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

using extract::TargetFolder;

namespace {

// Names the unnamed file `file` `target`, in its folder `parent` held open where it can be.
bool linkInPlace(int file, const std::string& target, const std::string& parent, TargetFolder& folder)
{
    // When the folder cannot be opened (-1), the file is named by its full path instead.
    const int open = folder.open(parent);
    if (open < 0)
        return platform::linkUnnamedFile(file, target);
    // Relative to the open folder only the last component counts; both separators are accepted, as
    // in parentOf.
    const size_t slash = target.find_last_of("/\\");
    return platform::linkUnnamedFileAt(file, open,
                                       slash == std::string::npos ? target : target.substr(slash + 1));
}

} // namespace

namespace extract {

std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return std::string();
    // A slash at position 0 keeps the root: "/a" gives "/", not "", which would mean the current
    // folder; "a/b/c" gives "a/b" and "c" gives "".
    return path.substr(0, slash == 0 ? 1 : slash);
}

bool makeFolder(const std::string& path, platform::GamePathResolver& resolver, std::string& error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    // Success is judged by what exists afterwards, so a folder that was already there passes and a
    // file of that name fails.
    if (!fs::is_directory(path, ec)) {
        error = "cannot create folder " + path;
        return false;
    }
    resolver.created(path);
    return true;
}

bool placeFile(StagedEntry& staged, const std::string& stagingName, const std::string& target,
               bool targetIsNew, unsigned executeBits, platform::GamePathResolver& resolver,
               std::unordered_set<std::string>& madeFolders, TargetFolder& folder, std::string& error)
{
    const std::string parent = parentOf(target);
    // Each parent is created once per extraction; an empty parent is the current folder and needs
    // nothing.
    if (!parent.empty() && !madeFolders.count(parent)) {
        if (!makeFolder(parent, resolver, error))
            return false;
        madeFolders.insert(parent);
    }
    if (staged.unnamed) {
        // A failed link falls through to the named route below instead of ending the entry.
        if (targetIsNew && executeBits == 0 && linkInPlace(staged.unnamed.get(), target, parent, folder)) {
            // Placed; the caller closes the file.
            resolver.created(target);
            return true;
        }
        // A file to replace, a mode to set, a target on another disk: the named route.
        const bool named = platform::linkUnnamedFile(staged.unnamed.get(), stagingName);
        // The unnamed file is closed whether or not it got a name; from here the data lives only
        // under stagingName.
        staged.unnamed.reset();
        if (!named) {
            error = "cannot give the staged file of " + target + " a name";
            return false;
        }
    }
    if (!targetIsNew)
        platform::clearReadOnly(target);
    // Only an existing target has a mode to carry; a new one needs this step only for execute
    // bits.
    if ((!targetIsNew || executeBits != 0) && !platform::carryFileMode(stagingName, target, executeBits)) {
        error = "cannot set the permissions of " + target;
        return false;
    }
    std::error_code ec;
    fs::rename(stagingName, target, ec);
    // A rename that fails for any reason is retried as a copy; if that fails too, the rename's
    // error is the one reported.
    if (ec && !platform::copyFileAtomically(stagingName, target)) {
        error = "cannot replace " + target + ": " + ec.message();
        return false;
    }
    resolver.created(target);
    return true;
}

// Refuses, before anything is written, archives whose entries share data and archives that
// cannot fit: the declared sizes, less what the files they replace hold, against the free
// space of each disk they go to.
bool checkArchive(const ZipReader& zip, const std::vector<EntryPlan>& plans, const std::string& gameFolder,
                  platform::GamePathResolver& resolver, std::string& reason)
{
    std::string overlap;
    if (!zip.entriesAreDisjoint(overlap)) {
        reason = "entries share data in the archive (" + overlap + ")";
        return false;
    }
    struct Need
    {
        unsigned long long bytes = 0;
        unsigned long long freed = 0;
        unsigned long long free = 0;
        std::string where;
    };
    std::map<std::string, Need> needs;
    std::map<std::string, std::string> volumeOfFolder;
    const std::vector<ZipEntry>& entries = zip.entries();
    for (size_t i = 0; i < plans.size(); ++i) {
        if (!plans[i].accepted || plans[i].directory)
            continue;
        bool isNew = false;
        const std::string target = resolver.resolve(plans[i].relativeName, &isNew);
        const std::string parent = parentOf(target);
        std::error_code ec;
        auto known = volumeOfFolder.find(parent);
        if (known == volumeOfFolder.end()) {
            // The disk of the nearest folder on the way that exists already.
            fs::path folder = parent;
            // Folders the archive will create do not exist yet: "game/new/sub" with only "game" on
            // disk is measured on the disk of "game".
            while (!folder.empty() && !fs::is_directory(folder, ec))
                folder = folder.parent_path();
            const std::string key =
                folder.empty() ? (gameFolder.empty() ? "." : gameFolder) : folder.string();
            platform::DiskSpace space;
            // A disk whose free space cannot be read is not checked, and its entries are left out
            // of the sums.
            if (!platform::diskSpace(key, space))
                continue;
            // Each distinct parent folder asks for disk space once; later entries in it reuse the
            // volume found here.
            known = volumeOfFolder.emplace(parent, space.volume).first;
            Need& need = needs[space.volume];
            need.free = space.freeBytes;
            if (need.where.empty())
                need.where = key;
        }
        Need& need = needs[known->second];
        need.bytes += entries[i].uncompressedSize;
        if (isNew)
            continue;
        // A replaced file whose size cannot be read frees nothing in the sum.
        const auto replaced = fs::file_size(target, ec);
        if (!ec)
            need.freed += replaced;
    }
    for (const auto& [volume, need] : needs) {
        // Example: 500 bytes to write and 200 freed leave 300 missing; with 250 free the archive
        // is refused. More freed than written counts as 0.
        const unsigned long long missing = need.bytes > need.freed ? need.bytes - need.freed : 0;
        if (missing > need.free) {
            reason = "not enough free space: the archive needs " + std::to_string(missing) +
                     " bytes more on the disk of " + need.where + ", which has " + std::to_string(need.free) +
                     " bytes free";
            return false;
        }
    }
    return true;
}

} // namespace extract
