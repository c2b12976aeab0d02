// The websocket frame format (RFC 6455, section 5) without any socket: encoding one frame, and a
// reader that turns the bytes of one peer into messages, control frames and protocol faults. Plain
// C++ so the same code serves our client, the game-box stand-in's server side and the fuzzer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace network {

enum class WebSocketOpcode : std::uint8_t
{
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// The close codes this side sends or has to tell apart.
namespace WebSocketClose {
constexpr std::uint16_t Normal = 1000;
constexpr std::uint16_t GoingAway = 1001;
constexpr std::uint16_t ProtocolError = 1002;
constexpr std::uint16_t UnsupportedData = 1003;
constexpr std::uint16_t NoStatus = 1005; // a close frame without a code; never sent
constexpr std::uint16_t Abnormal = 1006; // the connection dropped without a close frame; never sent
constexpr std::uint16_t InvalidPayload = 1007;
constexpr std::uint16_t MessageTooBig = 1009;
} // namespace WebSocketClose

// Control frames carry at most this many payload bytes.
constexpr std::size_t kWebSocketControlPayloadMax = 125;
// The largest message a reader takes by default: the game box sends short JSON texts.
constexpr std::size_t kWebSocketMessageMax = 1024 * 1024;

using WebSocketMask = std::array<std::uint8_t, 4>;

// One frame. A client masks every frame it sends (`mask` set); a server never does.
std::string encodeWebSocketFrame(WebSocketOpcode opcode, std::string_view payload, bool final = true,
                                 const std::optional<WebSocketMask>& mask = std::nullopt);

// The payload of a close frame: the code, then the reason (cut to fit a control frame).
std::string webSocketClosePayload(std::uint16_t code, std::string_view reason = {});

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);

// What a run of bytes from the peer gave, in order.
struct WebSocketEvent
{
    enum class Kind
    {
        Text,  // a whole text message, reassembled from its fragments; `data` is its UTF-8
        Ping,  // `data` is the payload to send back in the pong
        Pong,  // `data` is its payload
        Close, // the peer closes: `code` (NoStatus when it gave none) and `data` its reason
        Fault, // the peer broke the protocol: close with `code`; `data` says why, for a log
    };
    Kind kind;
    std::string data;
    std::uint16_t code = 0;
};

// Reads the frames one peer sends. A client reads server frames, which are never masked; a server
// reads client frames, which always are. Text messages come whole; binary messages are refused
// (nothing here speaks them). After a Close or a Fault the reader takes nothing more.
class WebSocketReader
{
public:
    enum class Sender
    {
        Server,
        Client,
    };

    explicit WebSocketReader(Sender sender, std::size_t messageMax = kWebSocketMessageMax);

    // Takes the next bytes of the stream and returns the events of the frames they complete.
    std::vector<WebSocketEvent> feed(std::string_view bytes);

    bool finished() const { return m_finished; }
    // Bytes of a frame have come but not the whole frame.
    bool midFrame() const { return !m_buffer.empty(); }

private:
    // Reads one frame from the front of the buffer; false when it is not complete yet.
    bool readFrame(std::vector<WebSocketEvent>& events);
    void fail(std::vector<WebSocketEvent>& events, std::uint16_t code, std::string why);
    void onControl(WebSocketOpcode opcode, std::string payload, std::vector<WebSocketEvent>& events);

    Sender m_sender;
    std::size_t m_messageMax;
    std::string m_buffer;
    std::size_t m_read = 0; // bytes at the front of m_buffer already taken
    bool m_inMessage = false;
    std::string m_message;
    bool m_finished = false;
};

} // namespace network
