// What the SDK benchmarks share as hosts of corvessaSDK2: texts for the C functions, a wait that
// serves the event loop, a message handler that keeps the SDK's debug lines out of the figures.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

inline char* text(const char* value)
{
    return const_cast<char*>(value);
}

// Serves the event loop until `done` (checked after every pass and at least every 5 ms). The loop
// sleeps between events, as a host's loop does: QCoreApplication::processEvents with a time limit
// never waits, and a loop of it would keep a core busy beside the code being measured.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    QEventLoop loop;
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// A curl config value in double quotes.
inline QByteArray quoted(const QString& value)
{
    QByteArray out = "\"";
    for (char c : value.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Median of the values; 0 when there are none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
