// A websocket over a plain TCP socket (ws, not wss): the SDK's connection to the local game box,
// and the stand-in box's end of it. Qt's own websocket module is not built for every platform the
// SDK ships on, so this is ours: text messages (reassembled, UTF-8 checked, 1 MiB at most), pings
// answered, the closing handshake; binary messages are refused with 1003.
#pragma once

#include "network/WebSocketFrames.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpSocket;
class QTimer;

namespace network {

class WebSocket : public QObject
{
    Q_OBJECT
public:
    explicit WebSocket(QObject* parent = nullptr);
    ~WebSocket() override;

    // Client: connects to a ws:// URL and sends the opening handshake. `connected` follows once
    // the server's answer checks out, `openFailed` when the connection or the answer does not.
    void open(const QUrl& url);
    // Server: takes over `socket` after the server answered its opening request; `received` are
    // the bytes read past the request. Connect the signals first: frames in `received` are
    // delivered at once.
    void accept(QTcpSocket* socket, const QByteArray& received);

    void sendTextMessage(const QString& text);
    void ping(const QByteArray& payload = {});
    // Starts the closing handshake; the TCP connection ends when the peer answers, or after a
    // grace period when it does not.
    void close(quint16 code = WebSocketClose::Normal, const QString& reason = {});

    bool isOpen() const { return m_state == State::Open; }
    // Why the connection closed: the code of the close frame either side sent first, NoStatus
    // when it had none, Abnormal when the connection dropped without one.
    quint16 closeCode() const { return m_closeCode; }
    QString closeReason() const { return m_closeReason; }
    QString peerAddress() const;
    quint16 peerPort() const;

    // How long close() waits for the peer's close frame.
    static constexpr int kCloseGraceMs = 3000;
    // How long the opening handshake may take, from the call of open() to the server's whole
    // answer (openFailed after it), and a frame from its first byte to its last (the connection is
    // closed with 1002 after it): a peer that hangs must not hold the connection for ever.
    static constexpr int kOpenLimitMs = 10000;
    static constexpr int kFrameLimitMs = 10000;
    // Other limits for the connections opened from now on (tests).
    void setTimeLimits(int openMs, int frameMs);
    // The opening failed because the server did not answer in time (it is there, but hangs).
    bool openTimedOut() const { return m_openTimedOut; }

signals:
    void connected();
    void textMessageReceived(const QString& text);
    void pong(const QByteArray& payload);
    // The open connection ended (never emitted for one that did not open).
    void disconnected();
    void openFailed(const QString& why);

private:
    enum class State
    {
        Idle,
        Connecting, // client: TCP connecting, then waiting for the handshake answer
        Open,
        Closing, // our close frame is out, waiting for the peer's
        Closed,
    };

    void attach(QTcpSocket* socket);
    void onReadyRead();
    void readHandshake();
    void onEvents(const std::vector<WebSocketEvent>& events);
    void onSocketDisconnected();
    void failOpen(const QString& why);
    // Starts the frame limit when a frame is half here, stops it when none is.
    void watchPartialFrame();
    void onLimit();
    void send(WebSocketOpcode opcode, const QByteArray& payload);
    // Sends our close frame (unless sent) and ends the TCP connection once it is written.
    void finish(quint16 code, const QString& reason);

    State m_state = State::Idle;
    bool m_client = false;
    QTcpSocket* m_socket = nullptr;
    QTimer* m_closeTimer = nullptr;
    QTimer* m_limitTimer = nullptr; // the opening handshake, then a frame begun
    int m_openLimitMs = kOpenLimitMs;
    int m_frameLimitMs = kFrameLimitMs;
    bool m_openTimedOut = false;
    QByteArray m_key;
    QUrl m_url;
    QByteArray m_head;
    std::unique_ptr<WebSocketReader> m_reader;
    quint16 m_closeCode = WebSocketClose::Abnormal;
    QString m_closeReason;
    bool m_closeSent = false;
};

} // namespace network
