// The websocket frame codec on bytes alone: what a reader makes of each kind of frame a peer may
// send (and of every way it may break the protocol), whatever the chunks the bytes arrive in, and
// frames our encoder writes as the other side reads them.
#include "network/WebSocketFrames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using network::encodeWebSocketFrame;
using network::WebSocketEvent;
using network::WebSocketOpcode;
using network::WebSocketReader;
namespace Close = network::WebSocketClose;
using Kind = WebSocketEvent::Kind;

namespace network {
// Used by EXPECT_EQ on event vectors: kind and close code are always compared, and data only when
// the kind is not Fault.
bool operator==(const WebSocketEvent& a, const WebSocketEvent& b)
{
    // A fault's text is for logs; its code is what the peer gets.
    return a.kind == b.kind && a.code == b.code && (a.kind == Kind::Fault || a.data == b.data);
}
// Prints an event as Kind(code, "data"), so a failed vector comparison shows each event instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const WebSocketEvent& event)
{
    // Indexed by the enum's integer value, so these five names must follow the order in which Kind
    // declares its values.
    static const char* const names[] = {"Text", "Ping", "Pong", "Close", "Fault"};
    return out << names[static_cast<int>(event.kind)] << '(' << event.code << ", \"" << event.data << "\")";
}
} // namespace network

namespace {

// A frame as a server writes it, from its first byte, its length field and payload.
std::string serverFrame(unsigned char first, std::string_view payload)
{
    // The first byte is given whole, so a case sets FIN, the reserved bits and the opcode itself:
    // 0x81 is a final text frame, 0x01 a text fragment, 0x80 a final continuation and 0x88 a
    // close.
    std::string frame(1, static_cast<char>(first));
    // The size goes in as the second byte with the mask bit clear, which is the unmasked form a
    // server writes. At 126 or 127 it would instead be read as an extended-length marker, and from
    // 128 up it would set the mask bit.
    frame.push_back(static_cast<char>(payload.size())); // cases keep payloads below 126 bytes
    frame.append(payload);
    return frame;
}

// Lets cases write frames as byte values. Each unsigned char becomes one char, including values
// above 0x7F and zero bytes, which a C string literal would stop at.
std::string bytes(std::initializer_list<unsigned char> list)
{
    return std::string(list.begin(), list.end());
}

// Concatenates piece the given number of times; zero gives an empty string.
std::string repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// One scenario: a name for the trace, the bytes a peer sends, and the events the reader must
// report, in order.
struct ReadCase
{
    const char* name;
    std::string stream;
    std::vector<WebSocketEvent> events;
};

// Gives the whole stream to a fresh reader in a single feed call. max is the message-size bound
// handed to the reader, and it defaults to the library's own bound.
std::vector<WebSocketEvent> readWhole(const std::string& stream, WebSocketReader::Sender sender,
                                      std::size_t max = network::kWebSocketMessageMax)
{
    WebSocketReader reader(sender, max);
    return reader.feed(stream);
}

// Feeds a fresh reader one byte per call and joins every call's events. Each header byte, length
// byte, mask byte and payload byte then arrives in its own chunk, so this passes only if the
// reader keeps a partial frame between calls.
std::vector<WebSocketEvent> readByteByByte(const std::string& stream, WebSocketReader::Sender sender,
                                           std::size_t max = network::kWebSocketMessageMax)
{
    WebSocketReader reader(sender, max);
    std::vector<WebSocketEvent> events;
    for (char byte : stream)
        for (WebSocketEvent& event : reader.feed(std::string_view(&byte, 1)))
            events.push_back(std::move(event));
    return events;
}

// The text that RFC 6455's example frames carry.
const std::string kHello = "Hello";

// Each stream gives its events whether it arrives at once or one byte at a time.
void expectReadAsServerFrames(const std::vector<ReadCase>& cases)
{
    for (const ReadCase& c : cases) {
        // Names the case in any failure message from the two checks below.
        SCOPED_TRACE(c.name);
        // Both ways of feeding must give exactly the same events, in the same order.
        EXPECT_EQ(readWhole(c.stream, WebSocketReader::Sender::Server), c.events);
        EXPECT_EQ(readByteByByte(c.stream, WebSocketReader::Sender::Server), c.events);
    }
}

} // namespace

// In "character split across fragments", 0xC3 ends the first fragment and 0xA9 is the whole second
// one. The reader accepts it because the joined message is one valid two-byte character, so UTF-8
// is judged on the message and not on each fragment.
TEST(WebSocketReader, ReadsWhatAServerSends)
{
    // 256 bytes needs an extended length, since a single length byte holds at most 125.
    const std::string twoHundredFiftySix(256, 'x');
    // Worked numbers: "fragmented text" is 0x01 with 3 bytes, then 0x80 with 2, joined into
    // "Hello". The ping arriving between those fragments is reported first, as soon as it is read.
    // In the 16-bit case, 0x7E is followed by 0x01 0x00 = 256; in the 64-bit case, 0x7F is
    // followed by eight bytes ending in 0x01 0x00, also 256. A close payload starting 0x03 0xE8 is
    // code 1000, and the rest is the reason; 0x0F 0xA0 is 4000. Once a close or a fault is
    // reported, any later frames produce no events.
    const std::vector<ReadCase> cases = {
        // The unmasked "Hello" of RFC 6455, section 5.7.
        {"single text frame", bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}), {{Kind::Text, kHello}}},
        {"empty text", bytes({0x81, 0x00}), {{Kind::Text, ""}}},
        {"fragmented text", bytes({0x01, 0x03, 'H', 'e', 'l', 0x80, 0x02, 'l', 'o'}), {{Kind::Text, kHello}}},
        {"ping between fragments",
         bytes({0x01, 0x03, 'H', 'e', 'l', 0x89, 0x02, 'a', 'b', 0x80, 0x02, 'l', 'o'}),
         {{Kind::Ping, "ab"}, {Kind::Text, kHello}}},
        {"character split across fragments",
         bytes({0x01, 0x01, 0xC3, 0x80, 0x01, 0xA9}),
         {{Kind::Text, "\xC3\xA9"}}},
        {"16-bit length",
         bytes({0x81, 0x7E, 0x01, 0x00}) + twoHundredFiftySix,
         {{Kind::Text, twoHundredFiftySix}}},
        {"64-bit length",
         bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 0, 0x01, 0x00}) + twoHundredFiftySix,
         {{Kind::Text, twoHundredFiftySix}}},
        {"two messages",
         serverFrame(0x81, "one") + serverFrame(0x81, "two"),
         {{Kind::Text, "one"}, {Kind::Text, "two"}}},
        {"pong", serverFrame(0x8A, "p"), {{Kind::Pong, "p"}}},
        {"close with code and reason",
         serverFrame(0x88, bytes({0x03, 0xE8}) + "bye"),
         {{Kind::Close, "bye", Close::Normal}}},
        {"close without code", serverFrame(0x88, ""), {{Kind::Close, "", Close::NoStatus}}},
        {"application close code", serverFrame(0x88, bytes({0x0F, 0xA0})), {{Kind::Close, "", 4000}}},
        {"nothing after close",
         serverFrame(0x88, "") + serverFrame(0x81, "late"),
         {{Kind::Close, "", Close::NoStatus}}},
        {"nothing after a fault",
         serverFrame(0x82, "b") + serverFrame(0x81, "late"),
         {{Kind::Fault, "", Close::UnsupportedData}}},
        {"text before a fault",
         serverFrame(0x81, "ok") + bytes({0xC1, 0x00}),
         {{Kind::Text, "ok"}, {Kind::Fault, "", Close::ProtocolError}}},
    };
    expectReadAsServerFrames(cases);
}

// Every breach yields exactly one Fault event, carrying the code the reader closes with.
// ProtocolError covers the framing rules, UnsupportedData covers binary, and InvalidPayload covers
// bad UTF-8.
TEST(WebSocketReader, ClosesOnEveryBreachWithItsCode)
{
    // Worked numbers: the masked frame sets bit 0x80 of the length byte, which a server must not
    // do. 0xC1 sets a reserved bit, 0x83 is data opcode 3 and 0x8B is control opcode 11. The ping
    // uses the 16-bit form to declare 126 bytes, one more than a control frame may carry. Close
    // codes are read big-endian: 0x03 0xED = 1005, 0x03 0xE7 = 999 and 0x13 0x88 = 5000, while a
    // single byte cannot hold a code. A message ending in 0xE2 0x82 stops inside a three-byte
    // character.
    const std::vector<ReadCase> cases = {
        {"masked server frame",
         bytes({0x81, 0x85, 0x37, 0xFA, 0x21, 0x3D, 0x7F, 0x9F, 0x4D, 0x51, 0x58}),
         {{Kind::Fault, "", Close::ProtocolError}}},
        {"reserved bit", bytes({0xC1, 0x00}), {{Kind::Fault, "", Close::ProtocolError}}},
        {"unknown data opcode", bytes({0x83, 0x00}), {{Kind::Fault, "", Close::ProtocolError}}},
        {"unknown control opcode", bytes({0x8B, 0x00}), {{Kind::Fault, "", Close::ProtocolError}}},
        {"fragmented ping", bytes({0x09, 0x00}), {{Kind::Fault, "", Close::ProtocolError}}},
        {"ping of 126 bytes",
         bytes({0x89, 0x7E, 0x00, 0x7E}) + std::string(126, 'p'),
         {{Kind::Fault, "", Close::ProtocolError}}},
        {"continuation first", serverFrame(0x80, "lo"), {{Kind::Fault, "", Close::ProtocolError}}},
        {"text inside a fragmented text",
         serverFrame(0x01, "a") + serverFrame(0x81, "b"),
         {{Kind::Fault, "", Close::ProtocolError}}},
        {"64-bit length with top bit",
         bytes({0x81, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0x01}),
         {{Kind::Fault, "", Close::ProtocolError}}},
        {"binary", serverFrame(0x82, "bin"), {{Kind::Fault, "", Close::UnsupportedData}}},
        {"overlong UTF-8",
         serverFrame(0x81, bytes({0xC0, 0xAF})),
         {{Kind::Fault, "", Close::InvalidPayload}}},
        {"UTF-16 surrogate",
         serverFrame(0x81, bytes({0xED, 0xA0, 0x80})),
         {{Kind::Fault, "", Close::InvalidPayload}}},
        {"message ends inside a character",
         serverFrame(0x01, "a") + serverFrame(0x80, bytes({0xE2, 0x82})),
         {{Kind::Fault, "", Close::InvalidPayload}}},
        {"close with one byte", serverFrame(0x88, bytes({0x03})), {{Kind::Fault, "", Close::ProtocolError}}},
        {"close code 1005 on the wire",
         serverFrame(0x88, bytes({0x03, 0xED})),
         {{Kind::Fault, "", Close::ProtocolError}}},
        {"close code 999", serverFrame(0x88, bytes({0x03, 0xE7})), {{Kind::Fault, "", Close::ProtocolError}}},
        {"close code 5000",
         serverFrame(0x88, bytes({0x13, 0x88})),
         {{Kind::Fault, "", Close::ProtocolError}}},
        {"close reason not UTF-8",
         serverFrame(0x88, bytes({0x03, 0xE8, 0xFF})),
         {{Kind::Fault, "", Close::InvalidPayload}}},
    };
    // Because each case is also fed byte by byte, a breach must be found whichever chunk its
    // offending byte lands in.
    expectReadAsServerFrames(cases);
}

// The final check uses the default bound. A declared 64-bit length of 0x100001 = 1048577, sent as
// a header alone, is refused, so the default bound is below that number.
TEST(WebSocketReader, BoundsTheMessageBeforeItArrives)
{
    // A small bound keeps the cases short; the reader receives it through its constructor.
    const std::size_t max = 1000;
    // Same shape as ReadCase, but these cases are only read whole.
    struct SizeCase
    {
        const char* name;
        std::string stream;
        std::vector<WebSocketEvent> events;
    };
    // Exactly max bytes, which the reader must still deliver.
    const std::string full(max, 'a');
    // Worked numbers: 0x03 0xE9 = 1001, one byte past max. The two fragments total 600 + 401 =
    // 1001. The 100-byte ping between 999 text bytes and 1 more still leaves a text of exactly
    // 1000, so control payloads do not count toward the bound.
    const std::vector<SizeCase> cases = {
        {"at the bound", encodeWebSocketFrame(WebSocketOpcode::Text, full), {{Kind::Text, full}}},
        // Only the header: the reader refuses on the length alone, without waiting for the bytes.
        {"one past the bound, header only",
         bytes({0x81, 0x7E, 0x03, 0xE9}),
         {{Kind::Fault, "", Close::MessageTooBig}}},
        {"fragments past the bound",
         encodeWebSocketFrame(WebSocketOpcode::Text, std::string(600, 'a'), false) +
             encodeWebSocketFrame(WebSocketOpcode::Continuation, std::string(401, 'a')),
         {{Kind::Fault, "", Close::MessageTooBig}}},
        {"largest 64-bit length",
         bytes({0x81, 0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         {{Kind::Fault, "", Close::MessageTooBig}}},
        {"control frames do not count",
         encodeWebSocketFrame(WebSocketOpcode::Text, std::string(max - 1, 'a'), false) +
             encodeWebSocketFrame(WebSocketOpcode::Ping, std::string(100, 'p')) +
             encodeWebSocketFrame(WebSocketOpcode::Continuation, "a"),
         {{Kind::Ping, std::string(100, 'p')}, {Kind::Text, full}}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readWhole(c.stream, WebSocketReader::Sender::Server, max), c.events);
    }
    // The default bound is the one the SDK lives with.
    EXPECT_EQ(
        readWhole(bytes({0x81, 0x7F, 0, 0, 0, 0, 0, 0x10, 0x00, 0x01}), WebSocketReader::Sender::Server),
        (std::vector<WebSocketEvent>{{Kind::Fault, "", Close::MessageTooBig}}));
}

// With Sender::Client the reader stands for the server, so it requires every frame to be masked.
// The unmasked form of the same text is therefore a protocol error.
TEST(WebSocketReader, ServerSideWantsMaskedFrames)
{
    // The masked "Hello" of RFC 6455, section 5.7, as a client sends it.
    const std::string masked = bytes({0x81, 0x85, 0x37, 0xFA, 0x21, 0x3D, 0x7F, 0x9F, 0x4D, 0x51, 0x58});
    // The four mask bytes are XORed in turn onto the payload, for example 'H' (0x48) ^ 0x37 = 0x7F
    // and 'e' (0x65) ^ 0xFA = 0x9F.
    EXPECT_EQ(readWhole(masked, WebSocketReader::Sender::Client),
              (std::vector<WebSocketEvent>{{Kind::Text, kHello}}));
    // Fed byte by byte, the mask bytes arrive in separate chunks too, so the reader must carry the
    // mask across calls.
    EXPECT_EQ(readByteByByte(masked, WebSocketReader::Sender::Client),
              (std::vector<WebSocketEvent>{{Kind::Text, kHello}}));
    EXPECT_EQ(readWhole(serverFrame(0x81, kHello), WebSocketReader::Sender::Client),
              (std::vector<WebSocketEvent>{{Kind::Fault, "", Close::ProtocolError}}));
}

// Frames from encodeWebSocketFrame are fed to a reader that plays the receiving side, so encoder
// and reader have to agree.
TEST(WebSocketFrames, EncodedFramesReadBackOnTheOtherSide)
{
    // With the RFC's mask passed as the fourth argument, the encoder must give the RFC's client
    // bytes exactly. The third argument is the final flag, as the fragment cases above pass false
    // there.
    EXPECT_EQ(encodeWebSocketFrame(WebSocketOpcode::Text, kHello, true,
                                   network::WebSocketMask{0x37, 0xFA, 0x21, 0x3D}),
              bytes({0x81, 0x85, 0x37, 0xFA, 0x21, 0x3D, 0x7F, 0x9F, 0x4D, 0x51, 0x58}));
    // With no mask given, the encoder writes the unmasked server form.
    EXPECT_EQ(encodeWebSocketFrame(WebSocketOpcode::Text, kHello),
              bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}));

    // Each length field's edges, masked (client to server) and not (server to client).
    for (std::size_t size : {0u, 125u, 126u, 127u, 0xFFFFu, 0x10000u, 0x10001u}) {
        // The sizes straddle each length form. 125 is the largest one-byte length, 126 and 0xFFFF
        // are the ends of the 16-bit field, and 0x10000 and 0x10001 need the 64-bit field. 127 is
        // the value that marks the 64-bit form, so it must not be written as a one-byte length.
        SCOPED_TRACE(size);
        std::string text;
        // Cycling a to z means a byte in the wrong place changes the text.
        for (std::size_t i = 0; i < size; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        const std::vector<WebSocketEvent> expected = {{Kind::Text, text}};
        // Masked frames are read as a client's and unmasked ones as a server's; each must come
        // back as the same single text event.
        EXPECT_EQ(readWhole(encodeWebSocketFrame(WebSocketOpcode::Text, text, true,
                                                 network::WebSocketMask{1, 2, 3, 4}),
                            WebSocketReader::Sender::Client),
                  expected);
        EXPECT_EQ(
            readWhole(encodeWebSocketFrame(WebSocketOpcode::Text, text), WebSocketReader::Sender::Server),
            expected);
    }
}

TEST(WebSocketFrames, CloseReasonIsCutWithoutSplittingACharacter)
{
    const std::string longReason = repeat("\xC3\xA9", 70); // 140 bytes, far past a control frame
    // Code and reason must fit in 125 bytes, which leaves 123 for the reason. Since 123 would
    // split the 62nd two-byte character, the cut falls at 122 bytes, which is 61 whole characters.
    const std::string payload = network::webSocketClosePayload(Close::MessageTooBig, longReason);
    EXPECT_EQ(payload.size(), 2u + 122u);
    // 0x03 0xF1 = 1009, the MessageTooBig code, written big-endian.
    EXPECT_EQ(payload.substr(0, 2), bytes({0x03, 0xF1}));
    // Cutting at a character boundary is what keeps the remainder valid UTF-8.
    EXPECT_TRUE(network::isValidUtf8(payload.substr(2)));
    // What the peer makes of it.
    EXPECT_EQ(
        readWhole(encodeWebSocketFrame(WebSocketOpcode::Close, payload), WebSocketReader::Sender::Server),
        (std::vector<WebSocketEvent>{{Kind::Close, longReason.substr(0, 122), Close::MessageTooBig}}));
}

TEST(WebSocketFrames, Utf8Validation)
{
    struct Utf8Case
    {
        const char* name;
        std::string text;
        bool valid;
    };
    // Worked cases: 0xC0 0x80 is U+0000 in two bytes where one would do. 0xED 0xBF 0xBF is U+DFFF,
    // a surrogate. 0xF4 0x90 0x80 0x80 is U+110000, one past 0xF4 0x8F 0xBF 0xBF. In "\xC3(" the
    // lead byte is followed by an ASCII byte instead of a continuation byte.
    const std::vector<Utf8Case> cases = {
        {"ASCII", "plain", true},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"overlong two bytes", "\xC0\x80", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xBF\xBF", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated", "ok\xE2\x82", false},
        {"stray continuation byte", "\x80", false},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", false},
        {"lead without continuation", "\xC3(", false},
    };
    // The trailing name identifies which case failed.
    for (const Utf8Case& c : cases)
        EXPECT_EQ(network::isValidUtf8(c.text), c.valid) << c.name;
}
