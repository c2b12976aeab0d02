// One report of the player's role to the SDK web service (created, entered the game, levelled
// up); reports its outcome through exactly one of two callables.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace sdk {

class SubmitInfo : public QObject
{
public:
    SubmitInfo(int type, const QString& serverId, const QString& serverName, const QString& roleId,
               const QString& roleName, const QString& roleLevel, const QString& createTime,
               std::function<void()> onSuccess, std::function<void(const QString&)> onFailure);

    // Sends the report and returns; the object deletes itself once the outcome was reported.
    void submit();

    // Report path by type, empty for a type without one.
    static QString pathFor(int type);
    // The fields of the report (without signature).
    QVariantMap fields() const;

private:
    int m_type;
    QString m_serverId;
    QString m_serverName;
    QString m_roleId;
    QString m_roleName;
    QString m_roleLevel;
    QString m_createTime;
    std::function<void()> m_onSuccess;
    std::function<void(const QString&)> m_onFailure;
};

} // namespace sdk
