// The websocket opening handshake (RFC 6455, section 4) as text: the client's request and its
// check of the server's answer, and the server's reading of a request and its answer. Plain ws,
// version 13, no subprotocol, no extension, no Origin (the game box is a local program, not a page).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>

namespace network {

// The longest request or response head either side reads before giving up on the peer.
constexpr int kWebSocketHeadMax = 8192;

// An HTTP/1.1 head without its closing empty line: the start line and the header fields.
struct HttpHead
{
    QByteArray startLine;
    QList<QPair<QByteArray, QByteArray>> fields; // names as sent, values trimmed

    // The value of the first field named `name` (any case); empty when there is none.
    QByteArray field(const QByteArray& name) const;
    // Whether a field named `name` holds `token` in its comma-separated list (any case).
    bool hasToken(const QByteArray& name, const QByteArray& token) const;
};

// Reads a head that ends before "\r\n\r\n" (which the caller has found and cut off); nothing
// when a line is not "Name: value".
std::optional<HttpHead> parseHttpHead(const QByteArray& head);

// A fresh client key: 16 random bytes in Base64.
QByteArray newWebSocketKey();
// The Sec-WebSocket-Accept value a server answers `key` with.
QByteArray webSocketAccept(const QByteArray& key);

// The client's opening request for a ws URL (no path means "/").
QByteArray webSocketRequest(const QUrl& url, const QByteArray& key);
// Empty when `response` opens the connection the request with `key` asked for; else why not.
QString checkWebSocketResponse(const HttpHead& response, const QByteArray& key);

// The key of a well-formed opening request; empty, with `why` set, for anything else.
QByteArray webSocketRequestKey(const HttpHead& request, QString* why);
// The server's answer that opens the connection.
QByteArray webSocketResponse(const QByteArray& key);

} // namespace network
