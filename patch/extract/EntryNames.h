// The entry-name policy: which archive entries the extraction accepts and the game-folder name
// each stands for. Names that climb out of the game folder, are absolute, carry a drive letter
// or mean something else on Windows are refused, as are symbolic links, encrypted entries and
// compression methods other than stored and deflated.
#pragma once

#include <string>

struct ZipEntry;

// The game-folder name an archive entry name stands for: "." and empty components dropped,
// ".." resolved, components joined with '\'. False for absolute names, names with a drive
// letter, names that climb above the game folder, and names Windows treats specially: device
// names in any component ("CON", "aux.txt", "Data\NUL"), components ending in a dot or a blank
// ("Hastor.exe." and "Tolvane.exe " are "Hastor.exe" and "Tolvane.exe" there), colons
// (alternate data streams) and control characters.
bool NormalizeEntryName(const std::string& entryName, std::string& relativeName);

// Whether `name` is a game-folder name as NormalizeEntryName makes them: not empty, '\'
// separated, and accepted by the same rules. The one rule for every name that comes from a
// patch host, in an archive or a manifest.
bool IsGameFolderName(const std::string& name);

namespace extract {

// What the calling thread decided about an entry before any data is written.
struct EntryPlan
{
    bool accepted = false;
    bool directory = false;
    std::string relativeName;
    std::string refusal;
};

// Decides about an entry before any data is written: accepted (with its game-folder name) or
// refused (with the reason the log gives).
EntryPlan planEntry(const ZipEntry& entry);

} // namespace extract
