#include "sdk/core/HttpUtils.h"

#include "network/TransferPolicy.h"
#include "sdk/core/HttpTransport.h"
#include "sdk/core/LogMasking.h"
#include "sdk/core/MachineIdentity.h"
#include "sdk/core/OverrideFile.h"
#include "sdk/core/SdkContext.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QUrl>

namespace sdk {

HttpUtils& HttpUtils::instance()
{
    // Never destroyed: replies still in flight at shutdown must find it.
    static HttpUtils* client = new HttpUtils;
    return *client;
}

HttpUtils::HttpUtils()
{
    // The service gets the same id twice (imei and deviceId); it is computed once, since on Windows
    // each computation waits for two wmic runs on the game's UI thread.
    const QString id = deviceId();
    m_common["imei"] = id;
    m_common["deviceId"] = id;
    m_common["device_name"] = deviceName();
    m_common["channel"] = sdkContext().channel;
    m_common["version"] = osVersionName();
}

void HttpUtils::setParameters(const QString& appId, const QString& secret, const QString& bundleId,
                              const QString& gameName)
{
    m_common["app_id"] = appId;
    m_common["bundleId"] = bundleId;
    m_common["gamename"] = gameName;
    m_common["gateway"] = 1;
    m_common["version"] = QStringLiteral("v4.0.0");
    m_common["platform"] = QStringLiteral("3");
    m_secret = secret;
    loadOverrideFile(m_common, m_secret, sdkContext().deployment);
    loadTrust();
}

void HttpUtils::loadTrust()
{
    // The system's authorities plus the installation's, for the posts and the pictures alike.
    HttpTransport::instance().setExtraCaFile(sdkContext().deployment.caFile);
}

QVariant HttpUtils::common(const QString& name)
{
    return m_common[name];
}

void HttpUtils::getPicture(const QUrl& url, QObject* context, PictureCallback done)
{
    HttpTransport::instance().get(url.toString(), context, std::move(done));
}

HttpUtils::SignedBody HttpUtils::buildSignedBody(const QVariantMap& params, const QString& secret)
{
    QString signingText = secret;
    QMap<QString, QString> fields;
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QString value = it.value().toString();
        signingText += it.key() + value;
        fields.insert(it.key(), value);
    }
    fields.insert(
        QStringLiteral("sign"),
        QString::fromLatin1(
            QCryptographicHash::hash(signingText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper()));

    // Every name and value percent-encoded (RFC 3986 unreserved characters kept, every other UTF-8
    // byte as %XX, a space as %20), so a standard form parser reads back exactly the values signed:
    // '&', '=', '+', '%' and '#' in a value no longer split or change it.
    QByteArray body;
    QMap<QString, QString> logged;
    bool anyMasked = false;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it != fields.begin())
            body += '&';
        body += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
        const QString shown = maskedValue(it.key(), it.value());
        anyMasked = anyMasked || shown != it.value();
        logged.insert(it.key(), shown);
    }
    // The signature is a digest of the secret, which ships with the game, and of every real value:
    // beside a masked value it would give that value back to anyone who tries the few candidates
    // (a phone number's hidden digits, a six-digit code, a password from a list).
    if (anyMasked)
        logged.insert(QStringLiteral("sign"), kLogMask);
    QString masked;
    for (auto it = logged.begin(); it != logged.end(); ++it) {
        if (it != logged.begin())
            masked += '&';
        masked += QString::fromLatin1(QUrl::toPercentEncoding(it.key()) + '=' +
                                      QUrl::toPercentEncoding(it.value(), QByteArrayLiteral("*")));
    }
    return {body, masked};
}

bool HttpUtils::createsOrSends(const QString& path)
{
    // Verification codes sent by SMS or e-mail, orders and their payment codes, accounts made
    // (a phone login makes one for a new number), identities and passwords set: what the service
    // must never receive twice.
    static const QStringList paths = {
        QStringLiteral("oauth2/sendMobileVerifyCode"),
        QStringLiteral("personal/sendSms"),
        QStringLiteral("personal/sendEmail"),
        QStringLiteral("PayMulti/createOrder"),
        QStringLiteral("pay/QrCodePay"),
        QStringLiteral("oauth2/register"),
        QStringLiteral("oauth2/randomMember"),
        QStringLiteral("oauth2/mobileVerifyCodeLogin"),
        QStringLiteral("user/identity"),
        QStringLiteral("personal/findPwdForPhone"),
        QStringLiteral("personal/findPwdForEmail"),
    };
    return paths.contains(path);
}

void HttpUtils::post(const QVariantMap& params, const QString& path, ReplyCallback callback)
{
    const QString url = sdkContext().profile.baseUrl + path;
    const SignedBody signedBody = buildSignedBody(params, m_secret);

    // The transport answers on this object's thread, always in a later pass of its loop (also for
    // a URL that cannot be used at all), so a callback never runs inside the call that started it.
    HttpTransport::instance().post(
        url, signedBody.body, this,
        [this, url, params, callback](const TransportResult& result) {
            handleReply(result, url, params, callback);
        },
        createsOrSends(path) ? HttpTransport::Delivery::SendOnce
                             : HttpTransport::Delivery::MayReuseConnection);
    m_log.logRequest(url, signedBody.maskedBody);
}

void HttpUtils::handleReply(const TransportResult& result, const QString& url, const QVariantMap& params,
                            const ReplyCallback& callback)
{
    const QString text = QString::fromUtf8(result.body);
    const QString errorText = result.errorText();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    qDebug().noquote() << "url:" << url;
    qDebug() << "parameters:" << maskedFields(params);
    // Masked whole, then shortened: a cut must not leave half a phone number unmasked.
    qDebug().noquote() << "response:"
                       << QString::fromStdString(network::logExcerpt(maskedText(text).toStdString()));

    if (parseError.error == QJsonParseError::NoError) {
        callback(document.object());
        return;
    }
    QJsonObject failure;
    failure.insert("code", -10);
    failure.insert("msg", "parse error:" + errorText);
    callback(failure);
}

} // namespace sdk
