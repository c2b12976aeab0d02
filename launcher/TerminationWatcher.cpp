/*
 * Carries signals into the Qt event loop through a pipe: the handler writes a byte, and a notifier
 * on the read end wakes the loop, which drains the pipe and runs the callback.
 */
#include "launcher/TerminationWatcher.h"

#include <QSocketNotifier>

#ifndef Q_OS_WIN
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    // Only async-signal-safe work here; the event loop picks the byte up.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
}
} // namespace
#endif

TerminationWatcher::TerminationWatcher(std::function<void()> onRequest, QObject* parent)
    : QObject(parent), m_onRequest(std::move(onRequest))
{
#ifndef Q_OS_WIN
    // The pipe is process-wide: a second watcher finds it open and stays inert, without a
    // notifier.
    if (g_pipe[0] >= 0 || ::pipe(g_pipe) != 0)
        return;
    // Non-blocking ends keep the handler's write and the drain loop from blocking; close-on-exec
    // keeps started programs from inheriting them.
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Signals arriving together end in one callback.
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        if (m_onRequest)
            m_onRequest();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
#endif
}

TerminationWatcher::~TerminationWatcher()
{
#ifndef Q_OS_WIN
    if (!m_notifier)
        return;
    // Default handlers return before the pipe closes, so no handler writes to a closed descriptor.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::signal(sig, SIG_DFL);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
#endif
}
