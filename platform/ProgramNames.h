// The one place where the Windows names of programs and modules in the game folder map to the
// host's conventions: on Windows they stay as they are; on Linux "Tolvane.exe" is "Tolvane" and
// "GrallicFileStorage.dll" is "libGrallicFileStorage.so".
#pragma once

#include <string>

namespace platform {

std::string hostProgramName(const std::string& windowsName);

} // namespace platform
