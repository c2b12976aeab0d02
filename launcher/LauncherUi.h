// What the launcher's start-up and patch steps need from the windowing side: message boxes,
// the quit request and the main dialog. The real program implements it with Qt; tests record.
#pragma once

#include "patch/sequence/PatchWindow.h"

#include <string>

class CTolvaneApp;

enum class MessageBoxOwner
{
    None,
    MainDialog
};

class LauncherUi
{
public:
    virtual ~LauncherUi() = default;

    // An information box; returns when the player has closed it.
    virtual void messageBox(const std::string& text, const std::string& caption, MessageBoxOwner owner) = 0;
    // Asks the application to end with `code` once control returns to its event loop; a pending
    // request ends the main dialog as soon as it starts.
    virtual void postQuitMessage(int code) = 0;
    // Runs the main dialog modally and returns its result.
    virtual int runMainDialog(CTolvaneApp& app) = 0;
};
