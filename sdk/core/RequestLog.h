// "mylog.ini" in the player's documents folder: the last body sent to each request URL, so a
// support engineer can see what the game last asked the service. Best effort; secrets masked by
// the caller (HttpUtils hands in the masked body).
//
// The file is written by a thread of its own: the settings class rewrites the whole file through a
// lock file and a flushed temporary copy for every change, which would hold the game's thread for
// a millisecond or more per request. Entries that queue up while a write runs go into the next one
// together.
#pragma once

#include <QString>

#include <memory>

namespace sdk {

class RequestLog
{
public:
    RequestLog();
    // Writes what is still queued.
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Documents folder + "/PCsdk Files".
    static QString folder();
    QString filePath() const;

    // Queues the entry and returns its number for waitWritten.
    quint64 logRequest(const QString& url, const QString& maskedBody);
    // Returns once the entry `number` and every earlier one are in the file (or failed to go in).
    void waitWritten(quint64 number);

    struct Writer;

private:
    std::shared_ptr<Writer> m_writer;
};

} // namespace sdk
