// A stand-in for the game box, the companion program that may already hold a logged-in player:
// a websocket server on the loopback host that takes the SDK's greeting and answers with a token
// frame, with or without "pid", after a delay, or never. Its websocket is the network layer's, so
// it builds wherever the SDK does; Qt's own client checks it in the tests.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <optional>

class QTcpServer;
class QTcpSocket;
class QTextStream;

namespace network {
class WebSocket;
} // namespace network

struct GameBoxOptions
{
    quint16 port = 12132;
    QString token;
    std::optional<qint64> pid; // no "pid" member when empty
    bool never = false;        // take greetings, never answer
    int delayMs = 0;
    bool noise = false; // a non-JSON frame and a JSON frame without "token" go first
};

class GameBoxServer : public QObject
{
    Q_OBJECT
public:
    GameBoxServer(const GameBoxOptions& options, QTextStream& out, QObject* parent = nullptr);
    // Listens on the loopback host; returns the port, 0 on failure.
    quint16 listen();
    QString errorString() const;

    // The frame the box sends: {"pid": ..., "token": ...} (pid only when configured).
    static QJsonObject tokenFrame(const GameBoxOptions& options);

private:
    void onNewConnection();
    // Reads the opening request; answers it and hands the socket to a websocket once it is whole.
    void onRequestBytes(QTcpSocket* socket);
    void onGreeting(network::WebSocket* socket, const QString& text);

    GameBoxOptions m_options;
    QTextStream& m_out;
    QTcpServer* m_server;
};
