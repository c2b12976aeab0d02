// What a websocket peer sends: the bytes read as frames on both sides (server frames as the client
// reads them, client frames as the stand-in box reads them), whole and in two chunks, which must
// give the same events; every text message is UTF-8 within the bound and reads back the same once
// encoded. The same bytes as an opening request and as the answer to one.
#include "network/WebSocketFrames.h"
#include "network/WebSocketHandshake.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Small, so inputs reach the bound.
constexpr std::size_t kMessageMax = 4096;

bool sameEvents(const std::vector<network::WebSocketEvent>& a, const std::vector<network::WebSocketEvent>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].code != b[i].code || a[i].data != b[i].data)
            return false;
    return true;
}

void readFrames(std::string_view bytes, network::WebSocketReader::Sender sender, std::size_t split)
{
    using network::WebSocketEvent;
    network::WebSocketReader whole(sender, kMessageMax);
    const std::vector<WebSocketEvent> events = whole.feed(bytes);

    network::WebSocketReader chunked(sender, kMessageMax);
    std::vector<WebSocketEvent> chunkedEvents = chunked.feed(bytes.substr(0, split));
    for (WebSocketEvent& event : chunked.feed(bytes.substr(split)))
        chunkedEvents.push_back(std::move(event));
    if (!sameEvents(events, chunkedEvents))
        __builtin_trap();

    for (const WebSocketEvent& event : events) {
        if (event.kind != WebSocketEvent::Kind::Text)
            continue;
        if (event.data.size() > kMessageMax || !network::isValidUtf8(event.data))
            __builtin_trap();
        network::WebSocketReader again(network::WebSocketReader::Sender::Server, kMessageMax);
        const std::vector<WebSocketEvent> back =
            again.feed(network::encodeWebSocketFrame(network::WebSocketOpcode::Text, event.data));
        if (back.size() != 1 || back[0].data != event.data)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    readFrames(bytes, network::WebSocketReader::Sender::Server, split);
    readFrames(bytes, network::WebSocketReader::Sender::Client, split);

    if (size <= static_cast<size_t>(network::kWebSocketHeadMax)) {
        const QByteArray head(reinterpret_cast<const char*>(data), static_cast<int>(size));
        if (const std::optional<network::HttpHead> parsed = network::parseHttpHead(head)) {
            QString why;
            (void)network::webSocketRequestKey(*parsed, &why);
            (void)network::checkWebSocketResponse(*parsed, "dGhlIHNhbXBsZSBub25jZQ==");
        }
    }
    return 0;
}
