/*
 * Encodes single websocket frames and decodes one peer's byte stream into whole text messages,
 * pings, pongs, closes and protocol faults. The free functions build frames and close payloads,
 * and they check UTF-8, which both the encoder and the reader rely on. WebSocketReader::feed
 * appends incoming bytes to a buffer and calls readFrame for as long as whole frames are there.
 * readFrame checks each header against the protocol rules, unmasks the payload, and either
 * reassembles text fragments in m_message or hands the frame to onControl. Any fault or close sets
 * m_finished through fail or onControl, and after that feed returns no events.
 */
#include "network/WebSocketFrames.h"

#include <utility>

namespace network {

namespace {

// Reads a byte as unsigned so that bytes of 0x80 and above never turn into negative char values in
// shifts, masks and comparisons.
std::uint8_t byteAt(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]);
}

bool isControl(WebSocketOpcode opcode)
{
    // The control opcodes Close, Ping and Pong are 0x8 to 0xA and all have bit 0x8 set; the data
    // opcodes 0x0 to 0x2 have it clear.
    return (static_cast<std::uint8_t>(opcode) & 0x8) != 0;
}

bool isKnownOpcode(std::uint8_t opcode)
{
    // Only 0x0 to 0x2 and 0x8 to 0xA are accepted; the reserved values 0x3 to 0x7 and 0xB to 0xF
    // make the reader fail.
    return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

// Codes a peer may put in a close frame: the defined ones it may send, and those left to
// libraries (3000-3999) and applications (4000-4999).
bool isSendableCloseCode(std::uint16_t code)
{
    // 1004 to 1006 and 1015 fall outside these ranges, so a received close carrying 1005 or 1006
    // is treated as a protocol error.
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

} // namespace

std::string encodeWebSocketFrame(WebSocketOpcode opcode, std::string_view payload, bool final,
                                 const std::optional<WebSocketMask>& mask)
{
    std::string frame;
    // Fourteen bytes is the largest possible header: two fixed bytes, eight bytes of extended
    // length and four bytes of mask key.
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<char>((final ? 0x80 : 0x00) | static_cast<std::uint8_t>(opcode)));
    const std::uint8_t maskBit = mask ? 0x80 : 0x00;
    const std::uint64_t size = payload.size();
    // Short lengths fit in seven bits. A 300-byte payload takes marker 126 and then the two bytes
    // 0x01 0x2C. Anything above 65535 takes marker 127 and then eight big-endian bytes.
    if (size < 126) {
        frame.push_back(static_cast<char>(maskBit | size));
    } else if (size <= 0xFFFF) {
        frame.push_back(static_cast<char>(maskBit | 126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(maskBit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
    if (!mask) {
        frame.append(payload);
        return frame;
    }
    for (std::uint8_t byte : *mask)
        frame.push_back(static_cast<char>(byte));
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.push_back(static_cast<char>(byteAt(payload, i) ^ (*mask)[i % 4]));
    return frame;
}

std::string webSocketClosePayload(std::uint16_t code, std::string_view reason)
{
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    // The reason is cut to 123 bytes so that it fits in the 125-byte control limit together with
    // the two code bytes.
    reason = reason.substr(0, kWebSocketControlPayloadMax - 2);
    // Never cut a character in two: a reason that is not UTF-8 is itself a fault for the peer.
    while (!reason.empty() && !isValidUtf8(reason))
        reason.remove_suffix(1);
    // The loop trims from the end until the whole reason passes the check, so an invalid byte in
    // the middle is dropped together with everything after it.
    payload.append(reason);
    return payload;
}

bool isValidUtf8(std::string_view text)
{
    // Walks the text one code point at a time. ASCII takes one byte; otherwise the lead byte gives
    // the sequence length, and the code point is rebuilt from six payload bits per continuation
    // byte.
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = byteAt(text, i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t point;
        std::uint32_t lowest;
        // lowest is the smallest code point that really needs this length, and it is used to
        // reject overlong forms. For example, C0 80 decodes to 0, which is below 0x80, so it
        // fails.
        if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, lowest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, lowest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, lowest = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid, so text split in the middle of a
        // character fails.
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const std::uint8_t next = byteAt(text, i + k);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Surrogates are rejected too: ED A0 80 decodes to 0xD800.
        if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

WebSocketReader::WebSocketReader(Sender sender, std::size_t messageMax)
    : m_sender(sender), m_messageMax(messageMax)
{
}

std::vector<WebSocketEvent> WebSocketReader::feed(std::string_view bytes)
{
    std::vector<WebSocketEvent> events;
    // After a close or a fault, new bytes are ignored and never reach the buffer.
    if (m_finished)
        return events;
    m_buffer.append(bytes);
    // readFrame moves m_read forward past each whole frame. The consumed bytes are erased once
    // afterwards, so a partial frame stays at the front of the buffer for the next feed.
    while (!m_finished && readFrame(events)) {
    }
    m_buffer.erase(0, m_read);
    m_read = 0;
    if (m_finished)
        m_buffer.clear();
    return events;
}

void WebSocketReader::fail(std::vector<WebSocketEvent>& events, std::uint16_t code, std::string why)
{
    // Dropping the partial message means no fragment of it survives the fault.
    events.push_back({WebSocketEvent::Kind::Fault, std::move(why), code});
    m_finished = true;
    m_message.clear();
}

bool WebSocketReader::readFrame(std::vector<WebSocketEvent>& events)
{
    const std::string_view frame = std::string_view(m_buffer).substr(m_read);
    if (frame.size() < 2)
        return false;
    const std::uint8_t first = byteAt(frame, 0);
    const std::uint8_t second = byteAt(frame, 1);
    const bool final = (first & 0x80) != 0;
    const std::uint8_t code = first & 0x0F;
    const bool masked = (second & 0x80) != 0;
    const std::uint8_t shortLength = second & 0x7F;

    // Everything the first two bytes decide is checked before waiting for more.
    if ((first & 0x70) != 0) {
        fail(events, WebSocketClose::ProtocolError, "reserved bits set without an extension");
        return false;
    }
    if (!isKnownOpcode(code)) {
        fail(events, WebSocketClose::ProtocolError, "unknown opcode " + std::to_string(code));
        return false;
    }
    const auto opcode = static_cast<WebSocketOpcode>(code);
    // Markers 126 and 127 are both above 125, so a control frame announcing an extended length
    // fails here before its length bytes arrive.
    if (isControl(opcode) && (!final || shortLength > kWebSocketControlPayloadMax)) {
        fail(events, WebSocketClose::ProtocolError, "fragmented or oversized control frame");
        return false;
    }
    // Frames from clients must be masked and frames from servers must not, so a mismatch in either
    // direction is a fault.
    if (masked != (m_sender == Sender::Client)) {
        fail(events, WebSocketClose::ProtocolError,
             m_sender == Sender::Client ? "unmasked client frame" : "masked server frame");
        return false;
    }
    if (opcode == WebSocketOpcode::Binary) {
        fail(events, WebSocketClose::UnsupportedData, "binary message");
        return false;
    }
    // A continuation is valid only while a message is open, and a new Text frame only while none
    // is open.
    if (opcode == WebSocketOpcode::Continuation && !m_inMessage) {
        fail(events, WebSocketClose::ProtocolError, "continuation frame outside a message");
        return false;
    }
    if (opcode == WebSocketOpcode::Text && m_inMessage) {
        fail(events, WebSocketClose::ProtocolError, "new message inside a fragmented one");
        return false;
    }

    // The seven-bit field picks the extended length: 127 means eight more bytes, 126 means two,
    // and anything else is the length itself.
    const std::size_t lengthBytes = shortLength == 127 ? 8 : shortLength == 126 ? 2 : 0;
    const std::size_t header = 2 + lengthBytes + (masked ? 4 : 0);
    if (frame.size() < header)
        return false;
    std::uint64_t length = shortLength;
    if (lengthBytes) {
        length = 0;
        for (std::size_t k = 0; k < lengthBytes; ++k)
            length = (length << 8) | byteAt(frame, 2 + k);
        // A 64-bit length must have its top bit clear.
        if (length >> 63) {
            fail(events, WebSocketClose::ProtocolError, "frame length with its top bit set");
            return false;
        }
    }
    // Every accepted data frame passed this test, so m_message never exceeds m_messageMax and the
    // subtraction cannot wrap. With the default 1048576 and 1048000 bytes buffered, a 600-byte
    // frame fails before its payload arrives. Control frames skip this test because they are not
    // added to the message.
    if (!isControl(opcode) && length > m_messageMax - m_message.size()) {
        fail(events, WebSocketClose::MessageTooBig,
             "message longer than " + std::to_string(m_messageMax) + " bytes");
        return false;
    }
    if (frame.size() - header < length)
        return false;

    std::string payload(frame.substr(header, static_cast<std::size_t>(length)));
    if (masked) {
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(byteAt(payload, i) ^ byteAt(frame, 2 + lengthBytes + i % 4));
    }
    // The frame is consumed before dispatch, so a fault raised afterwards still leaves m_read past
    // it.
    m_read += header + static_cast<std::size_t>(length);

    if (isControl(opcode)) {
        // Control frames may come between the fragments of a message and leave m_inMessage and
        // m_message untouched.
        onControl(opcode, std::move(payload), events);
        return true;
    }
    m_message += payload;
    m_inMessage = !final;
    if (final) {
        // UTF-8 is checked only on the whole message, because a fragment boundary may split a
        // character.
        if (!isValidUtf8(m_message)) {
            fail(events, WebSocketClose::InvalidPayload, "text message is not UTF-8");
            return false;
        }
        events.push_back({WebSocketEvent::Kind::Text, std::move(m_message)});
        m_message.clear();
    }
    return true;
}

void WebSocketReader::onControl(WebSocketOpcode opcode, std::string payload,
                                std::vector<WebSocketEvent>& events)
{
    if (opcode == WebSocketOpcode::Ping) {
        events.push_back({WebSocketEvent::Kind::Ping, std::move(payload)});
        return;
    }
    if (opcode == WebSocketOpcode::Pong) {
        events.push_back({WebSocketEvent::Kind::Pong, std::move(payload)});
        return;
    }
    // A close frame with no payload is reported with the code NoStatus and an empty reason.
    if (payload.empty()) {
        events.push_back({WebSocketEvent::Kind::Close, {}, WebSocketClose::NoStatus});
        m_finished = true;
        return;
    }
    if (payload.size() < 2) {
        fail(events, WebSocketClose::ProtocolError, "close frame with a one-byte code");
        return;
    }
    const auto code = static_cast<std::uint16_t>((byteAt(payload, 0) << 8) | byteAt(payload, 1));
    if (!isSendableCloseCode(code)) {
        fail(events, WebSocketClose::ProtocolError, "close code " + std::to_string(code));
        return;
    }
    // Whatever follows the two code bytes is the reason; it may be empty, and it must be UTF-8.
    std::string reason = payload.substr(2);
    if (!isValidUtf8(reason)) {
        fail(events, WebSocketClose::InvalidPayload, "close reason is not UTF-8");
        return;
    }
    events.push_back({WebSocketEvent::Kind::Close, std::move(reason), code});
    m_finished = true;
}

} // namespace network
