/*
 * Turns Windows-style relative names into host paths. On Windows, resolveGamePath only joins the
 * name to the base and turns slashes into backslashes. Elsewhere it walks the name one component
 * at a time, and matchEntry reads each folder to find an existing entry of any case.
 * GamePathResolver makes the same walk but keeps each folder's listing in m_listings, and
 * remembers the last folder reached so that the next name in it skips the walk. For the kept
 * listings to match the disk, the caller reports each path it creates from resolve's results
 * through created().
 */
#include "platform/GamePath.h"

#include <cctype>
#include <vector>

#ifndef _WIN32
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace platform {

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Both sides are cast to unsigned char first, since tolower is undefined for negative char
        // values other than EOF.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

namespace {

#ifndef _WIN32
std::vector<std::string> splitComponents(const std::string& name)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : name) {
        // Empty components from doubled, leading or trailing separators are dropped: "a\\/b/"
        // gives {"a", "b"}.
        if (c == '\\' || c == '/') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

bool exists(const std::string& path)
{
    struct stat st;
    // lstat also counts a dangling link as existing, so it is matched by its exact name.
    return lstat(path.c_str(), &st) == 0;
}

// The existing entry of `dir` that equals `component` ignoring case; an exact match wins.
std::string matchEntry(const std::string& dir, const std::string& component)
{
    const std::string probe = (dir.empty() ? std::string(".") : dir);
    // The exact spelling is tried first, which avoids reading the folder when the name exists as
    // written.
    if (exists(probe + "/" + component))
        return component;
    DIR* d = opendir(probe.c_str());
    // When the folder cannot be read, the component keeps its spelling.
    if (!d)
        return component;
    std::string found = component;
    while (dirent* e = readdir(d)) {
        // The first match in readdir order wins, and that order is the file system's own.
        if (equalsIgnoringCase(e->d_name, component)) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}
#endif

} // namespace

std::string resolveGamePath(const std::string& name, const std::string& base)
{
#ifdef _WIN32
    // Base "C:\game" and "system/launcher.sav" give "C:\game\system\launcher.sav".
    std::string out = base;
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += '\\';
    for (char c : name)
        out += (c == '/') ? '\\' : c;
    return out;
#else
    // Absolute names start at "/" and ignore `base`.
    const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
    std::string dir = absolute ? std::string() : base;
    std::string out = absolute ? std::string("/") : base;
    if (!out.empty() && out.back() != '/')
        out += '/';
    const std::vector<std::string> parts = splitComponents(name);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string actual = part;
        if (part != "." && part != "..")
            actual = matchEntry(absolute && dir.empty() ? std::string("/") : dir, part);
        out += actual;
        if (i + 1 < parts.size())
            out += '/';
        // `dir` follows the path built so far. With base "g" and an existing "g/Data/3DData",
        // "data\3ddata" gives "g/Data/3DData".
        dir = out;
    }
    if (out.empty())
        out = ".";
    return out;
#endif
}

GamePathResolver::GamePathResolver(std::string base) : m_base(std::move(base))
{
    // At least one character is kept, so "/" stays "/" while "g//" becomes "g".
    while (m_base.size() > 1 && (m_base.back() == '/' || m_base.back() == '\\'))
        m_base.pop_back();
}

#ifdef _WIN32
std::string GamePathResolver::resolve(const std::string& name, bool* isNew)
{
    if (isNew)
        *isNew = false;
    return resolveGamePath(name, m_base);
}

void GamePathResolver::created(const std::string&) {}
#else
namespace {
std::string lowerCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

bool GamePathResolver::add(Listing& listing, const std::string& name)
{
    // The exact set rejects a name it already holds, so a repeated name never reaches byLowerCase.
    if (!listing.exact.insert(name).second)
        return false;
    // emplace leaves an existing key alone, so the first spelling found stays the one returned.
    listing.byLowerCase.emplace(lowerCase(name), name);
    return true;
}

GamePathResolver::Listing& GamePathResolver::listing(const std::string& dir)
{
    const auto found = m_listings.find(dir);
    if (found != m_listings.end())
        return found->second;
    // The entry is created even when the folder cannot be opened, so a missing folder is stored as
    // empty and not read again; created() fills it later.
    Listing& fresh = m_listings[dir];
    if (DIR* d = opendir(dir.empty() ? "." : dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                add(fresh, name);
        }
        closedir(d);
    }
    return fresh;
}

std::string GamePathResolver::match(Listing& entries, const std::string& part, bool& found)
{
    // An exact match comes first, so when two spellings both exist, the one asked for is returned.
    found = entries.exact.count(part) != 0;
    if (found)
        return part;
    const auto twin = entries.byLowerCase.find(lowerCase(part));
    found = twin != entries.byLowerCase.end();
    return found ? twin->second : part;
}

std::string GamePathResolver::resolve(const std::string& name, bool* isNew)
{
    if (isNew)
        *isNew = false;
    // Absolute names take the uncached route of resolveGamePath.
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return resolveGamePath(name, m_base);
    const size_t cut = name.find_last_of("/\\");
    const std::string folderName = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    const std::string leaf = cut == std::string::npos ? name : name.substr(cut + 1);
    const bool plainLeaf = !leaf.empty() && leaf != "." && leaf != "..";
    // Names of the same written folder skip the walk. After "Data\a.bin" led to "g/Data/",
    // "Data\b.bin" costs one lookup in the kept listing.
    if (m_lastListing && plainLeaf && folderName == m_lastFolderName) {
        bool found = false;
        std::string path = m_lastPrefix + match(*m_lastListing, leaf, found);
        if (isNew)
            *isNew = !found;
        return path;
    }

    std::string out = m_base;
    if (!out.empty() && out.back() != '/')
        out += '/';
    std::string dir = m_base;
    const std::vector<std::string> parts = splitComponents(name);
    // Whether every folder on the way exists and is named plainly: only then may the next name
    // of the same folder skip the walk.
    bool foldersFound = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == "." || part == "..") {
            // A "." or ".." before the leaf turns off the shortcut for the folder reached through
            // it.
            foldersFound = foldersFound && last;
            out += part;
        } else {
            Listing& entries = listing(dir);
            if (last && plainLeaf) {
                m_lastFolderName = folderName;
                m_lastPrefix = out;
                // If any folder on the way was missing, its listing is the empty one stored for
                // it, so nothing is kept for the shortcut.
                m_lastListing = foldersFound ? &entries : nullptr;
            }
            bool found = false;
            out += match(entries, part, found);
            // Only the leaf decides `isNew`. A missing folder's listing is empty, so a leaf below
            // it is always reported new.
            if (last && isNew)
                *isNew = !found;
            foldersFound = foldersFound && found;
        }
        // Listings are kept under the folder's path without a trailing separator, the way
        // created() names them.
        dir = out;
        if (!last)
            out += '/';
    }
    return out.empty() ? std::string(".") : out;
}

void GamePathResolver::created(const std::string& hostPath)
{
    // A new file in the folder of the last name resolved.
    if (m_lastListing && hostPath.size() > m_lastPrefix.size() &&
        hostPath.compare(0, m_lastPrefix.size(), m_lastPrefix) == 0 &&
        hostPath.find('/', m_lastPrefix.size()) == std::string::npos) {
        add(*m_lastListing, hostPath.substr(m_lastPrefix.size()));
        return;
    }
    // Every component below the base may be new; each is added to its folder's listing if that
    // listing is kept (a folder not listed yet is read from the disk when first needed). A new
    // name anywhere else may change where the last folder resolves to.
    size_t start = m_base.size();
    while (start < hostPath.size() && hostPath[start] == '/')
        ++start;
    for (size_t end = start; end <= hostPath.size(); ++end) {
        if (end < hostPath.size() && hostPath[end] != '/')
            continue;
        if (end > start) {
            const std::string dir = start == 0 ? std::string() : hostPath.substr(0, start - 1);
            // With base "/", the parent of "/x" comes out empty and is looked up under "/", the
            // key the listing was stored with.
            const auto found = m_listings.find(dir.empty() && !m_base.empty() ? m_base : dir);
            // A name new to a listing other than the last one may create a folder on the way to
            // it, so the shortcut is dropped.
            if (found != m_listings.end() && add(found->second, hostPath.substr(start, end - start)) &&
                &found->second != m_lastListing)
                m_lastListing = nullptr;
        }
        start = end + 1;
    }
}
#endif

} // namespace platform
