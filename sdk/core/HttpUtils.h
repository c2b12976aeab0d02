// The SDK's one client of its web service: signed form posts under the selected publisher's base
// URL, replies handed to a callable as a JSON object; and the windows' picture downloads. Lives
// from first use to the end of the process.
#pragma once

#include "sdk/core/HttpTransport.h"
#include "sdk/core/RequestLog.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QUrl;

namespace sdk {

class HttpUtils : public QObject
{
public:
    using ReplyCallback = std::function<void(const QJsonObject&)>;

    // The process-wide client; the first call computes the device identity (blocking).
    static HttpUtils& instance();

    // The game's parameters, then the override file in the working folder (which wins).
    void setParameters(const QString& appId, const QString& secret, const QString& bundleId,
                       const QString& gameName);

    // A common request field; a name that is not there reads as empty text (and is added empty).
    QVariant common(const QString& name);
    const QVariantMap& commonFields() const { return m_common; }

    // Posts `params`, signed, to base URL + `path`. Returns at once; `callback` runs exactly once,
    // from a later pass of the event loop, with the reply object or the "parse error:" object.
    void post(const QVariantMap& params, const QString& path, ReplyCallback callback);
    // The paths whose requests create or send something; they are sent once, on a connection of
    // their own (HttpTransport::Delivery).
    static bool createsOrSends(const QString& path);

    // Starts the plain download of a picture over the requests' transport, with their trust, limits
    // and redirect rule. `done` runs once from a later pass of the event loop, not at all when
    // `context` is gone by then (deleting the context drops the download).
    using PictureCallback = std::function<void(const TransportResult&)>;
    void getPicture(const QUrl& url, QObject* context, PictureCallback done);

    struct SignedBody
    {
        QByteArray body; // what goes on the wire
        // The same with secret and personal values masked, for the logs; "sign" masked too when
        // any value is.
        QString maskedBody;
    };
    // Signature: upper-case MD5 over secret + name1 + value1 + ... in name order, the values as
    // they are; body: every field and "sign" in name order as name=value joined by '&', names and
    // values percent-encoded as form components.
    static SignedBody buildSignedBody(const QVariantMap& params, const QString& secret);

    RequestLog& requestLog() { return m_log; }

private:
    HttpUtils();
    void handleReply(const TransportResult& result, const QString& url, const QVariantMap& params,
                     const ReplyCallback& callback);
    void loadTrust();

    QVariantMap m_common;
    QString m_secret;
    RequestLog m_log;
};

} // namespace sdk
