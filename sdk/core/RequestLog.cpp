#include "sdk/core/RequestLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sdk {

struct RequestLog::Writer
{
    using Clock = std::chrono::steady_clock;
    using Entries = std::vector<std::pair<QString, QString>>; // settings key, value

    QString path;
    std::mutex mutex;
    std::condition_variable changed; // an entry was queued or written, a flush asked, the end
    Entries queued;
    quint64 queuedUpTo = 0;  // number of the newest queued entry
    quint64 writtenUpTo = 0; // number of the newest entry written
    quint64 flushUpTo = 0;   // entries someone waits for: written without the pause
    bool stopping = false;
    bool idle = false; // waiting for an entry: only then does a new one need to wake the thread
    std::thread thread;

    void run();
    void write(const Entries& entries) const;
    void stop();
};

namespace {

// Writers still running when the application object goes, or the process ends, write what they
// hold and stop: a host may end right after its last request, without returning to its loop or
// deleting its application object. Once the application object has gone, the rest of the process
// is being torn down, and nothing may still write beside it.
std::mutex g_writersMutex;
std::vector<std::weak_ptr<RequestLog::Writer>> g_writers;

void stopWriters()
{
    std::vector<std::weak_ptr<RequestLog::Writer>> writers;
    {
        std::lock_guard<std::mutex> lock(g_writersMutex);
        writers.swap(g_writers);
    }
    for (const std::weak_ptr<RequestLog::Writer>& writer : writers) {
        if (std::shared_ptr<RequestLog::Writer> live = writer.lock())
            live->stop();
    }
}

} // namespace

void RequestLog::Writer::run()
{
    const auto interval = std::chrono::milliseconds(kWriteIntervalMs);
    Clock::time_point lastWrite = Clock::now() - interval;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        idle = true;
        changed.wait(lock, [this] { return !queued.empty() || stopping; });
        idle = false;
        if (queued.empty())
            return;
        // Right after a write, wait a little for more entries to go in with this one.
        changed.wait_until(lock, lastWrite + interval,
                           [this] { return stopping || flushUpTo > writtenUpTo; });
        Entries entries;
        entries.swap(queued);
        const quint64 upTo = queuedUpTo;
        lock.unlock();
        write(entries);
        lock.lock();
        lastWrite = Clock::now();
        writtenUpTo = upTo;
        changed.notify_all();
    }
}

void RequestLog::Writer::write(const Entries& entries) const
{
    // A settings object of this thread's own for each write; the settings class keeps the parsed
    // file between them and reads it again only when another program changed it.
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    for (const auto& entry : entries)
        settings.setValue(entry.first, entry.second);
    settings.sync();
}

void RequestLog::Writer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

RequestLog::RequestLog() : m_writer(std::make_shared<Writer>())
{
    QDir().mkpath(folder());
    m_writer->path = folder() + "/mylog.ini";
    {
        // The settings class's shared state is set up here, before the exit hook below is
        // registered, so that it is still there when the hook writes at the process's end.
        QSettings warmUp(m_writer->path, QSettings::IniFormat);
        warmUp.setIniCodec("UTF-8");
    }
    static const bool hooked = std::atexit(stopWriters) == 0;
    (void)hooked;
    if (QCoreApplication::instance()) {
        static const bool posted = (qAddPostRoutine(stopWriters), true);
        (void)posted;
    }
    {
        std::lock_guard<std::mutex> lock(g_writersMutex);
        g_writers.push_back(m_writer);
    }
    Writer* writer = m_writer.get();
    m_writer->thread = std::thread([writer] { writer->run(); });
}

RequestLog::~RequestLog()
{
    m_writer->stop();
}

QString RequestLog::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/PCsdk Files";
}

QString RequestLog::filePath() const
{
    return m_writer->path;
}

void RequestLog::logRequest(const QString& url, const QString& maskedBody)
{
    // The settings class reads the URL's slashes as group separators: one nested group per URL.
    std::pair<QString, QString> entry("/log/" + url, maskedBody + "+++++++++++++");
    std::unique_lock<std::mutex> lock(m_writer->mutex);
    if (!m_writer->stopping) {
        m_writer->queued.push_back(std::move(entry));
        ++m_writer->queuedUpTo;
        // A writer in its pause after a write takes the entry along when the pause ends.
        const bool wake = m_writer->idle;
        lock.unlock();
        if (wake)
            m_writer->changed.notify_all();
        return;
    }
    // The writer ends (the process is ending): write here, after what it still holds and in order
    // with any other late entry.
    m_writer->changed.wait(
        lock, [this] { return m_writer->queued.empty() && m_writer->writtenUpTo == m_writer->queuedUpTo; });
    m_writer->write({entry});
    m_writer->writtenUpTo = ++m_writer->queuedUpTo;
}

void RequestLog::flush()
{
    std::unique_lock<std::mutex> lock(m_writer->mutex);
    const quint64 upTo = m_writer->queuedUpTo;
    m_writer->flushUpTo = std::max(m_writer->flushUpTo, upTo);
    m_writer->changed.notify_all();
    m_writer->changed.wait(lock, [this, upTo] { return m_writer->writtenUpTo >= upTo; });
}

} // namespace sdk
