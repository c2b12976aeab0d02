// Placement: moving a staged entry to its place in the game folder (folders made on the way,
// the replaced file's permissions kept, a copy where a rename cannot reach), and the check,
// before anything is written, that the archive's entries do not share data and fit on the disks
// they go to.
#pragma once

#include "patch/extract/EntryNames.h"
#include "patch/extract/Staging.h"
#include "platform/GamePath.h"

#include <string>
#include <unordered_set>
#include <vector>

class ZipReader;

namespace extract {

// The folder part of a resolved path ("" for a name in the current folder), without building a
// std::filesystem::path for every entry.
std::string parentOf(const std::string& path);

bool makeFolder(const std::string& path, platform::GamePathResolver& resolver, std::string& error);

// The folder the last file went to, held open: files of one folder, which usually come in a
// row, are named in it without walking its path each time. Only the extraction changes the
// folders it places files in, and it never removes or replaces one.
class TargetFolder
{
public:
    TargetFolder() = default;
    ~TargetFolder() { platform::closeFolder(m_folder); }
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // The open folder `path` (a resolved host path, "" for the current folder), or -1.
    int open(const std::string& path)
    {
        if (m_folder < 0 || path != m_path) {
            platform::closeFolder(m_folder);
            m_folder = platform::openFolder(path);
            m_path = path;
        }
        return m_folder;
    }

private:
    int m_folder = -1;
    std::string m_path;
};

// Moves a staged entry to its place, replacing a file of the same name (read-only included)
// and keeping that file's permissions. A target on another file system (a game subfolder moved
// to another disk) cannot take a rename from the staging folder: it gets a copy, flushed to
// its disk, that replaces it in one step. A target known to be new has no permissions to keep:
// the staged file has the mode every new file gets, and a file without a name simply gets the
// target's. `stagingName` is where a named staged file lies, or where an unnamed one gets its
// name when it cannot take the target's directly.
bool placeFile(StagedEntry& staged, const std::string& stagingName, const std::string& target,
               bool targetIsNew, unsigned executeBits, platform::GamePathResolver& resolver,
               std::unordered_set<std::string>& madeFolders, TargetFolder& folder, std::string& error);

// Refuses, before anything is written, archives whose entries share data and archives that
// cannot fit: the declared sizes, less what the files they replace hold, against the free
// space of each disk they go to.
bool checkArchive(const ZipReader& zip, const std::vector<EntryPlan>& plans, const std::string& gameFolder,
                  platform::GamePathResolver& resolver, std::string& reason);

} // namespace extract
