// The game box stand-in answers the SDK's greeting with a token frame, with or without "pid", or
// never, and reports what it received.
#include "tests/support/SandboxServer.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

// QJsonObject keeps its keys in name order, and hwnd is a number while the others are strings. The
// box's log line below shows the same members in compact form.
QString greeting()
{
    // What the SDK sends: indented JSON, members in name order.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"action", "loginFromBoxGame"},
                                                       {"appId", "1001"},
                                                       {"hwnd", 0},
                                                       {"processId", "4242"}})
                                 .toJson(QJsonDocument::Indented));
}

// args start the box process, answers says whether a token frame comes back, and frame is the JSON
// object that frame must equal.
struct BoxCase
{
    const char* name;
    std::vector<std::string> args;
    bool answers;
    QJsonObject frame;
};

} // namespace

TEST(GameBoxStandIn, AnswersTheGreeting)
{
    // "--never" reads the greeting but never replies, and "--noise" still replies with the token.
    // With "--pid", the frame also carries pid as a number.
    const std::vector<BoxCase> cases = {
        {"with pid", {"--token", "tok-1", "--pid", "100042"}, true, {{"pid", 100042}, {"token", "tok-1"}}},
        {"without pid", {"--token", "tok-2"}, true, {{"token", "tok-2"}}},
        {"after noise", {"--token", "tok-3", "--noise"}, true, {{"token", "tok-3"}}},
        {"never", {"--token", "tok-4", "--never"}, false, {}},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own box process.
        GameBoxProcess box;
        ASSERT_TRUE(box.start(c.args)) << box.error();
        QWebSocket socket;
        QStringList frames;
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [&](const QString& text) { frames << text; });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(box.port())));
        // Waits up to 5 seconds for the socket to open.
        ASSERT_TRUE(connected.wait(5000));
        socket.sendTextMessage(greeting());

        // The box reports each event as a line on its output: first a line starting with
        // "connected", then the greeting it received as compact JSON. rfind(…, 0) == 0 is a prefix
        // test.
        EXPECT_EQ(box.readLine().rfind("connected", 0), 0u);
        const std::string seen = box.readLine();
        EXPECT_EQ(seen,
                  "greeting "
                  "{\"action\":\"loginFromBoxGame\",\"appId\":\"1001\",\"hwnd\":0,\"processId\":\"4242\"}");

        if (c.answers) {
            // Waits for a frame that holds "token", so other frames sent before it do not end the
            // wait; then the last frame is compared whole.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !frames.isEmpty() &&
                           QJsonDocument::fromJson(frames.last().toUtf8()).object().contains("token");
                },
                5000));
            EXPECT_EQ(QJsonDocument::fromJson(frames.last().toUtf8()).object(), c.frame);
        } else {
            // Half a second with no frame is taken as never replying.
            QTest::qWait(500);
            EXPECT_TRUE(frames.isEmpty());
        }
        // The box must report the code it was closed with, 1000 here.
        socket.close(QWebSocketProtocol::CloseCodeNormal);
        QString closed;
        // Reads lines until one starts with "closed". An empty line ends the loop, which leaves
        // closed empty and fails the check.
        for (std::string line; (line = box.readLine()).size();)
            if (line.rfind("closed", 0) == 0) {
                closed = QString::fromStdString(line);
                break;
            }
        EXPECT_EQ(closed, "closed 1000");
    }
}

TEST(GameBoxStandIn, IgnoresAnythingButTheGreeting)
{
    GameBoxProcess box;
    ASSERT_TRUE(box.start({"--token", "t"})) << box.error();
    QWebSocket socket;
    QStringList frames;
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) { frames << text; });
    QSignalSpy connected(&socket, &QWebSocket::connected);
    socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(box.port())));
    ASSERT_TRUE(connected.wait(5000));
    socket.sendTextMessage("{\"action\": \"somethingElse\"}");
    // Skips the box's first two lines, so the next one is its verdict on the message.
    box.readLine();
    box.readLine();
    EXPECT_EQ(box.readLine(), "ignored: not a loginFromBoxGame greeting");
    QTest::qWait(200);
    EXPECT_TRUE(frames.isEmpty());
}

// Uses a raw TCP socket with hand-written requests, so that an opening which is not a valid
// websocket request can be sent.
TEST(GameBoxStandIn, RefusesARequestThatIsNoWebsocketOpening)
{
    struct RequestCase
    {
        const char* name;
        QByteArray request;
        std::string line;
    };
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::vector<RequestCase> cases = {
        {"plain GET", "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n", "refused: no upgrade to websocket"},
        {"old version",
         "GET / HTTP/1.1\r\nHost: localhost\r\n" + upgrade +
             "Sec-WebSocket-Version: 8\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "refused: websocket version is not 13"},
        {"short key",
         "GET / HTTP/1.1\r\nHost: localhost\r\n" + upgrade +
             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: c2hvcnQ=\r\n\r\n",
         "refused: Sec-WebSocket-Key is not 16 bytes in Base64"},
    };
    // One box serves every case, each on its own connection.
    GameBoxProcess box;
    ASSERT_TRUE(box.start({"--token", "t"})) << box.error();
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(box.port()));
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(c.request);
        QByteArray answer;
        // Collects bytes until the blank line ending the answer's head arrives, or until the box
        // drops the connection.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("\r\n\r\n");
            },
            5000));
        // Every refusal gets a 400, and the box logs the reason as one line.
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 ")) << answer.constData();
        EXPECT_EQ(box.readLine(), c.line);
    }
}
