// Turns the game folder's Windows-style relative names ("system\launcher.sav", "Data\3DData") into
// host paths. Backslash and slash both separate components; on hosts with case-sensitive file
// systems every component that already exists is matched without regard to (ASCII) case, so a
// patch never creates a second folder that differs from an existing one only in case.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace platform {

// Resolves `name` against `base` (empty: the current folder). Components that do not exist yet
// are kept as written. Absolute names keep their root. The result uses the host's separator.
std::string resolveGamePath(const std::string& name, const std::string& base = std::string());

// resolveGamePath for many names in a row while only the caller changes the folders involved
// (one extraction): each folder is listed once and its listing kept, and what the caller creates
// is added with created(). Resolving n new names in one folder then costs n lookups instead of
// n listings of an ever larger folder.
class GamePathResolver
{
public:
    explicit GamePathResolver(std::string base);

    // `isNew`, when given, tells whether the name is known not to exist: its folder's listing
    // holds it in no spelling. Where names are not listed (Windows) it is always false.
    std::string resolve(const std::string& name, bool* isNew = nullptr);
    // `hostPath` (a result of resolve) now exists, with every folder on its way.
    void created(const std::string& hostPath);

private:
    struct Listing
    {
        std::unordered_set<std::string> exact;
        std::unordered_map<std::string, std::string> byLowerCase; // the first spelling found
    };
    Listing& listing(const std::string& dir);
    // False when the listing had that name already.
    static bool add(Listing& listing, const std::string& name);
    // The spelling of `part` in `entries` (an exact match first), and whether it is there.
    static std::string match(Listing& entries, const std::string& part, bool& found);

    std::string m_base;
    std::unordered_map<std::string, Listing> m_listings;
    // Names of one folder usually come in a row: the folder part of the last name resolved, as
    // written (up to its last separator), the host path it led to (with a trailing separator
    // unless empty) and that folder's listing, kept when every folder on the way existed.
    // Dropped when a new name appears in any other listing, which could change the way.
    std::string m_lastFolderName;
    std::string m_lastPrefix;
    Listing* m_lastListing = nullptr;
};

// ASCII case-insensitive comparison, the way the game folder's names compare on Windows.
bool equalsIgnoringCase(const std::string& a, const std::string& b);

} // namespace platform
