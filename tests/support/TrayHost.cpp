/*
 * Runs trayer as a child process and, handling Qt events meanwhile, polls until Qt reports a
 * notification area, or in the destructor until it reports none. The destructor does nothing when
 * the process is not running; shownIconWindow() looks only at this process's top-level widgets.
 */
#include "tests/support/TrayHost.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>

#include <functional>

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Events are handled for at most 20 ms per round and the thread then sleeps 10 ms, so the
        // condition is checked roughly every 10 to 30 ms until the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

} // namespace

bool TrayHost::start()
{
    m_process.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                               "--height", "24", "--SetDockType", "false"});
    if (!m_process.waitForStarted(5000))
        return false;
    return waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
}

TrayHost::~TrayHost()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Until the selection is gone, Qt would still see a notification area.
    (void)waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 5000);
}

QWidget* TrayHost::shownIconWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (QByteArray(widget->metaObject()->className()) == "QSystemTrayIconSys" && widget->isVisible())
            return widget;
    return nullptr;
}
