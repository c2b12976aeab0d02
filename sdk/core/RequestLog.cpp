#include "sdk/core/RequestLog.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace sdk {

RequestLog::RequestLog()
{
    QDir().mkpath(folder());
    m_settings = std::make_unique<QSettings>(folder() + "/mylog.ini", QSettings::IniFormat);
    m_settings->setIniCodec("UTF-8");
}

RequestLog::~RequestLog() = default;

QString RequestLog::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/PCsdk Files";
}

QString RequestLog::filePath() const
{
    return m_settings->fileName();
}

void RequestLog::logRequest(const QString& url, const QString& maskedBody)
{
    // The settings class reads the URL's slashes as group separators: one nested group per URL.
    m_settings->setValue("/log/" + url, maskedBody + "+++++++++++++");
    // Written now rather than from the event loop: the host may end without serving it again.
    m_settings->sync();
}

} // namespace sdk
