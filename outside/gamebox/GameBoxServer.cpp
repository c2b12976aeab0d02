#include "outside/gamebox/GameBoxServer.h"

#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

GameBoxServer::GameBoxServer(const GameBoxOptions& options, QTextStream& out, QObject* parent)
    : QObject(parent), m_options(options), m_out(out),
      m_server(new QWebSocketServer(QStringLiteral("gamebox-standin"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &GameBoxServer::onNewConnection);
}

quint16 GameBoxServer::listen()
{
    if (!m_server->listen(QHostAddress::LocalHost, m_options.port))
        return 0;
    return m_server->serverPort();
}

QString GameBoxServer::errorString() const
{
    return m_server->errorString();
}

QJsonObject GameBoxServer::tokenFrame(const GameBoxOptions& options)
{
    QJsonObject frame{{"token", options.token}};
    if (options.pid)
        frame["pid"] = double(*options.pid);
    return frame;
}

void GameBoxServer::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        m_out << "connected " << socket->peerAddress().toString() << ':' << socket->peerPort() << Qt::endl;
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onGreeting(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_out << "closed " << socket->closeCode() << Qt::endl;
            socket->deleteLater();
        });
    }
}

void GameBoxServer::onGreeting(QWebSocket* socket, const QString& text)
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
