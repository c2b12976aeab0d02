// The posts' transport against Qt's own network access, both talking to one loopback server that
// records the raw request: the service must see the very same bytes, and every failure must read
// the same after "parse error:".
#include "sdk/core/HttpTransport.h"
#include "sdk/core/HttpUtils.h"
#include "sdk/core/SdkContext.h"
#include "tests/sdk/support/SdkDriver.h"
#include "tests/support/LocalHttpsServer.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Reads one request per connection, keeps its bytes and answers with `reply` (or hangs up when
// `reply` is empty).
class RecordingServer : public QTcpServer
{
public:
    QByteArray reply;
    QList<QByteArray> requests;

    RecordingServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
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
                    const QByteArray head = buffer->left(end).toLower();
                    const int at = head.indexOf("content-length: ");
                    const int length =
                        at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toInt();
                    if (buffer->size() < end + 4 + length)
                        return;
                    requests << *buffer;
                    buffer->clear();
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

// Takes connections and keeps them: without a byte, or with a status line and then a header line
// every 100 ms for ever.
class StallingServer : public QTcpServer
{
public:
    explicit StallingServer(bool drip)
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this, drip] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                if (!drip)
                    continue; // kept open, a child of the server
                socket->write("HTTP/1.1 200 OK\r\n");
                auto* timer = new QTimer(socket);
                connect(timer, &QTimer::timeout, socket, [socket] { socket->write("X-Wait: 1\r\n"); });
                timer->start(100);
            }
        });
    }
    QString url(const char* scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2/oauth2/login").arg(QLatin1String(scheme)).arg(serverPort());
    }
};

struct Outcome
{
    QByteArray body;
    QString errorText;
};

Outcome throughQt(const QString& url, const QByteArray& body)
{
    static QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = manager.post(request, body);
    EXPECT_TRUE(waitFor([reply] { return reply->isFinished(); }));
    Outcome outcome{reply->readAll(), reply->errorString()};
    reply->deleteLater();
    return outcome;
}

Outcome throughTransport(const QString& url, const QByteArray& body)
{
    QObject context;
    bool done = false;
    Outcome outcome;
    sdk::HttpTransport::instance().post(url, body, &context, [&](const sdk::TransportResult& result) {
        outcome = {result.body, result.errorText()};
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
    const QByteArray body =
        "app_id=1001&name=a&b=c&password=ABC&sign=0123456789ABCDEF0123456789ABCDEF&text=勇者";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingServer server;
        server.reply = c.reply;
        const Outcome qt = throughQt(server.url("oauth2/login"), body);
        const Outcome ours = throughTransport(server.url("oauth2/login"), body);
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
        closedPort = probe.serverPort();
    }
    for (const QString& url :
         {QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort), QStringLiteral("oauth2/login")}) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(throughTransport(url, body).errorText, throughQt(url, body).errorText);
    }
}

TEST(HttpTransportTest, ARequestOverALimitFailsLikeAnyTransportFailure)
{
    sdk::HttpUtils::instance(); // the client sets the transport's trust
    const sdk::TransportLimits saved = sdk::HttpTransport::limits();
    EXPECT_EQ(saved.connect, 10s);
    EXPECT_EQ(saved.idle, 30s);
    EXPECT_EQ(saved.total, 60s);
    struct Case
    {
        const char* name;
        bool drip;
        const char* scheme;
        sdk::TransportLimits limits;
        std::chrono::milliseconds atLeast; // the limit that ends it
    };
    // Each case ends long before the other limits would.
    const std::vector<Case> cases = {
        {"a TLS handshake never answered: the connection limit", false, "https", {300ms, 60s, 60s}, 300ms},
        {"not a byte after the request: the silence limit", false, "http", {60s, 300ms, 60s}, 300ms},
        {"a header line every 100 ms: the limit of the whole", true, "http", {60s, 300ms, 1200ms}, 1200ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdk::HttpTransport::setLimits(c.limits);
        StallingServer server(c.drip);
        QElapsedTimer clock;
        clock.start();
        QObject context;
        bool done = false;
        sdk::TransportResult outcome;
        sdk::HttpTransport::instance().post(server.url(c.scheme), "a=1", &context,
                                            [&](const sdk::TransportResult& result) {
                                                outcome = result;
                                                done = true;
                                            });
        EXPECT_TRUE(waitFor([&] { return done; }, 10000));
        EXPECT_GE(clock.elapsed(), c.atLeast.count() - 20);
        EXPECT_EQ(outcome.error.code, network::ErrorCode::TimedOut);
        EXPECT_EQ(outcome.errorText(), QStringLiteral("Socket operation timed out"));
        EXPECT_TRUE(outcome.body.isEmpty());
    }
    sdk::HttpTransport::setLimits(saved);
}

TEST(HttpTransportTest, RepliesArriveOnTheHostThreadAfterTheCallAndNotForAGoneContext)
{
    RecordingServer server;
    server.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
    auto* context = new QObject;
    bool called = false;
    sdk::HttpTransport::instance().post(server.url("x"), "a=1", context,
                                        [&](const sdk::TransportResult&) { called = true; });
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
    EXPECT_EQ(thread, QThread::currentThreadId());
}

TEST(HttpTransportTest, ACompletionMayPostAgainAndThatReplyComesLater)
{
    // The second post fails while it is still running (no port of that number), and even then its
    // completion comes from a later pass of the loop, not from inside the post or the first
    // completion.
    RecordingServer server;
    server.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
    QObject context;
    QStringList events;
    sdk::HttpTransport& transport = sdk::HttpTransport::instance();
    transport.post(server.url("first"), "a=1", &context, [&](const sdk::TransportResult& first) {
        events << "first " + QString::fromUtf8(first.body);
        transport.post(QStringLiteral("http://127.0.0.1:99999/second"), "b=2", &context,
                       [&](const sdk::TransportResult& second) {
                           events << "second, empty " + QString::number(second.body.isEmpty());
                       });
        events << "posted again";
    });
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    EXPECT_EQ(events.join(" | ").toStdString(), "first {} | posted again | second, empty 1");
}

TEST(HttpTransportTest, HttpsTrustsTheSystemsAndTheInstallationsAuthoritiesOnly)
{
    // The trust is made once and kept for every later connection; a new set replaces it for the
    // connections made after it.
    struct Case
    {
        const char* certificate; // the server's, from the test certificates
        const char* trusted;     // the installation's authority; empty: the system's only
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"server", "ca", true},          {"untrusted", "ca", false},    {"wronghost", "ca", false},
        {"expired", "ca", false},        {"selfsigned", "ca", false},   {"server", "", false},
        {"untrusted", "other-ca", true}, {"server", "other-ca", false}, {"server", "ca", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.certificate) + " trusting '" + c.trusted + "'");
        sdk::HttpTransport::instance().setExtraCaFile(
            *c.trusted ? QStringLiteral(SELKA_TEST_CERT_DIR "/%1.pem").arg(c.trusted) : QString());
        LocalHttpsServer server(c.certificate);
        // Each reply ends its connection: the second request makes a new one, which resumes the
        // first one's TLS session where the server allows it.
        server.server().Post("/x", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
            res.set_content("{\"ok\":1}", "application/json");
        });
        ASSERT_TRUE(server.start());
        const QString url = QString::fromStdString(server.url("/x"));
        for (int i = 0; i < 2; ++i) {
            const Outcome outcome = throughTransport(url, "a=1");
            EXPECT_EQ(outcome.body, c.accepted ? QByteArray("{\"ok\":1}") : QByteArray());
            EXPECT_EQ(outcome.errorText,
                      c.accepted ? QStringLiteral("Unknown error") : QStringLiteral("SSL handshake failed"));
        }
    }
}

} // namespace

TEST(HttpTransportTest, APostsBodyReachesOnlyThePlaceItWasPostedTo)
{
    // The service answers with a redirect to another port: the signed body must not follow.
    RecordingServer elsewhere;
    elsewhere.reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
    RecordingServer service;
    service.reply = "HTTP/1.1 307 Temporary Redirect\r\nLocation: " + elsewhere.url("collect").toUtf8() +
                    "\r\nContent-Length: 0\r\n\r\n";
    const Outcome outcome = throughTransport(service.url("oauth2/login"), "password=hunter2&sign=ABCDEF");
    EXPECT_EQ(service.requests.size(), 1);
    EXPECT_TRUE(elsewhere.requests.isEmpty()) << elsewhere.requests.value(0).toStdString();
    EXPECT_TRUE(outcome.body.isEmpty());
}

TEST(HttpTransportTest, ARequestThatCreatesOrSendsSomethingReachesTheServiceOnce)
{
    // The service reads each post whole and goes away without answering, on a connection a first
    // reply left alive. An SMS, an order, an account must not be sent again on a new connection.
    struct Case
    {
        const char* path;
        int postsRead;
    };
    const std::vector<Case> cases = {
        {"personal/sendSms", 1}, {"oauth2/sendMobileVerifyCode", 1}, {"PayMulti/createOrder", 1},
        {"oauth2/register", 1},  {"personal/findPwdForPhone", 1},    {"user/identity", 1},
        {"user/me", 2}, // a question: libcurl's second try on a new connection is welcome
    };
    const QString previousBase = sdk::sdkContext().profile.baseUrl;
    for (const Case& c : cases) {
        RawTcpServer service(RawTcpServer::Behaviour::CloseAfterReadingPosts);
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(service.port());
        QObject context;
        bool warm = false;
        sdk::HttpTransport::instance().get(base + "logo.png", &context, [&](const sdk::TransportResult& r) {
            EXPECT_EQ(r.body, "ok") << c.path;
            warm = true;
        });
        ASSERT_TRUE(waitFor([&] { return warm; }));
        sdk::sdkContext().profile.baseUrl = base;
        bool answered = false;
        QJsonObject reply;
        sdk::HttpUtils::instance().post({{"phone", "13912345678"}}, c.path, [&](const QJsonObject& r) {
            reply = r;
            answered = true;
        });
        ASSERT_TRUE(waitFor([&] { return answered; }, 10000)) << c.path;
        EXPECT_EQ(reply.value("code").toInt(), -10) << c.path;
        EXPECT_EQ(service.postsRead(), c.postsRead) << c.path;
    }
    sdk::sdkContext().profile.baseUrl = previousBase;
}
