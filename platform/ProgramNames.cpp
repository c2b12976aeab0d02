/*
 * Maps a Windows program or module name to the host's form: on Windows it is returned unchanged;
 * elsewhere a trailing ".exe" is dropped and a ".dll" becomes "lib<stem>.so" in the same folder,
 * with the suffix matched in any case.
 */
#include "platform/ProgramNames.h"

#include "platform/GamePath.h"

namespace platform {

#ifndef _WIN32
namespace {
bool endsWithIgnoringCase(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && equalsIgnoringCase(s.substr(s.size() - suffix.size()), suffix);
}
} // namespace
#endif

std::string hostProgramName(const std::string& windowsName)
{
#ifdef _WIN32
    return windowsName;
#else
    if (endsWithIgnoringCase(windowsName, ".exe"))
        return windowsName.substr(0, windowsName.size() - 4);
    if (endsWithIgnoringCase(windowsName, ".dll")) {
        const std::string stem = windowsName.substr(0, windowsName.size() - 4);
        // Either separator counts, so "bin\X.dll" keeps "bin\" as its folder and gives
        // "bin\libX.so".
        const size_t slash = stem.find_last_of("/\\");
        const std::string dir = slash == std::string::npos ? std::string() : stem.substr(0, slash + 1);
        const std::string file = slash == std::string::npos ? stem : stem.substr(slash + 1);
        return dir + "lib" + file + ".so";
    }
    return windowsName;
#endif
}

} // namespace platform
