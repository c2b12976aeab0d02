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
    return lstat(path.c_str(), &st) == 0;
}

// The existing entry of `dir` that equals `component` ignoring case; an exact match wins.
std::string matchEntry(const std::string& dir, const std::string& component)
{
    const std::string probe = (dir.empty() ? std::string(".") : dir);
    if (exists(probe + "/" + component))
        return component;
    DIR* d = opendir(probe.c_str());
    if (!d)
        return component;
    std::string found = component;
    while (dirent* e = readdir(d)) {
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
    std::string out = base;
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += '\\';
    for (char c : name)
        out += (c == '/') ? '\\' : c;
    return out;
#else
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
        dir = out;
    }
    if (out.empty())
        out = ".";
    return out;
#endif
}

GamePathResolver::GamePathResolver(std::string base) : m_base(std::move(base))
{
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

void GamePathResolver::add(Listing& listing, const std::string& name)
{
    listing.exact.insert(name);
    listing.byLowerCase.emplace(lowerCase(name), name);
}

GamePathResolver::Listing& GamePathResolver::listing(const std::string& dir)
{
    const auto found = m_listings.find(dir);
    if (found != m_listings.end())
        return found->second;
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

std::string GamePathResolver::resolve(const std::string& name, bool* isNew)
{
    if (isNew)
        *isNew = false;
    if (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        return resolveGamePath(name, m_base);
    std::string out = m_base;
    if (!out.empty() && out.back() != '/')
        out += '/';
    std::string dir = m_base;
    const std::vector<std::string> parts = splitComponents(name);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        std::string actual = part;
        if (part != "." && part != "..") {
            Listing& entries = listing(dir);
            bool found = entries.exact.count(part) != 0;
            if (!found) {
                const auto match = entries.byLowerCase.find(lowerCase(part));
                found = match != entries.byLowerCase.end();
                if (found)
                    actual = match->second;
            }
            if (isNew && i + 1 == parts.size())
                *isNew = !found;
        }
        out += actual;
        // Listings are kept under the folder's path without a trailing separator, the way
        // created() names them.
        dir = out;
        if (i + 1 < parts.size())
            out += '/';
    }
    return out.empty() ? std::string(".") : out;
}

void GamePathResolver::created(const std::string& hostPath)
{
    // Every component below the base may be new; each is added to its folder's listing if that
    // listing is kept (a folder not listed yet is read from the disk when first needed).
    size_t start = m_base.size();
    while (start < hostPath.size() && hostPath[start] == '/')
        ++start;
    for (size_t end = start; end <= hostPath.size(); ++end) {
        if (end < hostPath.size() && hostPath[end] != '/')
            continue;
        if (end > start) {
            const std::string dir = start == 0 ? std::string() : hostPath.substr(0, start - 1);
            const auto found = m_listings.find(dir.empty() && !m_base.empty() ? m_base : dir);
            if (found != m_listings.end())
                add(found->second, hostPath.substr(start, end - start));
        }
        start = end + 1;
    }
}
#endif

} // namespace platform
