// Tolvane: the game's patcher and launcher.
#if SELKA_NOTICE_VIEW
#include "launcher/HtmlViewNotice.h"
#endif
#include "launcher/PatchRun.h"
#include "launcher/QtLauncherUi.h"
#include "launcher/TerminationWatcher.h"
#include "launcher/TolvaneApp.h"

#include <QApplication>

#include <string>

// The app lives only in the inner block, so its destructor, which writes the settings back, runs
// before main returns the code.
int main(int argc, char* argv[])
{
#if SELKA_NOTICE_VIEW
    CHtmlViewNotice::prepareEngine();
#endif
    QApplication application(argc, argv);

    std::string commandLine;
    // Joins the arguments after the program name with single spaces, so the arguments --repair and
    // x give "--repair x".
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    QtLauncherUi ui;
    TerminationWatcher watcher([&ui] { ui.requestClose(); });
    int code = 0;
    {
        CTolvaneApp app(ui, commandLine);
        ui.setSequenceFactory(
            [&app](PatchRunWindow& window) { return std::make_unique<PatchRun>(window, app); });
        app.InitInstance();
        app.ExitInstance();
        // Without a pending quit request the process ends with 0.
        code = ui.quitPending() ? ui.quitCode() : 0;
    }
    return code;
}
