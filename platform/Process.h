// Starting programs from the game folder and facts about our own process.
#pragma once

#include <string>

namespace platform {

enum class StartStyle
{
    Plain,    // zeroed start-up record (the launcher's hand-off to the helper)
    Relaunch, // zeroed record with show-window "normal" but no flag that applies it (the helper
              // starting the launcher again)
    Client,   // the game client's start-up record: size/position/std-handle flags, default error mode
};

// Starts `program` detached, without waiting for it and without inheriting our handles.
// `arguments` is the exact argument text the program receives (on Windows its whole command
// line, on POSIX its single argument; empty means none). The working directory and environment
// are ours. Returns false when the program could not be started.
bool startProgram(const std::string& program, const std::string& arguments,
                  StartStyle style = StartStyle::Plain);

// Full path of the running executable, file name included.
std::string executablePath();

// Clears the read-only attribute (on POSIX: gives the owner write permission).
bool clearReadOnly(const std::string& path);

// Sleeps the calling thread.
void sleepMilliseconds(unsigned ms);

// Milliseconds since some fixed point, wrapping like a 32-bit tick count.
unsigned tickCount();

// Processor cores this process may run on (at least 1).
unsigned availableCores();

} // namespace platform
