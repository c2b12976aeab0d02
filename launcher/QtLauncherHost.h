// The launcher host of the real program: Qt message boxes and the main dialog.
#pragma once

#include "LauncherHost.h"

class QtLauncherHost : public LauncherHost
{
public:
    void messageBox(const std::string& text, const std::string& caption, MessageBoxOwner owner) override;
    void postQuitMessage(int code) override;
    int runMainDialog(CTolvaneApp& app) override;

    bool quitPending() const { return m_quitPending; }
    int quitCode() const { return m_quitCode; }

private:
    bool m_quitPending = false;
    int m_quitCode = 0;
};
