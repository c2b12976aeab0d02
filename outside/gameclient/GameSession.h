// The sample clients' use of the channel adapter: load Vantrel, run the session's steps, record
// every callback. Shared by the X11/GLib client (main.cpp) and the Win32 client
// (outside/wingameclient); each provides the loop and window functions declared below.
#pragma once

#include <cstdint>
#include <map>
#include <string>

constexpr const char* kRecordFile = "SELKAClient.record";
constexpr const char* kSessionFile = "SELKAClient.session";
constexpr const char* kReadyFile = "SELKAClient.ready";

struct SessionFiles
{
    std::string session = kSessionFile; // "key=value" lines: the steps and the texts of the calls
    std::string record = kRecordFile;   // appended to
    std::string adapter;                // the adapter's file when the session names none
    std::string steps;                  // replaces the session's "steps" when not empty
};

// Starts the steps of the session file when it exists; false when there is none. `finished` runs
// once after the last step (or the first failure).
bool startGameSession(const SessionFiles& files, void (*finished)());

// Provided by the client's window.
void showStatus(const std::string& text);
void showCallback(const std::string& text);
std::uintptr_t gameWindowId();
// Windows of this process that are shown now, other than the game's own (the SDK's windows and
// toasts): window id and a description starting with the size, "<width>x<height>".
std::map<std::uintptr_t, std::string> shownSdkWindows();

// Provided by the client's loop: timers run from the client's own loop. `tick` returns true to
// run again after the same time; 0 ms runs at the loop's next pass.
using TimerTick = bool (*)();
unsigned startTimer(unsigned ms, TimerTick tick);
void stopTimer(unsigned id);
// The adapter, loaded the way the client's system loads a library; null with `error` set.
void* loadLibrary(const std::string& path, std::string& error);
void* librarySymbol(void* library, const char* name);
