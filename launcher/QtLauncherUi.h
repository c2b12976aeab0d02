// The launcher user interface of the real program: Qt message boxes and the main dialog.
#pragma once

#include "launcher/LauncherUi.h"
#include "launcher/PatchRunWindow.h"

class CMainDialog;

class QtLauncherUi : public LauncherUi
{
public:
    void messageBox(const std::string& text, const std::string& caption, MessageBoxOwner owner) override;
    void postQuitMessage(int code) override;
    int runMainDialog(CTolvaneApp& app) override;

    // The patch sequence each main dialog hosts; without one the window only shows the skin.
    void setSequenceFactory(DialogSequenceFactory factory) { m_sequenceFactory = std::move(factory); }

    // The system asks the program to end: the open window gets a close request.
    void requestClose();

    bool quitPending() const { return m_quitPending; }
    int quitCode() const { return m_quitCode; }

private:
    bool m_quitPending = false;
    int m_quitCode = 0;
    DialogSequenceFactory m_sequenceFactory;
    CMainDialog* m_dialog = nullptr;
};
