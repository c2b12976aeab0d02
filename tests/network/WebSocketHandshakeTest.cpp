// The opening handshake as text: the accept value of RFC 6455's example, the client's check of a
// server's answer, and the server's check of a request.
#include "network/WebSocketHandshake.h"

#include <gtest/gtest.h>

#include <vector>

using network::HttpHead;
using network::parseHttpHead;

namespace {

// The key and accept value of RFC 6455, section 1.3.
const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";
// This is the Base64 SHA-1 of kKey joined with RFC 6455's fixed GUID, so webSocketAccept must give
// it exactly.
const QByteArray kAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// A parse failure is reported as a test failure, with the text. The function then returns an empty
// HttpHead, so the case still runs and fails on its own checks.
HttpHead head(const QByteArray& text)
{
    const std::optional<HttpHead> parsed = parseHttpHead(text);
    EXPECT_TRUE(parsed) << text.constData();
    return parsed.value_or(HttpHead{});
}

} // namespace

TEST(WebSocketHandshake, AcceptValueOfTheKey)
{
    EXPECT_EQ(network::webSocketAccept(kKey), kAccept);
    // A fresh key must decode to 16 bytes, and a second call must give a different key, so the key
    // is not fixed.
    const QByteArray key = network::newWebSocketKey();
    EXPECT_EQ(QByteArray::fromBase64(key).size(), 16);
    EXPECT_NE(network::newWebSocketKey(), key);
}

TEST(WebSocketHandshake, ClientChecksTheServersAnswer)
{
    struct AnswerCase
    {
        const char* name;
        QByteArray answer;
        bool opens;
    };
    // The two fields the client requires; several cases drop one of them.
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    // "accept of another key" holds a well-formed accept value computed for a different key, so
    // the check must compare against kKey and not just the value's shape. "no accept" chops the
    // last CRLF, so the head ends after Connection. The extension case is refused because the
    // client offered none.
    const std::vector<AnswerCase> cases = {
        {"good", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "Sec-WebSocket-Accept: " + kAccept, true},
        {"names and tokens in any case, token lists",
         "HTTP/1.1 101 OK\r\nupgrade: WebSocket\r\nCONNECTION: keep-alive, "
         "upgrade\r\nsec-websocket-accept: " +
             kAccept,
         true},
        {"wrong accept", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "Sec-WebSocket-Accept: " + kKey,
         false},
        {"accept of another key",
         "HTTP/1.1 101 Switching Protocols\r\n" + upgrade +
             "Sec-WebSocket-Accept: " + network::webSocketAccept("AQIDBAUGBwgJCgsMDQ4PEA=="),
         false},
        {"no accept", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade.chopped(2), false},
        {"not 101", "HTTP/1.1 200 OK\r\n" + upgrade + "Sec-WebSocket-Accept: " + kAccept, false},
        {"no upgrade",
         "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + kAccept,
         false},
        {"no connection upgrade",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: " + kAccept, false},
        {"extension nobody asked for",
         "HTTP/1.1 101 Switching Protocols\r\n" + upgrade + "Sec-WebSocket-Accept: " + kAccept +
             "\r\nSec-WebSocket-Extensions: permessage-deflate",
         false},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty result means the answer opens the socket. Otherwise the result says why not,
        // and it is printed when the expectation fails.
        const QString why = network::checkWebSocketResponse(head(c.answer), kKey);
        EXPECT_EQ(why.isEmpty(), c.opens) << why.toStdString();
    }
    // Parsing itself refuses a header line with no colon, or with a space before the colon.
    EXPECT_FALSE(parseHttpHead("HTTP/1.1 101 Switching Protocols\r\nno colon here"));
    EXPECT_FALSE(parseHttpHead("HTTP/1.1 101 Switching Protocols\r\nName : space before the colon"));
}

TEST(WebSocketHandshake, ServerReadsTheClientsRequest)
{
    // Our client's own request is one the server side takes, and carries no Origin.
    const QByteArray request = network::webSocketRequest(QUrl("ws://localhost:12132"), kKey);
    // The request line and Host come first, with the URL's port kept.
    EXPECT_TRUE(request.startsWith("GET / HTTP/1.1\r\nHost: localhost:12132\r\n")) << request.constData();
    EXPECT_TRUE(request.endsWith("\r\n\r\n"));
    // chopped(4) drops the blank line that ends the head, since head() is given heads without one,
    // as in the cases above.
    const HttpHead ours = head(request.chopped(4));
    EXPECT_TRUE(ours.field("Origin").isEmpty());
    EXPECT_EQ(ours.field("Sec-WebSocket-Version"), "13");
    QString why;
    // The server side must take the same key back out of our own request; why carries the reason
    // if it refuses.
    EXPECT_EQ(network::webSocketRequestKey(ours, &why), kKey) << why.toStdString();

    struct RequestCase
    {
        const char* name;
        QByteArray request;
    };
    // The fields every refused case shares, version 13 among them; each case breaks one thing.
    const QByteArray rest = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
    // "key of 15 bytes" is 20 Base64 characters with no padding, which decode to 15 bytes, one
    // short of 16. "no key" chops the last CRLF of rest, so the head ends at the version line.
    const std::vector<RequestCase> refused = {
        {"POST", "POST / HTTP/1.1\r\nHost: h\r\n" + rest + "Sec-WebSocket-Key: " + kKey},
        {"HTTP/1.0", "GET / HTTP/1.0\r\nHost: h\r\n" + rest + "Sec-WebSocket-Key: " + kKey},
        {"no Host", "GET / HTTP/1.1\r\n" + rest + "Sec-WebSocket-Key: " + kKey},
        {"version 8",
         "GET / HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: "
         "8\r\nSec-WebSocket-Key: " +
             kKey},
        {"no upgrade",
         "GET / HTTP/1.1\r\nHost: h\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: " + kKey},
        {"no key", "GET / HTTP/1.1\r\nHost: h\r\n" + rest.chopped(2)},
        {"key of 15 bytes",
         "GET / HTTP/1.1\r\nHost: h\r\n" + rest + "Sec-WebSocket-Key: AQIDBAUGBwgJCgsMDQ4P"},
        {"key not Base64",
         "GET / HTTP/1.1\r\nHost: h\r\n" + rest + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=!"},
    };
    for (const RequestCase& c : refused) {
        SCOPED_TRACE(c.name);
        // Cleared so that each case's reason is its own.
        why.clear();
        // A refusal gives an empty key together with a non-empty reason.
        EXPECT_TRUE(network::webSocketRequestKey(head(c.request), &why).isEmpty());
        EXPECT_FALSE(why.isEmpty());
    }

    // The server's answer is one the client takes.
    const QByteArray answer = network::webSocketResponse(kKey);
    ASSERT_TRUE(answer.endsWith("\r\n\r\n"));
    EXPECT_EQ(network::checkWebSocketResponse(head(answer.chopped(4)), kKey), QString());
}
