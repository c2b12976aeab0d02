/*
 * Reads the whole file and walks its lines once, tracking whether the latest header names
 * `section`. The first line there whose key matches gives the value; a missing file, section or
 * key gives `fallback`.
 */
#include "launcher/ProfileFile.h"

#include "launcher/TextLines.h"
#include "platform/AsciiText.h"
#include "platform/FileSystem.h"
#include "platform/GamePath.h"

namespace {
std::string trim(const std::string& s)
{
    return platform::trimmed(s, " \t");
}
} // namespace

std::string readProfileString(const std::string& section, const std::string& key, const std::string& fallback,
                              const std::string& file, size_t bufferSize)
{
    std::string content;
    if (!platform::readWholeFile(platform::resolveGamePath(file), content))
        return fallback;
    bool inSection = false;
    for (const std::string& raw : splitTextLines(content)) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == ';')
            continue;
        // A header without a closing bracket leaves no section open, so its keys never match.
        if (line[0] == '[') {
            const size_t close = line.find(']');
            inSection = close != std::string::npos &&
                        platform::equalsIgnoringCase(trim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection)
            continue;
        const size_t eq = line.find('=');
        // Only the first matching key counts; a later duplicate is never reached.
        if (eq == std::string::npos || !platform::equalsIgnoringCase(trim(line.substr(0, eq)), key))
            continue;
        std::string value = trim(line.substr(eq + 1));
        if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                                  (value.front() == '\'' && value.back() == '\'')))
            value = value.substr(1, value.size() - 2);
        // Leaves room for a terminator: with 260, at most 259 characters come back, and a zero
        // size cuts nothing.
        if (bufferSize > 0 && value.size() > bufferSize - 1)
            value.resize(bufferSize - 1);
        return value;
    }
    return fallback;
}
