// trayer, a small notification area on the test display, for as long as the object lives: with it
// the SDK's tray icon really shows (a window of class QSystemTrayIconSys). Cases that use it must
// not run beside each other (CTest resource lock "notification_area").
#pragma once

#include <QProcess>

class QWidget;

class TrayHost
{
public:
    TrayHost() = default;
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;
    ~TrayHost();

    // Starts trayer and waits (running the thread's events) until Qt sees the notification area.
    // Needs the process's QApplication.
    bool start();

    // The shown window of a tray icon of this process, or null.
    static QWidget* shownIconWindow();

private:
    QProcess m_process;
};
