// Turns the system's polite requests to end the program (SIGTERM, SIGINT, SIGHUP on POSIX:
// logout, shutdown, a service manager) into a close request of the window, the way Windows
// sends the window a close message. The window's own rules apply: packing still refuses it.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TerminationWatcher : public QObject
{
public:
    explicit TerminationWatcher(std::function<void()> onRequest, QObject* parent = nullptr);
    ~TerminationWatcher() override;

private:
    std::function<void()> m_onRequest;
    QSocketNotifier* m_notifier = nullptr;
};
