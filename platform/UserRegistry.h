// Per-user string values under a registry key below HKEY_CURRENT_USER. On Linux each key is a
// small "name=value" file under $XDG_CONFIG_HOME (default ~/.config): "Software\Selka_Brevin"
// becomes ~/.config/Software/Selka_Brevin.reg.
#pragma once

#include <optional>
#include <string>

namespace platform {

bool writeUserString(const std::string& key, const std::string& valueName, const std::string& value);
std::optional<std::string> readUserString(const std::string& key, const std::string& valueName);

#ifndef _WIN32
// Host file that holds `key` (exposed for documentation and tests).
std::string userRegistryFile(const std::string& key);
#endif

} // namespace platform
