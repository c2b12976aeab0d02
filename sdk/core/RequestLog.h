// "mylog.ini" in the player's documents folder: the last body sent to each request URL, so a
// support engineer can see what the game last asked the service. Best effort; secrets masked by
// the caller (HttpUtils hands in the masked body).
#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace sdk {

class RequestLog
{
public:
    RequestLog();
    ~RequestLog();

    // Documents folder + "/PCsdk Files".
    static QString folder();
    QString filePath() const;

    void logRequest(const QString& url, const QString& maskedBody);

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace sdk
