/*
 * Reads an override value from an INI file in the working folder and applies it to the caller's
 * common parameters, secret and deployment settings. loadOverrideFile only fetches the raw text
 * and hands it to applyOverrideValue, which decodes it and checks each key on its own. A key that
 * is missing or of the wrong type leaves its output untouched, so callers pass in the values they
 * already hold.
 */
#include "sdk/core/OverrideFile.h"

#include "sdk/core/SdkContext.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QUrl>

namespace sdk {

QString overrideFilePath()
{
    return QDir::currentPath() + "/sdkSettings.ini";
}

bool loadOverrideFile(QVariantMap& common, QString& secret, DeploymentOverrides& deployment)
{
    const QSettings file(overrideFilePath(), QSettings::IniFormat);
    return applyOverrideValue(file.value("Section/sdkParam", QString()).toString(), common, secret,
                              deployment);
}

bool applyOverrideValue(const QString& value, QVariantMap& common, QString& secret,
                        DeploymentOverrides& deployment)
{
    if (value.isEmpty())
        return false;
    // Base64 uses only ASCII, so reading the text as Latin-1 is lossless; the decoded bytes are
    // then read as UTF-8.
    const QString json = QString::fromUtf8(QByteArray::fromBase64(value.toLatin1()));
    // simplified() turns runs of whitespace, newlines included, into single spaces. A JSON array
    // also parses: object() is then empty, and the call returns true with nothing changed.
    const QJsonDocument document = QJsonDocument::fromJson(json.simplified().toUtf8());
    if (document.isNull())
        return false;
    const QJsonObject object = document.object();

    if (object.value("appId").isString())
        common["app_id"] = object.value("appId").toString();
    const QJsonValue promoteId = object.value("promoteId");
    if (promoteId.isString())
        common["promote_id"] = promoteId.toString();
    else if (promoteId.isDouble()) {
        // A number outside the 64-bit range names no promoter; it is left out, not converted.
        const double number = promoteId.toDouble();
        // The range is [-2^63, 2^63). The upper bound is exclusive because 2^63 does not fit in
        // qint64. NaN fails both tests and takes the warning branch. Example: 12345.0 becomes
        // "12345", and 1.5 is truncated to "1".
        if (number >= -9223372036854775808.0 && number < 9223372036854775808.0)
            common["promote_id"] = QString::number(static_cast<qint64>(number));
        else
            qWarning() << "sdkSettings: promoteId is out of range:" << number;
    }
    if (object.value("bundleId").isString())
        common["bundleId"] = object.value("bundleId").toString();
    if (object.value("appSecret").isString())
        secret = object.value("appSecret").toString();

    const QString root = object.value("serviceRoot").toString();
    if (!root.isEmpty()) {
        const QUrl url(root);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            deployment.serviceRoot = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                  QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                         .toString();
        else
            qWarning() << "sdkSettings: serviceRoot is not a URL with scheme and host:" << root;
    }
    const QString caFile = object.value("caFile").toString();
    if (!caFile.isEmpty())
        deployment.caFile = QFileInfo(QDir::current(), caFile).absoluteFilePath();
    // A missing or non-integer value reads as 0, so only ports 1 to 65535 are taken.
    const int boxPort = object.value("gameBoxPort").toInt();
    if (boxPort > 0 && boxPort < 65536)
        deployment.gameBoxPort = static_cast<quint16>(boxPort);
    // The result is true even when no key was applied.
    return true;
}

} // namespace sdk
