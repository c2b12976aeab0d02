#include "sdk/core/HttpUtils.h"

#include "sdk/core/LogMasking.h"
#include "sdk/core/MachineIdentity.h"
#include "sdk/core/OverrideFile.h"
#include "sdk/core/SdkContext.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QUrl>

namespace sdk {

HttpUtils& HttpUtils::instance()
{
    // Never destroyed: replies still in flight at shutdown must find it.
    static HttpUtils* client = new HttpUtils;
    return *client;
}

HttpUtils::HttpUtils()
    : m_manager(new QNetworkAccessManager(this)), m_ssl(QSslConfiguration::defaultConfiguration())
{
    // The service gets the same id twice (imei and deviceId); it is computed once, since on Windows
    // each computation waits for two wmic runs on the game's UI thread.
    const QString id = deviceId();
    m_common["imei"] = id;
    m_common["deviceId"] = id;
    m_common["device_name"] = deviceName();
    m_common["channel"] = sdkContext().channel;
    m_common["version"] = osVersionName();
    m_ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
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
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = sdkContext().deployment.caFile;
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
        if (authorities.isEmpty())
            qWarning() << "sdkSettings: no certificate authority could be read from" << caFile;
        ssl.addCaCertificates(authorities);
    }
    m_ssl = ssl;
}

QVariant HttpUtils::common(const QString& name)
{
    return m_common[name];
}

QNetworkRequest HttpUtils::makeRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    request.setSslConfiguration(m_ssl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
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

    QString body;
    QString masked;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it != fields.begin()) {
            body += '&';
            masked += '&';
        }
        body += it.key() + '=' + it.value();
        masked += it.key() + '=' + (isSecretField(it.key()) ? kLogMask : it.value());
    }
    return {body.toUtf8(), masked};
}

void HttpUtils::post(const QVariantMap& params, const QString& path, ReplyCallback callback)
{
    const QString url = sdkContext().profile.baseUrl + path;
    const SignedBody signedBody = buildSignedBody(params, m_secret);

    QNetworkRequest request = makeRequest(QUrl(url));
    // What the service expects; Qt would pick the same type itself, with a warning per request.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = m_manager->post(request, signedBody.body);
    m_log.logRequest(url, signedBody.maskedBody);

    // Queued: the handler runs in a later pass of the loop even when the reply finishes at once
    // (an unusable URL), so a callback never runs inside the call that started the request.
    connect(
        reply, &QNetworkReply::finished, this,
        [this, reply, url, params, callback]() { handleReply(reply, url, params, callback); },
        Qt::QueuedConnection);
}

void HttpUtils::handleReply(QNetworkReply* reply, const QString& url, const QVariantMap& params,
                            const ReplyCallback& callback)
{
    const QString text = QString::fromUtf8(reply->readAll());
    const QString errorText = reply->errorString();
    reply->deleteLater();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    qDebug().noquote() << "url:" << url;
    qDebug() << "parameters:" << maskedFields(params);
    qDebug().noquote() << "response:" << maskedText(text);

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
