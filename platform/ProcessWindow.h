// The game's own window as the game box knows it: the first top-level window of this process.
#pragma once

#include <cstdint>

namespace platform {

// Native handle of the first top-level window (in the platform's enumeration order) that belongs
// to the current process; 0 when there is none. On POSIX the windows are those the process's Qt
// application created (library platform_window, which needs Qt there).
uintptr_t firstWindowOfProcess();

} // namespace platform
