#include "platform/speechsdk/web_socket_frames.h"

#include <cstring>

namespace speech {

namespace {

// XORs `size` bytes at `data` with the 4-byte `key`, eight bytes a step.
void applyMask(char* data, std::size_t size, const unsigned char key[4]) {
    unsigned char wide[8];
    std::memcpy(wide, key, 4);
    std::memcpy(wide + 4, key, 4);
    std::uint64_t word;
    std::memcpy(&word, wide, 8);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, data + i, 8);
        chunk ^= word;
        std::memcpy(data + i, &chunk, 8);
    }
    for (; i < size; ++i)
        data[i] = char(static_cast<unsigned char>(data[i]) ^ key[i % 4]);
}

bool isControl(WebSocketOpcode opcode) { return (std::uint8_t(opcode) & 0x8) != 0; }

} // namespace

void appendWebSocketFrame(std::vector<char>& out, WebSocketOpcode opcode, const char* payload, std::size_t size,
                          std::uint32_t mask) {
    unsigned char header[14];
    std::size_t length = 0;
    header[length++] = static_cast<unsigned char>(0x80 | std::uint8_t(opcode));
    if (size < 126) {
        header[length++] = static_cast<unsigned char>(0x80 | size);
    } else if (size <= 0xffff) {
        header[length++] = 0x80 | 126;
        header[length++] = static_cast<unsigned char>(size >> 8);
        header[length++] = static_cast<unsigned char>(size);
    } else {
        header[length++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8)
            header[length++] = static_cast<unsigned char>(std::uint64_t(size) >> shift);
    }
    const unsigned char key[4] = {static_cast<unsigned char>(mask >> 24), static_cast<unsigned char>(mask >> 16),
                                  static_cast<unsigned char>(mask >> 8), static_cast<unsigned char>(mask)};
    std::memcpy(header + length, key, 4);
    length += 4;
    const std::size_t at = out.size();
    out.resize(at + length + size);
    std::memcpy(out.data() + at, header, length);
    if (size) {
        std::memcpy(out.data() + at + length, payload, size);
        applyMask(out.data() + at + length, size, key);
    }
}

void appendClosePayload(std::vector<char>& out, int code, const char* reason, std::size_t size) {
    out.push_back(char((code >> 8) & 0xff));
    out.push_back(char(code & 0xff));
    out.insert(out.end(), reason, reason + size);
}

char* WebSocketFrameReader::space(std::size_t min) {
    if (start_ == end_)
        start_ = end_ = 0;
    if (buffer_.size() - end_ < min && start_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() - end_ < min)
        buffer_.resize(end_ + min);
    return buffer_.data() + end_;
}

void WebSocketFrameReader::append(const char* data, std::size_t size) {
    std::memcpy(space(size), data, size);
    commit(size);
}

void WebSocketFrameReader::reset() {
    start_ = end_ = 0;
    message_.clear();
    inMessage_ = false;
    failure_ = {};
}

WebSocketFrameReader::Event WebSocketFrameReader::fail(int code, const char* what) {
    failure_.kind = Event::Kind::Error;
    failure_.code = code;
    failure_.error = what;
    return failure_;
}

WebSocketFrameReader::Event WebSocketFrameReader::next() {
    if (failure_.kind == Event::Kind::Error)
        return failure_;
    for (;;) {
        const std::size_t available = end_ - start_;
        if (available < 2)
            return {};
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
        const bool fin = (bytes[0] & 0x80) != 0;
        const auto opcode = WebSocketOpcode(bytes[0] & 0x0f);
        const bool masked = (bytes[1] & 0x80) != 0;
        const unsigned length7 = bytes[1] & 0x7f;
        std::size_t headerSize = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0) + (masked ? 4 : 0);
        if (bytes[0] & 0x70)
            return fail(1002, "a frame with reserved bits set");
        switch (opcode) {
        case WebSocketOpcode::Continuation:
        case WebSocketOpcode::Text:
        case WebSocketOpcode::Binary:
        case WebSocketOpcode::Close:
        case WebSocketOpcode::Ping:
        case WebSocketOpcode::Pong: break;
        default: return fail(1002, "a frame with an unknown opcode");
        }
        if (isControl(opcode) && (!fin || length7 > 125))
            return fail(1002, "a control frame fragmented or longer than 125 bytes");
        if (opcode == WebSocketOpcode::Continuation && !inMessage_)
            return fail(1002, "a continuation frame outside a message");
        if (!isControl(opcode) && opcode != WebSocketOpcode::Continuation && inMessage_)
            return fail(1002, "a new message inside a fragmented one");
        if (available < headerSize)
            return {};
        std::uint64_t length = length7;
        if (length7 == 126) {
            length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
        } else if (length7 == 127) {
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | bytes[2 + i];
        }
        const std::uint64_t total = length + (opcode == WebSocketOpcode::Continuation ? message_.size() : 0);
        if (length > kMaxMessageBytes || total > kMaxMessageBytes)
            return fail(1009, "a message too big");
        if (available - headerSize < length)
            return {};
        char* payload = buffer_.data() + start_ + headerSize;
        if (masked) // a server does not mask; one that does is read all the same
            applyMask(payload, std::size_t(length), bytes + headerSize - 4);
        start_ += headerSize + std::size_t(length);

        Event event;
        event.data = payload;
        event.size = std::size_t(length);
        switch (opcode) {
        case WebSocketOpcode::Close:
            if (length == 1)
                return fail(1002, "a close frame with a one-byte payload");
            event.kind = Event::Kind::Close;
            event.code = 1005;
            if (length >= 2) {
                event.code = (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
                event.data = payload + 2;
                event.size = std::size_t(length) - 2;
            }
            return event;
        case WebSocketOpcode::Ping: event.kind = Event::Kind::Ping; return event;
        case WebSocketOpcode::Pong: event.kind = Event::Kind::Pong; return event;
        case WebSocketOpcode::Continuation:
            message_.insert(message_.end(), payload, payload + length);
            if (!fin)
                continue;
            inMessage_ = false;
            event.kind = messageOpcode_ == WebSocketOpcode::Text ? Event::Kind::Text : Event::Kind::Binary;
            event.data = message_.data();
            event.size = message_.size();
            return event;
        default:
            if (!fin) {
                inMessage_ = true;
                messageOpcode_ = opcode;
                message_.assign(payload, payload + length);
                continue;
            }
            event.kind = opcode == WebSocketOpcode::Text ? Event::Kind::Text : Event::Kind::Binary;
            return event;
        }
    }
}

} // namespace speech
