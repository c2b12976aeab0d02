// Our websocket client on loopback: against Qt's own websocket server (an independent peer) for
// the handshake, messages, pings and both closing handshakes, and against a raw TCP server for
// the answers and frames Qt's server never sends (a wrong accept value, masked or binary frames).
#include "network/WebSocket.h"
#include "network/WebSocketHandshake.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using network::WebSocket;
using network::WebSocketEvent;
using network::WebSocketOpcode;
namespace Close = network::WebSocketClose;

namespace {

// Each wait returns as soon as its condition holds, so this 5-second bound matters only when a
// test is failing.
constexpr int kWaitMs = 5000;

// What our client reported.
struct Reports
{
    // Counts connects and disconnects, and collects texts, pong payloads and failure reasons, from
    // our client's signals.
    explicit Reports(WebSocket& socket)
    {
        QObject::connect(&socket, &WebSocket::connected, [this] { ++connected; });
        QObject::connect(&socket, &WebSocket::disconnected, [this] { ++disconnected; });
        QObject::connect(&socket, &WebSocket::textMessageReceived,
                         [this](const QString& text) { texts << text; });
        QObject::connect(&socket, &WebSocket::pong, [this](const QByteArray& payload) { pongs << payload; });
        QObject::connect(&socket, &WebSocket::openFailed, [this](const QString& why) { failures << why; });
    }
    int connected = 0;
    int disconnected = 0;
    QStringList texts;
    QList<QByteArray> pongs;
    QStringList failures;
};

// Qt's websocket server on the loopback host, keeping the connections it accepts.
class QtServer
{
public:
    QtServer() : m_server(QStringLiteral("test"), QWebSocketServer::NonSecureMode)
    {
        QObject::connect(&m_server, &QWebSocketServer::newConnection, [this] {
            // Takes every pending connection. The unique_ptr members own the peers, so they are
            // deleted with the server.
            while (QWebSocket* peer = m_server.nextPendingConnection()) {
                m_peers.emplace_back(peer);
                QObject::connect(peer, &QWebSocket::textMessageReceived,
                                 [this](const QString& text) { received << text; });
            }
        });
        // Port 0 lets the system choose a free port. url() reads it back with serverPort().
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://localhost:%1").arg(m_server.serverPort())); }
    // Waits for the first accepted connection and returns nullptr if none arrives within kWaitMs.
    QWebSocket* peer()
    {
        if (!QTest::qWaitFor([this] { return !m_peers.empty(); }, kWaitMs))
            return nullptr;
        return m_peers.front().get();
    }

    QStringList received;

private:
    QWebSocketServer m_server;
    std::vector<std::unique_ptr<QWebSocket>> m_peers;
};

// Our client connected to Qt's server.
struct QtConnection
{
    QtServer server;
    WebSocket client;
    // Declared after client, so the client already exists when Reports connects to its signals.
    Reports reports{client};
    QWebSocket* peer = nullptr;

    // False when either side did not see the connection open.
    bool open()
    {
        client.open(server.url());
        peer = server.peer();
        // True only when the server has a peer and our client reported exactly one connection.
        return peer && QTest::qWaitFor([this] { return reports.connected == 1; }, kWaitMs);
    }
};

// A TCP server that answers the opening request with whatever a case gives and then sends raw
// frames; it keeps what the client sent past its request.
class RawServer
{
public:
    // The answer function gets the client's Sec-WebSocket-Key and returns the bytes to send back.
    // A null QByteArray makes the server drop the connection instead.
    explicit RawServer(std::function<QByteArray(const QByteArray& key)> answer) : m_answer(std::move(answer))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Only the newest connection is kept. Each test case opens one connection per server.
            m_peer = m_server.nextPendingConnection();
            QObject::connect(m_peer, &QTcpSocket::readyRead, [this] { onBytes(); });
        });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    }
    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Writes the bytes as they are to the accepted connection, so it must be called only after the
    // client has connected.
    void send(const std::string& bytes) { m_peer->write(bytes.data(), static_cast<qint64>(bytes.size())); }
    // The client's frames so far, as a server reads them.
    std::vector<WebSocketEvent> clientEvents() const
    {
        // A new reader parses all the bytes received from the client on each call. Repeated calls
        // therefore return the whole history, not only new frames.
        network::WebSocketReader reader(network::WebSocketReader::Sender::Client);
        return reader.feed(
            std::string_view(m_fromClient.constData(), static_cast<std::size_t>(m_fromClient.size())));
    }
    // False until a connection exists. True once that connection has gone back to unconnected.
    bool peerClosed() const { return m_peer && m_peer->state() == QAbstractSocket::UnconnectedState; }

    network::HttpHead request;

private:
    // Gathers bytes until the blank line that ends the opening request, answers once, and then
    // stores everything else as the client's frames.
    void onBytes()
    {
        const QByteArray bytes = m_peer->readAll();
        if (m_answered) {
            m_fromClient += bytes;
            return;
        }
        m_head += bytes;
        const int end = m_head.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // A head that cannot be parsed becomes an empty HttpHead, so the key handed to the answer
        // is empty.
        request = network::parseHttpHead(m_head.left(end)).value_or(network::HttpHead{});
        m_answered = true;
        // Bytes that came in the same read right after the head are already frames, so they are
        // kept too.
        m_fromClient = m_head.mid(end + 4);
        const QByteArray answer = m_answer(request.field("Sec-WebSocket-Key"));
        // Null and empty differ here. QByteArray() is null and drops the connection.
        // QByteArray("") is empty but not null, so nothing is written and the connection stays
        // open.
        if (answer.isNull())
            m_peer->disconnectFromHost();
        else
            m_peer->write(answer);
    }

    std::function<QByteArray(const QByteArray&)> m_answer;
    QTcpServer m_server;
    QTcpSocket* m_peer = nullptr;
    QByteArray m_head;
    QByteArray m_fromClient;
    bool m_answered = false;
};

QByteArray goodAnswer(const QByteArray& key)
{
    return network::webSocketResponse(key);
}

std::string frame(WebSocketOpcode opcode, const std::string& payload)
{
    return network::encodeWebSocketFrame(opcode, payload);
}

} // namespace

TEST(WebSocketClient, TalksWithQtsServer)
{
    QtConnection connection;
    ASSERT_TRUE(connection.open()) << connection.reports.failures.join(", ").toStdString();
    QtServer& server = connection.server;
    WebSocket& client = connection.client;
    Reports& reports = connection.reports;
    QWebSocket* peer = connection.peer;
    EXPECT_TRUE(client.isOpen());
    EXPECT_EQ(peer->requestUrl().path(), "/"); // the box is reached without a path

    // The note holds a non-ASCII character encoded in UTF-8, so the server must receive it
    // unchanged.
    const QString greeting =
        QString::fromUtf8("{\"action\": \"loginFromBoxGame\", \"note\": \"h\xC3\xA9llo\"}");
    client.sendTextMessage(greeting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.received.isEmpty(); }, kWaitMs));
    EXPECT_EQ(server.received, QStringList{greeting});

    struct MessageCase
    {
        const char* name;
        quint64 frameSize; // Qt's server splits each message into frames of at most this size
        QString text;
    };
    // With 7-byte frames, multi-byte characters are split across frames, so the client must join
    // the frames before decoding. The last case is 1 MiB of characters, which is accepted, while
    // one character more closes with MessageTooBig below.
    const std::vector<MessageCase> messages = {
        {"one frame", 512 * 1024, QString::fromUtf8("{\"token\": \"t\xE2\x82\xAC\"}")},
        {"frames of 7 bytes, characters split", 7,
         QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 split").repeated(9)},
        {"a large message in 64 KiB frames", 64 * 1024, QString(600 * 1024, QLatin1Char('x'))},
        {"exactly the largest message", 300 * 1024, QString(1024 * 1024, QLatin1Char('y'))},
    };
    for (const MessageCase& c : messages) {
        SCOPED_TRACE(c.name);
        reports.texts.clear();
        // Qt's server splits each outgoing message into frames of at most this size.
        peer->setOutgoingFrameSize(c.frameSize);
        peer->sendTextMessage(c.text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.texts.isEmpty(); }, kWaitMs));
        EXPECT_EQ(reports.texts, QStringList{c.text});
    }

    // Pings both ways.
    QSignalSpy peerPongs(peer, &QWebSocket::pong);
    // The payload of Qt's pong signal is its second argument, read as at(1) below.
    peer->ping("from server");
    ASSERT_TRUE(peerPongs.wait(kWaitMs));
    EXPECT_EQ(peerPongs.front().at(1).toByteArray(), "from server");
    client.ping("from client");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.pongs.isEmpty(); }, kWaitMs));
    EXPECT_EQ(reports.pongs, QList<QByteArray>{"from client"});

    // We close: Qt's server sees our code and answers, and the connection ends.
    QSignalSpy peerGone(peer, &QWebSocket::disconnected);
    client.close(Close::Normal, "done");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.disconnected == 1; }, kWaitMs));
    // The disconnect may have fired before the spy waits, so an earlier count counts too.
    EXPECT_TRUE(peerGone.count() || peerGone.wait(kWaitMs));
    // Our close code and reason reached the server intact.
    EXPECT_EQ(peer->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_EQ(peer->closeReason(), "done");
    EXPECT_EQ(client.closeCode(), Close::Normal);
    EXPECT_FALSE(client.isOpen());
    EXPECT_TRUE(reports.failures.isEmpty());
}

TEST(WebSocketClient, ServerCloses)
{
    struct CloseCase
    {
        const char* name;
        int messageSize; // sent before the server closes, 0 for none
        std::function<void(QWebSocket*)> serverAct;
        quint16 code;
        const char* reason; // nullptr: any
        int texts;
    };
    // Aborting sends no close frame, so the client reports Abnormal with an empty reason.
    const std::vector<CloseCase> cases = {
        {"with a code and reason", 0,
         [](QWebSocket* peer) { peer->close(QWebSocketProtocol::CloseCodeGoingAway, "shutting down"); },
         Close::GoingAway, "shutting down", 0},
        {"by dropping the connection", 0, [](QWebSocket* peer) { peer->abort(); }, Close::Abnormal, "", 0},
        // The client refuses the message on its length and closes with 1009 itself.
        {"after an oversized message", 1024 * 1024 + 1, [](QWebSocket*) {}, Close::MessageTooBig, nullptr, 0},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        QtConnection connection;
        ASSERT_TRUE(connection.open());
        WebSocket& client = connection.client;
        Reports& reports = connection.reports;
        QWebSocket* peer = connection.peer;
        QSignalSpy peerGone(peer, &QWebSocket::disconnected);
        if (c.messageSize)
            peer->sendTextMessage(QString(c.messageSize, QLatin1Char('z')));
        c.serverAct(peer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.disconnected == 1; }, kWaitMs));
        EXPECT_EQ(client.closeCode(), c.code);
        if (c.reason) {
            EXPECT_EQ(client.closeReason(), c.reason);
        }
        EXPECT_EQ(reports.texts.size(), c.texts);
        // For the oversized message, the close comes from the client, and Qt's server reports the
        // code it received.
        if (c.code == Close::MessageTooBig) {
            ASSERT_TRUE(peerGone.count() || peerGone.wait(kWaitMs));
            EXPECT_EQ(peer->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        }
        // After a short extra wait, the client still reported only one disconnect.
        QTest::qWait(50);
        EXPECT_EQ(reports.disconnected, 1);
    }
}

TEST(WebSocketClient, RefusesAServerThatDoesNotOpen)
{
    struct RefusalCase
    {
        const char* name;
        std::function<QByteArray(const QByteArray&)> answer;
    };
    // The status line and the upgrade fields without an accept field or the blank line. Each case
    // finishes the head in its own way.
    const QByteArray upgrade =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // A text frame sent right after each bad answer. A client that accepted the answer would
    // report it as a message.
    const std::string textFrame = frame(WebSocketOpcode::Text, "{\"token\": \"stolen\"}");
    const QByteArray afterwards = QByteArray::fromStdString(textFrame);
    const std::vector<RefusalCase> cases = {
        {"accept value of another key",
         [&](const QByteArray&) {
             // This is a valid accept value, but for a fixed key other than the one the client
             // sent.
             return upgrade +
                    "Sec-WebSocket-Accept: " + network::webSocketAccept("AQIDBAUGBwgJCgsMDQ4PEA==") +
                    "\r\n\r\n" + afterwards;
         }},
        {"key echoed instead of its accept value",
         [&](const QByteArray& key) {
             return upgrade + "Sec-WebSocket-Accept: " + key + "\r\n\r\n" + afterwards;
         }},
        {"no accept value", [&](const QByteArray&) { return upgrade + "\r\n" + afterwards; }},
        {"an HTTP error", [](const QByteArray&) { return QByteArray("HTTP/1.1 403 Forbidden\r\n\r\n"); }},
        {"a head without end",
         [](const QByteArray&) { return QByteArray("HTTP/1.1 101 X\r\n") + QByteArray(9000, 'h'); }},
        {"closed without an answer", [](const QByteArray&) { return QByteArray(); }},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer);
        WebSocket client;
        Reports reports(client);
        client.open(server.url());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.failures.isEmpty(); }, kWaitMs));
        // A short extra wait, so late signals would still show up in the checks below.
        QTest::qWait(100);
        EXPECT_EQ(reports.connected, 0);
        EXPECT_EQ(reports.disconnected, 0);
        EXPECT_TRUE(reports.texts.isEmpty());
        EXPECT_FALSE(client.isOpen());
        client.sendTextMessage("nobody hears this");
        // After a refused opening, a message sent by the client leaves no frame the server can
        // read.
        EXPECT_TRUE(server.clientEvents().empty());
    }

    // Nobody listening: the failure is reported, nothing else.
    quint16 unused = 0;
    {
        // The probe listens only for the block to read a free port. When it closes, nothing
        // listens on that port, so the connection below is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        unused = probe.serverPort();
    }
    WebSocket client;
    Reports reports(client);
    client.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(unused)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.failures.isEmpty(); }, kWaitMs));
    // A failed connection reports neither connected nor disconnected.
    EXPECT_EQ(reports.connected + reports.disconnected, 0);
}

TEST(WebSocketClient, SpeaksTheProtocolToARawServer)
{
    RawServer server(goodAnswer);
    WebSocket client;
    Reports reports(client);
    // The message is sent as soon as the connection opens, so it is the client's first frame.
    QObject::connect(&client, &WebSocket::connected, [&] { client.sendTextMessage("hi"); });
    client.open(server.url());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.connected == 1; }, kWaitMs));

    // The client requests the path "/" and sends no Origin or subprotocol field.
    EXPECT_EQ(server.request.startLine, "GET / HTTP/1.1");
    EXPECT_EQ(server.request.field("Sec-WebSocket-Version"), "13");
    EXPECT_TRUE(server.request.field("Origin").isEmpty());
    EXPECT_TRUE(server.request.field("Sec-WebSocket-Protocol").isEmpty());

    // A ping from the server, which the client must answer with a pong carrying the same payload.
    server.send(frame(WebSocketOpcode::Ping, "beat"));
    // A server reading our frames refuses unmasked ones; these read back, so they were masked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientEvents().size() == 2; }, kWaitMs));
    EXPECT_EQ(server.clientEvents()[0].kind, WebSocketEvent::Kind::Text);
    EXPECT_EQ(server.clientEvents()[0].data, "hi");
    EXPECT_EQ(server.clientEvents()[1].kind, WebSocketEvent::Kind::Pong);
    EXPECT_EQ(server.clientEvents()[1].data, "beat");
}

TEST(WebSocketClient, FramesRightBehindTheAnswerArrive)
{
    // The answer and a text frame go out in one write, so the frame may arrive in the same read as
    // the head.
    RawServer server([](const QByteArray& key) {
        return network::webSocketResponse(key) +
               QByteArray::fromStdString(frame(WebSocketOpcode::Text, "early"));
    });
    WebSocket client;
    Reports reports(client);
    client.open(server.url());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.texts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(reports.texts, QStringList{"early"});
    // The frame is delivered even though it came together with the answer.
    EXPECT_EQ(reports.connected, 1);
}

// Whatever ends the connection from the server's side, the client answers with a close frame
// of the code it reports and the TCP connection ends.
TEST(WebSocketClient, ClosesWithTheCodeItReports)
{
    struct CloseCase
    {
        const char* name;
        std::string bytes; // what the server sends once the connection is open
        quint16 code;
    };
    // Each case lists the bytes the server sends and the code the client must report and send back
    // in its own close frame.
    const std::vector<CloseCase> cases = {
        {"server closes with a code",
         frame(WebSocketOpcode::Close, network::webSocketClosePayload(4001, "later")), 4001},
        {"server closes without a code", frame(WebSocketOpcode::Close, ""), Close::NoStatus},
        {"masked frame",
         network::encodeWebSocketFrame(WebSocketOpcode::Text, "masked", true,
                                       network::WebSocketMask{1, 2, 3, 4}),
         Close::ProtocolError},
        {"binary frame", frame(WebSocketOpcode::Binary, "\x01\x02"), Close::UnsupportedData},
        {"text not UTF-8", frame(WebSocketOpcode::Text, "\xC0\xAF"), Close::InvalidPayload},
        {"close code nobody may send", frame(WebSocketOpcode::Close, "\x03\xEE"), Close::ProtocolError},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(goodAnswer);
        WebSocket client;
        Reports reports(client);
        client.open(server.url());
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.connected == 1; }, kWaitMs));
        server.send(c.bytes);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reports.disconnected == 1; }, kWaitMs));
        EXPECT_EQ(client.closeCode(), c.code);
        EXPECT_TRUE(reports.texts.isEmpty());
        // The client's only frame is a close carrying the reported code.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !server.clientEvents().empty(); }, kWaitMs));
        const std::vector<WebSocketEvent> sent = server.clientEvents();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, WebSocketEvent::Kind::Close);
        EXPECT_EQ(sent[0].code, c.code);
        // After the closing handshake, the client also ends the TCP connection.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.peerClosed(); }, kWaitMs));
    }
}

// The QCoreApplication gives the Qt sockets and signals an application object for the event loop
// run by the QTest waits. TEST macros register tests when the program starts, so tests defined
// after main still run.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

TEST(WebSocketClient, APeerThatHangsIsGivenUp)
{
    const std::string text = frame(WebSocketOpcode::Text, "{\"token\": \"late\"}");
    struct Case
    {
        const char* name;
        std::function<QByteArray(const QByteArray&)> answer;
        bool opens;
    };
    // The first answer is empty but not null, so the server stays silent and keeps the connection
    // open. The last case opens properly and then sends only the first 5 bytes of a frame.
    const std::vector<Case> cases = {
        {"no answer to the opening request", [](const QByteArray&) { return QByteArray(""); }, false},
        {"half an answer",
         [](const QByteArray&) { return QByteArray("HTTP/1.1 101 Switching Protocols\r\n"); }, false},
        {"half a frame after the opening",
         [&](const QByteArray& key) {
             return network::webSocketResponse(key) + QByteArray::fromStdString(text.substr(0, 5));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(c.answer);
        WebSocket client;
        // Both limits are set to 300, well below kWaitMs, so the client gives up within the waits
        // below.
        client.setTimeLimits(300, 300);
        Reports reports(client);
        client.open(server.url());
        if (!c.opens) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !reports.failures.isEmpty(); }, kWaitMs));
            // The failure comes from the time limit running out during opening, not from a refused
            // answer.
            EXPECT_TRUE(client.openTimedOut());
            EXPECT_EQ(reports.connected, 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return reports.disconnected == 1; }, kWaitMs));
            EXPECT_EQ(reports.connected, 1);
            // The client gives up on the unfinished frame and closes with ProtocolError, and no
            // message is delivered.
            EXPECT_EQ(client.closeCode(), network::WebSocketClose::ProtocolError);
            EXPECT_TRUE(reports.texts.isEmpty());
        }
        EXPECT_FALSE(client.isOpen());
    }
}
