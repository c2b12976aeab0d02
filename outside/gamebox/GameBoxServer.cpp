/*
 * Accepts connections on the loopback host, gathers each connection's HTTP request head, upgrades
 * a valid websocket request and answers the SDK's loginFromBoxGame greeting with the token frame.
 * Control runs from onNewConnection to onRequestBytes, which buffers partial heads in the socket's
 * "request" property, then to a network::WebSocket whose text messages reach onGreeting. Each
 * event becomes one line on m_out, which tests read.
 */
#include "outside/gamebox/GameBoxServer.h"

#include "network/WebSocket.h"
#include "network/WebSocketHandshake.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

GameBoxServer::GameBoxServer(const GameBoxOptions& options, QTextStream& out, QObject* parent)
    : QObject(parent), m_options(options), m_out(out), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &GameBoxServer::onNewConnection);
}

quint16 GameBoxServer::listen()
{
    // Binds to the loopback host only; with port 0 the system picks a free port.
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port))
        return 0;
    // The bound port is returned rather than m_options.port, so a requested 0 reports the port
    // actually chosen.
    return m_server->serverPort();
}

QString GameBoxServer::errorString() const
{
    return m_server->errorString();
}

QJsonObject GameBoxServer::tokenFrame(const GameBoxOptions& options)
{
    QJsonObject frame{{"token", options.token}};
    // QJsonValue holds numbers as double, so the qint64 pid is converted; with no pid the frame
    // carries only "token".
    if (options.pid)
        frame["pid"] = double(*options.pid);
    return frame;
}

void GameBoxServer::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRequestBytes(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void GameBoxServer::onRequestBytes(QTcpSocket* socket)
{
    // Bytes from earlier readyRead calls are kept on the socket itself, so each connection buffers
    // its own head without a map in the server.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const int end = request.indexOf("\r\n\r\n");
    // Waits for more bytes while the blank line ending the head is absent and the buffer is within
    // kWebSocketHeadMax; past that limit the request is refused below.
    if (end < 0 && request.size() <= network::kWebSocketHeadMax) {
        socket->setProperty("request", request);
        return;
    }
    const std::optional<network::HttpHead> head =
        end < 0 ? std::nullopt : network::parseHttpHead(request.left(end));
    QString why = QStringLiteral("request head too long or not HTTP");
    const QByteArray key = head ? network::webSocketRequestKey(*head, &why) : QByteArray();
    if (key.isEmpty()) {
        m_out << "refused: " << why << Qt::endl;
        // Only this server's connections are dropped: later bytes no longer reach onRequestBytes,
        // while deleteLater on disconnect stays in place.
        socket->disconnect(this);
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    // From here the websocket owns the socket and everything it reports.
    socket->disconnect();
    socket->write(network::webSocketResponse(key));
    m_out << "connected " << socket->peerAddress().toString() << ':' << socket->peerPort() << Qt::endl;
    auto* webSocket = new network::WebSocket(this);
    connect(webSocket, &network::WebSocket::textMessageReceived, this,
            [this, webSocket](const QString& text) { onGreeting(webSocket, text); });
    connect(webSocket, &network::WebSocket::disconnected, this, [this, webSocket] {
        m_out << "closed " << webSocket->closeCode() << Qt::endl;
        webSocket->deleteLater();
    });
    // end + 4 skips the "\r\n\r\n"; any bytes the client sent after the head go to the websocket
    // as already received.
    webSocket->accept(socket, request.mid(end + 4));
}

void GameBoxServer::onGreeting(network::WebSocket* socket, const QString& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // One line per greeting, compact, so a test can read exactly what the SDK sent.
    m_out << "greeting "
          << (document.isObject() ? QString::fromUtf8(document.toJson(QJsonDocument::Compact)) : text)
          << Qt::endl;
    if (!document.isObject() || document.object().value("action").toString() != "loginFromBoxGame") {
        m_out << "ignored: not a loginFromBoxGame greeting" << Qt::endl;
        return;
    }
    if (m_options.never)
        return;
    // The websocket is the timer's context, so a pending answer is dropped if the socket is
    // deleted first; a delay of 0 answers at the loop's next pass.
    QTimer::singleShot(m_options.delayMs, socket, [this, socket] {
        if (m_options.noise) {
            socket->sendTextMessage(QStringLiteral("box is warming up"));
            socket->sendTextMessage(QStringLiteral("{\"action\": \"status\", \"state\": \"ready\"}"));
        }
        const QString frame =
            QString::fromUtf8(QJsonDocument(tokenFrame(m_options)).toJson(QJsonDocument::Compact));
        socket->sendTextMessage(frame);
        m_out << "sent token frame" << (m_options.pid ? " with pid" : " without pid") << Qt::endl;
    });
}
