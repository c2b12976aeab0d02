/*
 * Turns service replies into the SDK's records and formats the login result for the game. Each
 * fromReply reads success, msg and data, taking data only when it is an object. Missing or
 * wrong-typed fields keep their defaults: false, empty text or an empty object.
 */
#include "sdk/core/SdkRecords.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace sdk {

CommonData CommonData::fromReply(const QJsonObject& reply)
{
    CommonData result;
    result.success = reply.value("success").toBool();
    result.msg = reply.value("msg").toString();
    const QJsonValue data = reply.value("data");
    if (data.isObject())
        result.data = data.toObject();
    return result;
}

ImageData ImageData::fromReply(const QJsonObject& reply)
{
    ImageData result;
    // The envelope is parsed once through the base part. image then comes from data and is empty
    // when data was missing.
    static_cast<CommonData&>(result) = CommonData::fromReply(reply);
    result.image = result.data.value("image").toString();
    return result;
}

QString loginResultText(const AccountSession& session)
{
    QJsonObject text;
    text.insert("access_token", session.access_token);
    text.insert("user_id", session.user_id);
    // QJsonObject orders its keys, so access_token comes before user_id.
    return QString::fromUtf8(QJsonDocument(text).toJson(QJsonDocument::Indented));
}

LoginConfig LoginConfig::fromReply(const QJsonObject& reply)
{
    LoginConfig config;
    config.success = reply.value("success").toBool();
    config.msg = reply.value("msg").toString();
    const QJsonValue data = reply.value("data");
    if (data.isObject()) {
        const QJsonObject object = data.toObject();
        config.ip = object.value("ip").toString();
        // A payway_list that is not an array reads as empty and gives no payment ways.
        for (const QJsonValue& entry : object.value("payway_list").toArray()) {
            const QJsonObject way = entry.toObject();
            // The id is read as a number and turned into text: 7 becomes "7". A string id such as
            // "7" reads as 0 and becomes "0".
            config.payWays.append(
                {QString::number(way.value("id").toInt()), way.value("name").toString(), {}});
        }
        qDebug() << "payList:" << config.payWays.size();
    }
    return config;
}

} // namespace sdk
