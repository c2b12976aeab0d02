// Serving a toolkit's posted events from a thread's own message loop, for a library (the channel
// adapter) that brings a toolkit into a game whose loop it does not own.
#pragma once

namespace platform {

using MessageHookCallback = void (*)();

// Windows: installs a message hook on the calling thread that calls `serve` each time the thread's
// loop takes a message off its queue (GetMessage, or PeekMessage with removal), so posted events
// run between the game's own messages. One hook per process; a second call keeps the first.
// POSIX: there is nothing to hook. The toolkit's dispatcher runs on the thread's default GLib main
// context, which a game's GLib loop iterates; returns false and installs nothing.
bool installMessageHook(MessageHookCallback serve);
void removeMessageHook();

} // namespace platform
