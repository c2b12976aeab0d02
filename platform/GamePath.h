// Turns the game folder's Windows-style relative names ("system\launcher.sav", "Data\3DData") into
// host paths. Backslash and slash both separate components; on hosts with case-sensitive file
// systems every component that already exists is matched without regard to (ASCII) case, so a
// patch never creates a second folder that differs from an existing one only in case.
#pragma once

#include <string>

namespace platform {

// Resolves `name` against `base` (empty: the current folder). Components that do not exist yet
// are kept as written. Absolute names keep their root. The result uses the host's separator.
std::string resolveGamePath(const std::string& name, const std::string& base = std::string());

// ASCII case-insensitive comparison, the way the game folder's names compare on Windows.
bool equalsIgnoringCase(const std::string& a, const std::string& b);

} // namespace platform
