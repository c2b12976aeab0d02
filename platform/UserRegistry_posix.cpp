/*
 * Keeps per-user strings in one text file per key: the key's backslashes become folders under the
 * config home, and the file holds "name=value" lines sorted by name. A write reads the whole file
 * into a map, sets one value and rewrites the file atomically; a read parses the same file and
 * looks up one name, so a missing file simply reads as empty.
 */
#include "platform/UserRegistry.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

namespace platform {

namespace {

std::string configHome()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg)
        return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config";
}

void makeParents(const std::string& file)
{
    // Starting at 1 skips the leading slash; each prefix ending before a slash is made with
    // owner-only rights, and failures such as an existing folder are ignored.
    for (size_t pos = 1; (pos = file.find('/', pos)) != std::string::npos; ++pos)
        ::mkdir(file.substr(0, pos).c_str(), 0700);
}

std::map<std::string, std::string> readValues(const std::string& file)
{
    std::map<std::string, std::string> values;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Split at the first '=', so a value may hold '='; lines without one are skipped, and a
        // repeated name keeps its last value.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

} // namespace

std::string userRegistryFile(const std::string& key)
{
    std::string relative;
    for (char c : key)
        relative += (c == '\\') ? '/' : c;
    return configHome() + "/" + relative + ".reg";
}

bool writeUserString(const std::string& key, const std::string& valueName, const std::string& value)
{
    // A value holding a line end could not be read back as one value: refuse it.
    if (valueName.find_first_of("=\n") != std::string::npos || value.find('\n') != std::string::npos)
        return false;
    const std::string file = userRegistryFile(key);
    makeParents(file);
    auto values = readValues(file);
    values[valueName] = value;
    std::ostringstream out;
    for (const auto& [name, text] : values)
        out << name << '=' << text << '\n';
    return writeFileAtomically(file, out.str());
}

std::optional<std::string> readUserString(const std::string& key, const std::string& valueName)
{
    const auto values = readValues(userRegistryFile(key));
    const auto it = values.find(valueName);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

} // namespace platform
