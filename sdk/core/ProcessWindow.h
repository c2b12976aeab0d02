// The game's own window as the game box knows it: the first top-level window of this process.
#pragma once

#include <QtGlobal>

namespace sdk {

// Native handle of the first top-level window (in the platform's enumeration order) that belongs
// to the current process; 0 when there is none.
quintptr firstWindowOfProcess();

} // namespace sdk
