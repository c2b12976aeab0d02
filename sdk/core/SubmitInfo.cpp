/*
 * Sends one role report. The constructor stores the report data and both callbacks. submit() picks
 * the service path from the type, builds the fields from the stored values, the shared context and
 * HttpUtils' common parameters, and posts them. The object deletes itself with deleteLater after
 * reporting, so it must be created with new and not deleted by the caller.
 */
#include "sdk/core/SubmitInfo.h"

#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"

#include <QDateTime>
#include <QTimer>

namespace sdk {

SubmitInfo::SubmitInfo(int type, const QString& serverId, const QString& serverName, const QString& roleId,
                       const QString& roleName, const QString& roleLevel, const QString& createTime,
                       std::function<void()> onSuccess, std::function<void(const QString&)> onFailure)
    : m_type(type), m_serverId(serverId), m_serverName(serverName), m_roleId(roleId), m_roleName(roleName),
      m_roleLevel(roleLevel), m_createTime(createTime), m_onSuccess(std::move(onSuccess)),
      m_onFailure(std::move(onFailure))
{
}

QString SubmitInfo::pathFor(int type)
{
    // Types 1, 2 and 3 map to create, login and level. Any other type gets an empty path, which
    // submit() handles as unknown.
    switch (type) {
    case 1:
        return QStringLiteral("data/create_role");
    case 2:
        return QStringLiteral("data/login");
    case 3:
        return QStringLiteral("data/level");
    default:
        return {};
    }
}

QVariantMap SubmitInfo::fields() const
{
    HttpUtils& client = HttpUtils::instance();
    const SdkContext& context = sdkContext();
    QVariantMap fields;
    fields.insert("ip", context.loginConfig.ip);
    fields.insert("user_id", context.session.user_id);
    for (const char* name : {"app_id", "promote_id", "gateway", "imei", "gamename", "channel", "bundleId"})
        fields.insert(name, client.common(name));
    fields.insert("server_id", m_serverId);
    fields.insert("server_name", m_serverName);
    fields.insert("role_id", m_roleId);
    fields.insert("role_name", m_roleName);
    fields.insert("role_level", m_roleLevel);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    // A login report (type 2) is stamped with the current local time. Other types convert the
    // stored createTime, given in seconds, to local time. toInt yields 0 for text beyond
    // 2147483647, as it does for non-numbers.
    if (m_type == 2) {
        fields.insert("login_time", QDateTime::currentDateTime().toString(format));
    } else {
        // A creation time that is not a decimal number reads as 0, the start of 1970.
        const qint64 seconds = m_createTime.toInt();
        fields.insert("create_time", QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(format));
    }
    return fields;
}

void SubmitInfo::submit()
{
    const QString path = pathFor(m_type);
    if (path.isEmpty()) {
        // No service path for this type: nothing is sent, and the game still hears back once,
        // later, like for any report.
        QTimer::singleShot(0, this, [this]() {
            m_onFailure(QStringLiteral("unknown report type %1").arg(m_type));
            deleteLater();
        });
        return;
    }
    // The handler captures this, so the object must stay alive until the reply arrives.
    HttpUtils::instance().post(fields(), path, [this](const QJsonObject& reply) {
        // A missing or false success field counts as a failure.
        if (reply.value("success").toBool())
            m_onSuccess();
        else
            m_onFailure(reply.value("messsage").toString());
        deleteLater();
    });
}

} // namespace sdk
