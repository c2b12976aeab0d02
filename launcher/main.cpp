// Tolvane: the game's patcher and launcher.
#include "launcher/HtmlViewNotice.h"
#include "launcher/PatchRun.h"
#include "launcher/QtLauncherHost.h"
#include "launcher/TerminationWatcher.h"
#include "launcher/TolvaneApp.h"

#include <QApplication>

#include <string>

int main(int argc, char* argv[])
{
    CHtmlViewNotice::prepareEngine();
    QApplication application(argc, argv);

    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }

    QtLauncherHost host;
    TerminationWatcher watcher([&host] { host.requestClose(); });
    int code = 0;
    {
        CTolvaneApp app(host, commandLine);
        host.setSequenceFactory(
            [&app](LauncherWindow& window) { return std::make_unique<PatchRun>(window, app); });
        app.InitInstance();
        app.ExitInstance();
        code = host.quitPending() ? host.quitCode() : 0;
    }
    return code;
}
