// A game-like host of the channel adapter for tests: loads libVantrel at run time, binds its eight
// exports, owns a native X11 window for gameInit, and runs the thread's GLib main context as the
// game's loop (Qt's posted events, network replies and both SDKs' callbacks run from it).
#pragma once

#include <functional>
#include <string>

using TextCallback = void (*)(char*);

struct VantrelExports
{
    void (*gameInit)(void*, char*, char*, char*, char*, char*, char*, char*, char*, char*, TextCallback,
                     TextCallback) = nullptr;
    void (*gameLogin)(TextCallback, TextCallback) = nullptr;
    void (*gameLogout)() = nullptr;
    void (*gamePay)(char*, char*, char*, char*, char*, char*, char*, char*, char*, char*, char*, char*,
                    TextCallback) = nullptr;
    void (*gameSubmitInfo)(int, char*, char*, char*, char*, char*, char*, TextCallback,
                           TextCallback) = nullptr;
    char* (*ansiToUtf8QS)(const char*) = nullptr;
    char* (*gbkToUtf8QS)(const char*) = nullptr;
    char* (*unicodeToUtf8QS)(const char*) = nullptr;
};

// Loads the adapter from `folder` (default: the build's game folder); empty error when all eight
// exports were found.
VantrelExports loadVantrel(std::string& error, const std::string& folder = {});

// Iterates the default GLib main context, as a game's loop does, until `done` or the time is up.
bool runGameLoopUntil(const std::function<bool()>& done, int timeoutMs = 15000);
void runGameLoopFor(int ms);

// A plain X11 window of the "game"; 0 without a display.
unsigned long createGameWindow();

// Copies a C text into a buffer the adapter may read as char*.
struct Text
{
    explicit Text(std::string value) : text(std::move(value)) {}
    operator char*() { return text.data(); }
    std::string text;
};
