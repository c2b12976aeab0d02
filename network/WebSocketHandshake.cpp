/*
 * Builds and checks the text of the websocket opening handshake for both sides. parseHttpHead
 * turns a received head into an HttpHead, whose field and hasToken look up header fields
 * case-insensitively. A client sends webSocketRequest with a key from newWebSocketKey and later
 * passes the parsed answer to checkWebSocketResponse. A server takes the key from
 * webSocketRequestKey and answers with webSocketResponse. Both sides compute the accept value
 * through webSocketAccept.
 */
#include "network/WebSocketHandshake.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace network {

namespace {

// Every server appends this to the client's key before hashing it.
const char kAcceptSuffix[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The start line's words: "GET / HTTP/1.1" or "HTTP/1.1 101 Switching Protocols".
QList<QByteArray> words(const QByteArray& line)
{
    // simplified trims the line and collapses runs of whitespace into single spaces, so splitting
    // on one space yields clean words.
    return line.simplified().split(' ');
}

} // namespace

QByteArray HttpHead::field(const QByteArray& name) const
{
    // Only the first field with the name counts; later duplicates are ignored.
    for (const auto& [key, value] : fields)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool HttpHead::hasToken(const QByteArray& name, const QByteArray& token) const
{
    // Every field with the name is searched. "Connection: keep-alive, Upgrade" matches the token
    // "upgrade".
    for (const auto& [key, value] : fields) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& item : value.split(','))
            if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

std::optional<HttpHead> parseHttpHead(const QByteArray& head)
{
    // Lines are split on LF and a trailing CR is removed, so both CRLF and bare LF heads parse.
    const QList<QByteArray> lines = head.split('\n');
    HttpHead parsed;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (i == 0) {
            parsed.startLine = line;
            continue;
        }
        const int colon = line.indexOf(':');
        // Rejects lines with no colon (an empty line included), an empty name, and names with
        // surrounding whitespace such as "Host :".
        if (colon <= 0 || line.left(colon).trimmed().size() != colon)
            return std::nullopt;
        parsed.fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // An empty head, or one whose first line is empty, gives nothing.
    if (parsed.startLine.isEmpty())
        return std::nullopt;
    return parsed;
}

QByteArray newWebSocketKey()
{
    QByteArray nonce(16, '\0');
    QRandomGenerator::system()->generate(nonce.begin(), nonce.end());
    // Sixteen random bytes encode to 24 Base64 characters.
    return nonce.toBase64();
}

QByteArray webSocketAccept(const QByteArray& key)
{
    // The hash covers the key text exactly as sent, not its decoded bytes.
    return QCryptographicHash::hash(key + kAcceptSuffix, QCryptographicHash::Sha1).toBase64();
}

QByteArray webSocketRequest(const QUrl& url, const QByteArray& key)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    // The path and query are taken percent-encoded, and an empty path becomes "/".
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal contains colons, so it is bracketed before a port is added.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(80);
    if (port != 80)
        host += ':' + QByteArray::number(port);
    return "GET " + target + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" +
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Key: " +
           key + "\r\n" + "Sec-WebSocket-Version: 13\r\n\r\n";
}

QString checkWebSocketResponse(const HttpHead& response, const QByteArray& key)
{
    const QList<QByteArray> status = words(response.startLine);
    // The start line must read "HTTP/1.1 101"; any other answer is reported in full.
    if (status.size() < 2 || status[0] != "HTTP/1.1" || status[1] != "101")
        return QStringLiteral("the server answered \"%1\"").arg(QString::fromLatin1(response.startLine));
    if (!response.hasToken("Upgrade", "websocket") || !response.hasToken("Connection", "upgrade"))
        return QStringLiteral("the server's answer does not upgrade to websocket");
    if (response.field("Sec-WebSocket-Accept") != webSocketAccept(key))
        return QStringLiteral("the server's Sec-WebSocket-Accept does not match the key");
    // The request offers no extension and no subprotocol, so a server that names one fails the
    // check.
    if (!response.field("Sec-WebSocket-Extensions").isEmpty() ||
        !response.field("Sec-WebSocket-Protocol").isEmpty())
        return QStringLiteral("the server chose an extension or subprotocol nobody asked for");
    return {};
}

QByteArray webSocketRequestKey(const HttpHead& request, QString* why)
{
    const QList<QByteArray> start = words(request.startLine);
    QString problem;
    if (start.size() != 3 || start[0] != "GET" || start[2] != "HTTP/1.1")
        problem = QStringLiteral("not a GET request over HTTP/1.1");
    else if (request.field("Host").isEmpty())
        problem = QStringLiteral("no Host field");
    else if (!request.hasToken("Upgrade", "websocket") || !request.hasToken("Connection", "upgrade"))
        problem = QStringLiteral("no upgrade to websocket");
    else if (request.field("Sec-WebSocket-Version") != "13")
        problem = QStringLiteral("websocket version is not 13");
    const QByteArray key = request.field("Sec-WebSocket-Key");
    // The key is decoded only to check that it holds 16 bytes; the text is what gets returned.
    const auto nonce = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    if (problem.isEmpty() && (!nonce || nonce.decoded.size() != 16))
        problem = QStringLiteral("Sec-WebSocket-Key is not 16 bytes in Base64");
    if (!problem.isEmpty()) {
        if (why)
            *why = problem;
        return {};
    }
    // The Base64 text is returned rather than the decoded bytes, because webSocketAccept hashes
    // the text.
    return key;
}

QByteArray webSocketResponse(const QByteArray& key)
{
    return "HTTP/1.1 101 Switching Protocols\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           webSocketAccept(key) + "\r\n\r\n";
}

} // namespace network
