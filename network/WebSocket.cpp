/*
 * Runs a websocket over a QTcpSocket as a state machine. A client goes from open() through the TCP
 * connect and the request to readHandshake, which checks the answer and enters Open; a server
 * enters Open straight from accept. Bytes received while Open or Closing go to the
 * WebSocketReader, whose events onEvents turns into signals, pong answers or finish. One timer
 * limits first the opening, then each partly received frame, and a second bounds the wait for the
 * peer's close frame. Signal handlers may delete the object, hence the QPointer checks.
 */
#include "network/WebSocket.h"

#include "network/WebSocketHandshake.h"

#include <QHostAddress>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

namespace network {

namespace {

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

} // namespace

WebSocket::WebSocket(QObject* parent)
    : QObject(parent), m_closeTimer(new QTimer(this)), m_limitTimer(new QTimer(this))
{
    m_limitTimer->setSingleShot(true);
    connect(m_limitTimer, &QTimer::timeout, this, [this] { onLimit(); });
    m_closeTimer->setSingleShot(true);
    m_closeTimer->setInterval(kCloseGraceMs);
    connect(m_closeTimer, &QTimer::timeout, this, [this] {
        if (m_socket)
            m_socket->abort();
    });
}

WebSocket::~WebSocket()
{
    // The socket goes with us; what it reports while it does is of no interest any more.
    if (m_socket)
        m_socket->disconnect(this);
}

// Reparented so the socket is deleted with this object, whether open created it or a server handed
// it over.
void WebSocket::attach(QTcpSocket* socket)
{
    m_socket = socket;
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &WebSocket::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &WebSocket::onSocketDisconnected);
}

void WebSocket::open(const QUrl& url)
{
    if (m_state != State::Idle)
        return;
    m_client = true;
    if (url.scheme() != QLatin1String("ws") || url.host().isEmpty()) {
        m_state = State::Closed;
        emit openFailed(QStringLiteral("not a ws:// URL: %1").arg(url.toString()));
        return;
    }
    m_url = url;
    m_key = newWebSocketKey();
    m_reader = std::make_unique<WebSocketReader>(WebSocketReader::Sender::Server);
    auto* socket = new QTcpSocket(this);
    attach(socket);
    connect(socket, &QTcpSocket::connected, this,
            [this] { m_socket->write(webSocketRequest(m_url, m_key)); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_state == State::Connecting)
            failOpen(m_socket->errorString());
    });
    m_state = State::Connecting;
    // The limit runs from here, so it covers the TCP connect as well as the server's answer.
    m_limitTimer->start(m_openLimitMs);
    socket->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
}

void WebSocket::setTimeLimits(int openMs, int frameMs)
{
    m_openLimitMs = openMs;
    m_frameLimitMs = frameMs;
}

void WebSocket::onLimit()
{
    if (m_state == State::Connecting) {
        m_openTimedOut = true;
        failOpen(QStringLiteral("the server did not answer the opening handshake within %1 ms")
                     .arg(m_openLimitMs));
        return;
    }
    if (m_state == State::Open && m_reader && m_reader->midFrame())
        finish(WebSocketClose::ProtocolError,
               QStringLiteral("a frame did not arrive whole within %1 ms").arg(m_frameLimitMs));
}

void WebSocket::watchPartialFrame()
{
    // Not started again by each piece: a peer sending a byte now and then must not hold a frame
    // open for ever.
    if (m_state == State::Open && m_reader && m_reader->midFrame()) {
        // Started by the frame's first piece only: with a 10000 ms limit, a frame begun at 0 s and
        // still growing at 9 s is closed at 10 s.
        if (!m_limitTimer->isActive())
            m_limitTimer->start(m_frameLimitMs);
    } else {
        m_limitTimer->stop();
    }
}

void WebSocket::accept(QTcpSocket* socket, const QByteArray& received)
{
    if (m_state != State::Idle)
        return;
    m_client = false;
    m_reader = std::make_unique<WebSocketReader>(WebSocketReader::Sender::Client);
    attach(socket);
    m_state = State::Open;
    // Bytes read past the request are fed before anything new, so frames stay in order.
    if (!received.isEmpty())
        onEvents(m_reader->feed(view(received)));
    // Data that arrived before these slots were connected would otherwise wait for the next
    // readyRead.
    if (m_socket->bytesAvailable())
        onReadyRead();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        onSocketDisconnected();
}

void WebSocket::failOpen(const QString& why)
{
    m_limitTimer->stop();
    // Closed before the abort, so the disconnected and error slots it may trigger find the state
    // no longer Connecting and do not fail a second time.
    m_state = State::Closed;
    m_socket->abort();
    emit openFailed(why);
}

void WebSocket::onReadyRead()
{
    if (m_state == State::Connecting) {
        readHandshake();
        return;
    }
    // Read in every state so the buffer drains; outside Open and Closing the bytes are dropped.
    const QByteArray bytes = m_socket->readAll();
    if (m_state == State::Open || m_state == State::Closing) {
        // Handlers of the signals onEvents emits may delete this object; alive turns null then.
        QPointer<WebSocket> alive(this);
        onEvents(m_reader->feed(view(bytes)));
        if (alive)
            watchPartialFrame();
    }
}

void WebSocket::readHandshake()
{
    m_head += m_socket->readAll();
    const int end = m_head.indexOf("\r\n\r\n");
    // Without a blank line yet, fail once the buffer passes kWebSocketHeadMax; with one, fail when
    // the head itself is longer, even if complete.
    if (end < 0 ? m_head.size() > kWebSocketHeadMax : end > kWebSocketHeadMax) {
        failOpen(QStringLiteral("the server's answer has no end"));
        return;
    }
    if (end < 0)
        return;
    const std::optional<HttpHead> head = parseHttpHead(m_head.left(end));
    const QString why =
        head ? checkWebSocketResponse(*head, m_key) : QStringLiteral("the server's answer is not HTTP");
    if (!why.isEmpty()) {
        failOpen(why);
        return;
    }
    // The server may send its first frames right behind its answer.
    const QByteArray rest = m_head.mid(end + 4);
    m_head.clear();
    m_limitTimer->stop();
    m_state = State::Open;
    QPointer<WebSocket> alive(this);
    emit connected();
    // A handler of connected may delete or close us; after close() the state is Closing, so the
    // rest is still fed.
    if (alive && !rest.isEmpty() && (m_state == State::Open || m_state == State::Closing))
        onEvents(m_reader->feed(view(rest)));
    if (alive)
        watchPartialFrame();
}

void WebSocket::onEvents(const std::vector<WebSocketEvent>& events)
{
    // Events are handled in order and finish can change the state within one batch, so a text
    // after a close frame is dropped.
    for (const WebSocketEvent& event : events) {
        switch (event.kind) {
        case WebSocketEvent::Kind::Text:
            // Once we have said goodbye, nothing the peer still sends matters.
            if (m_state == State::Open)
                emit textMessageReceived(QString::fromStdString(event.data));
            break;
        case WebSocketEvent::Kind::Ping:
            if (m_state == State::Open)
                send(WebSocketOpcode::Pong, QByteArray::fromStdString(event.data));
            break;
        case WebSocketEvent::Kind::Pong:
            emit pong(QByteArray::fromStdString(event.data));
            break;
        case WebSocketEvent::Kind::Close:
        case WebSocketEvent::Kind::Fault:
            // A close frame from the peer and a fault found by the reader both end the connection
            // with the event's code.
            finish(event.code, QString::fromStdString(event.data));
            break;
        }
    }
}

void WebSocket::finish(quint16 code, const QString& reason)
{
    if (m_state != State::Open && m_state != State::Closing)
        return;
    // Only the first close frame is sent and its code recorded; when close() already sent ours,
    // the peer's answer just ends the connection.
    if (!m_closeSent) {
        m_closeCode = code;
        m_closeReason = reason;
        // The answer to a close frame repeats its code; one without a code gets an empty answer.
        const std::string reasonText = reason.toStdString();
        send(WebSocketOpcode::Close,
             code == WebSocketClose::NoStatus
                 ? QByteArray()
                 : QByteArray::fromStdString(webSocketClosePayload(code, reasonText)));
        m_closeSent = true;
    }
    m_state = State::Closing;
    // We end the connection ourselves now, so the grace timer is no longer needed;
    // disconnectFromHost waits until pending writes are out.
    m_closeTimer->stop();
    m_socket->disconnectFromHost();
}

void WebSocket::onSocketDisconnected()
{
    m_closeTimer->stop();
    m_limitTimer->stop();
    if (m_state == State::Connecting) {
        failOpen(QStringLiteral("the server closed the connection during the opening handshake"));
        return;
    }
    if (m_state != State::Open && m_state != State::Closing)
        return;
    m_state = State::Closed;
    emit disconnected();
}

void WebSocket::send(WebSocketOpcode opcode, const QByteArray& payload)
{
    std::optional<WebSocketMask> mask;
    // Only client frames are masked, with a fresh random key for each frame, high byte first.
    if (m_client) {
        const quint32 bits = QRandomGenerator::global()->generate();
        mask = WebSocketMask{static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                             static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    }
    const std::string frame = encodeWebSocketFrame(opcode, view(payload), true, mask);
    m_socket->write(frame.data(), static_cast<qint64>(frame.size()));
}

void WebSocket::sendTextMessage(const QString& text)
{
    if (m_state == State::Open)
        send(WebSocketOpcode::Text, text.toUtf8());
}

void WebSocket::ping(const QByteArray& payload)
{
    if (m_state == State::Open && static_cast<std::size_t>(payload.size()) <= kWebSocketControlPayloadMax)
        send(WebSocketOpcode::Ping, payload);
}

void WebSocket::close(quint16 code, const QString& reason)
{
    if (m_state == State::Connecting) {
        // Never opened, so nothing to report.
        m_state = State::Closed;
        m_socket->abort();
        return;
    }
    if (m_state != State::Open)
        return;
    m_closeCode = code;
    m_closeReason = reason;
    send(WebSocketOpcode::Close,
         QByteArray::fromStdString(webSocketClosePayload(code, reason.toStdString())));
    m_closeSent = true;
    m_state = State::Closing;
    // Out now: the caller may drop this object right after closing it.
    m_socket->flush();
    // If the peer's close frame does not come within kCloseGraceMs, the timer aborts the socket.
    m_closeTimer->start();
}

QString WebSocket::peerAddress() const
{
    return m_socket ? m_socket->peerAddress().toString() : QString();
}

quint16 WebSocket::peerPort() const
{
    return m_socket ? m_socket->peerPort() : 0;
}

} // namespace network
