// A game for the channel adapter's tests: loads libVantrel at run time, binds its eight
// exports, owns a native X11 window for gameInit, and runs the thread's GLib main context as the
// game's loop (Qt's posted events, network replies and both SDKs' callbacks run from it).
#pragma once

#include "adapter/Vantrel.h"

#include <functional>
#include <memory>
#include <string>

class GameBoxProcess;
class QWidget;
class SandboxServer;

using TextCallback = VantrelTextCallback;

struct VantrelExports
{
    decltype(&::gameInit) gameInit = nullptr;
    decltype(&::gameLogin) gameLogin = nullptr;
    decltype(&::gameLogout) gameLogout = nullptr;
    decltype(&::gamePay) gamePay = nullptr;
    decltype(&::gameSubmitInfo) gameSubmitInfo = nullptr;
    decltype(&::ansiToUtf8QS) ansiToUtf8QS = nullptr;
    decltype(&::gbkToUtf8QS) gbkToUtf8QS = nullptr;
    decltype(&::unicodeToUtf8QS) unicodeToUtf8QS = nullptr;
};

// Loads the adapter from `folder` (default: the build's game folder); empty error when all eight
// exports were found.
VantrelExports loadVantrel(std::string& error, const std::string& folder = {});

// Iterates the default GLib main context, as a game's loop does, until `done` or the time is up.
bool runGameLoopUntil(const std::function<bool()>& done, int timeoutMs = 15000);
void runGameLoopFor(int ms);

// A shown window of the SDKs in this process, found by its class name as a host would; null when
// none is shown (or no application object exists yet).
QWidget* shownWindow(const char* className);

// A plain X11 window of the "game"; 0 without a display.
unsigned long createGameWindow();

// Icons the display's notification area holds now (windows of embedding clients it took in);
// -1 without a display.
int iconsInTheTray();

// The services of a run: the SDK sandbox with its demo account demo01 and the game box handing the
// SDK a token of demo01, the SDK's settings in `gameFolder` pointing at both. Empty when both run,
// else what failed.
std::string startDemoServices(const std::string& gameFolder, std::unique_ptr<SandboxServer>& sandbox,
                              std::unique_ptr<GameBoxProcess>& box);
// Confirms demo01's identity on the sandbox, so that its logins need no real-name step. Empty on
// success, else the service's message.
std::string verifyDemoIdentity(const SandboxServer& sandbox);

// Copies a C text into a buffer the adapter may read as char*.
struct Text
{
    explicit Text(std::string value) : text(std::move(value)) {}
    operator char*() { return text.data(); }
    std::string text;
};
