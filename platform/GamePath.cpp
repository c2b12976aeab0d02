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

} // namespace platform
