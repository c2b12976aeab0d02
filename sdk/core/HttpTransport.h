// How the web API client's posts travel: libcurl on one worker thread of the SDK, the outcome
// queued back to the thread that asked. The request carries the same bytes the SDK always sent
// (Qt's request line and headers, in Qt's order) but leaves in one write with TCP_NODELAY, so a
// request is not held back by Nagle's algorithm waiting for the server's delayed acknowledgement.
// Transport failures are described with the texts Qt's network access gives for them, which is
// what the SDK shows after "parse error:".
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <memory>

namespace sdk {

struct TransportResult
{
    QByteArray body;   // the reply's body (empty on a transport failure)
    QString errorText; // Qt's text for the failure; "Unknown error" when there was none
};

class HttpTransport
{
public:
    using Completion = std::function<void(const TransportResult&)>;

    // The process-wide transport; its thread starts with the first post and runs until the end.
    static HttpTransport& instance();

    // Certificate authorities trusted for HTTPS besides the system's (replaces the earlier ones).
    void addTrustedAuthorities(const QList<QSslCertificate>& authorities);

    // Posts `body` as a form to `url`. `completion` runs exactly once, on the thread of `context`,
    // from a later pass of its event loop; not at all when `context` is gone by then.
    void post(const QString& url, const QByteArray& body, QObject* context, Completion completion);

    // Ends the worker (at the application object's end); later posts are never answered.
    void stop();

    // Qt's texts for what the transport reports (exposed for the tests).
    static QString qtErrorText(int curlCode, long httpStatus, const QString& reason, const QString& url);
    // Qt's Accept-Language for this system's locale.
    static QByteArray acceptLanguage();

    struct Worker;

private:
    HttpTransport();
    std::shared_ptr<Worker> m_worker;
};

} // namespace sdk
