// "mylog.ini" in the player's documents folder: the last body sent to each request URL, so a
// support engineer can see what the game last asked the service. Best effort; secrets masked by
// the caller (HttpUtils hands in the masked body).
//
// The file is written by a thread of its own: the settings class rewrites the whole file through a
// lock file and a flushed temporary copy for every change, which would hold the game's thread for
// a millisecond or more per request. An entry is written at once when the file has not been
// written for a while; entries that follow closely (a burst of requests) go in together, at most
// kWriteIntervalMs after the previous write. What is still queued when the application object
// goes (or, in a host that never deletes it, when the process ends) is written then, and later
// entries are written at once by the caller.
#pragma once

#include <QString>

#include <memory>

namespace sdk {

class RequestLog
{
public:
    static constexpr int kWriteIntervalMs = 50;

    RequestLog();
    // Writes what is still queued.
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Documents folder + "/PCsdk Files".
    static QString folder();
    QString filePath() const;

    void logRequest(const QString& url, const QString& maskedBody);
    // Returns once every entry queued so far is in the file (or failed to go in).
    void flush();

    struct Writer;

private:
    std::shared_ptr<Writer> m_writer;
};

} // namespace sdk
