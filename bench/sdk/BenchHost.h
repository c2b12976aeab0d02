// What the SDK benchmarks share as hosts of corvessaSDK2: texts for the C functions, a wait that
// serves the event loop, a message handler that keeps the SDK's debug lines out of the figures.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

inline char* text(const char* value)
{
    return const_cast<char*>(value);
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

inline void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
