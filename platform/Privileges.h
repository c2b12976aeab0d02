// Facts about the rights our process runs with.
#pragma once

namespace platform {

// True when the process runs as the POSIX super-user. Always false on Windows, where an
// administrator's process is still an ordinary user process for the purposes of sandboxing.
bool runningAsSuperUser();

} // namespace platform
