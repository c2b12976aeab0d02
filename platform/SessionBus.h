// The desktop's message bus, as far as the launcher's own process is concerned.
#pragma once

namespace platform {

// Call before the application object exists. Where the desktop runs no session bus, nothing in
// this process may start one: Qt's accessibility bridge asks for the bus as the first window
// shows, and without one the bus library would launch a bus daemon that outlives the program.
// A session that has a bus keeps it (and its screen readers). Nothing to do on Windows.
void keepSessionBusFromStarting();

} // namespace platform
