// The posts' transport against Qt's own network access, both talking to one loopback server that
// records the raw request: the service must see the very same bytes, and every failure must read
// the same after "parse error:".
#include "sdk/core/HttpTransport.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"
#include "tests/sdk/SdkHost.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Reads one request per connection, keeps its bytes and answers with `reply` (or hangs up when
// `reply` is empty).
class RecordingServer : public QTcpServer
{
public:
    // Written back verbatim as status line, headers and body.
    QByteArray reply;
    // Each complete request as it was received, head and body together.
    QList<QByteArray> requests;

    RecordingServer()
    {
        // Port 0 lets the system pick a free port, which `url()` reads back.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // One buffer per connection, because a request can arrive over several `readyRead`
                // signals; it is freed on disconnect.
                auto* buffer = new QByteArray;
                connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const int end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Header names are compared lowercased; 16 is the length of "content-length:
                    // ", so for "content-length: 16\r" the value read is "16".
                    const QByteArray head = buffer->left(end).toLower();
                    const int at = head.indexOf("content-length: ");
                    const int length =
                        at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toInt();
                    // For example, a head ending at 100 with length 16 needs 120 bytes before the
                    // request counts.
                    if (buffer->size() < end + 4 + length)
                        return;
                    requests << *buffer;
                    buffer->clear();
                    // `abort` drops the connection without any reply, which is the hang-up case.
                    if (reply.isEmpty())
                        socket->abort();
                    else
                        socket->write(reply);
                });
            }
        });
    }
    QString url(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(path);
    }
};

struct Outcome
{
    QByteArray body;
    QString errorText;
};

Outcome throughQt(const QString& url, const QByteArray& body)
{
    // Static, so the manager outlives every reply it hands out.
    static QNetworkAccessManager manager;
    QNetworkRequest request = sdk::HttpUtils::instance().makeRequest(QUrl(url));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = manager.post(request, body);
    // The reply is read even when the wait timed out, so a timeout shows as a failed expectation
    // rather than a crash.
    EXPECT_TRUE(waitFor([reply] { return reply->isFinished(); }));
    Outcome outcome{reply->readAll(), reply->errorString()};
    reply->deleteLater();
    return outcome;
}

Outcome throughTransport(const QString& url, const QByteArray& body)
{
    // The callback is tied to this object, so it must stay alive until the wait ends.
    QObject context;
    bool done = false;
    Outcome outcome;
    // The locals are captured by reference, which holds only because this function waits for the
    // callback before returning.
    sdk::HttpTransport::instance().post(url, body, &context, [&](const sdk::TransportResult& result) {
        outcome = {result.body, result.errorText};
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return outcome;
}

TEST(HttpTransportTest, ServiceSeesTheBytesQtSendsAndFailuresReadTheSame)
{
    sdk::HttpUtils::instance(); // the client sets the transport's trust
    struct Case
    {
        const char* name;
        QByteArray reply;
    };
    const std::vector<Case> cases = {
        {"json",
         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n{\"success\":true}"},
        {"html", "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n<html></html>"},
        {"status 500, text", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops"},
        {"status 502, json", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 16\r\n\r\n{\"success\":false}"},
        {"hang-up", ""},
    };
    // The body mixes '&', '=', a sign and non-ASCII text, so any re-encoding by either client
    // would change the recorded bytes.
    const QByteArray body =
        "app_id=1001&name=a&b=c&password=ABC&sign=0123456789ABCDEF0123456789ABCDEF&text=勇者";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.reply = c.reply;
        const Outcome qt = throughQt(server.url("oauth2/login"), body);
        const Outcome ours = throughTransport(server.url("oauth2/login"), body);
        // Qt's request is recorded first and the transport's last; a dropped connection can make
        // Qt send again, hence at least two.
        ASSERT_GE(server.requests.size(), 2);
        EXPECT_EQ(server.requests.last(), server.requests.first());
        EXPECT_EQ(ours.body, qt.body);
        EXPECT_EQ(ours.errorText, qt.errorText);
    }

    // Nobody listening; no scheme at all (a request before the game's parameters).
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        // The probe closes at the end of the block, leaving a port nobody listens on.
        closedPort = probe.serverPort();
    }
    for (const QString& url :
         {QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), QStringLiteral("oauth2/login")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(throughTransport(url, body).errorText, throughQt(url, body).errorText);
    }
}

TEST(HttpTransportTest, RepliesArriveOnTheHostThreadAfterTheCallAndNotForAGoneContext)
{
    RecordingServer server;
    server.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
    auto* context = new QObject;
    bool called = false;
    sdk::HttpTransport::instance().post(server.url("x"), "a=1", context,
                                        [&](const sdk::TransportResult&) { called = true; });
    // The context is gone before any event is processed, so the reply that arrives later must find
    // no callback to run.
    delete context;
    pumpEvents(500);
    EXPECT_FALSE(called);

    QObject alive;
    Qt::HANDLE thread = nullptr;
    sdk::HttpTransport::instance().post(server.url("x"), "a=1", &alive,
                                        [&](const sdk::TransportResult& result) {
                                            thread = QThread::currentThreadId();
                                            EXPECT_EQ(result.body, QByteArray("{}"));
                                        });
    EXPECT_EQ(thread, nullptr); // never inside the call
    ASSERT_TRUE(waitFor([&] { return thread != nullptr; }));
    // The callback runs on the test's own thread.
    EXPECT_EQ(thread, QThread::currentThreadId());
}

} // namespace
