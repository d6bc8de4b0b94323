#include "platform/speechsdk/web_socket_frames.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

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

bool isSendableCloseCode(int code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) || (code >= 3000 && code <= 4999);
}

bool Utf8Check::feed(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < size) {
        if (need_ == 0) {
            // Plain ASCII eight bytes a step: most of what the service sends.
            while (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, bytes + i, 8);
                if (word & 0x8080808080808080ull)
                    break;
                i += 8;
            }
            if (i == size)
                break;
            const unsigned char b = bytes[i++];
            if (b < 0x80)
                continue;
            if (b < 0xc2) // a continuation byte alone, or an overlong two-byte form
                return false;
            if (b < 0xe0) {
                need_ = 1;
            } else if (b < 0xf0) {
                need_ = 2;
                low_ = b == 0xe0 ? 0xa0 : 0x80;  // overlong below U+0800
                high_ = b == 0xed ? 0x9f : 0xbf; // surrogates
            } else if (b < 0xf5) {
                need_ = 3;
                low_ = b == 0xf0 ? 0x90 : 0x80;  // overlong below U+10000
                high_ = b == 0xf4 ? 0x8f : 0xbf; // past U+10FFFF
            } else {
                return false;
            }
            continue;
        }
        const unsigned char b = bytes[i++];
        if (b < low_ || b > high_)
            return false;
        low_ = 0x80;
        high_ = 0xbf;
        --need_;
    }
    return true;
}

namespace {

// What the reader keeps for small frames, and the most it keeps once a big
// message has gone.
constexpr std::size_t kSmallBlock = 16 * 1024;
constexpr std::size_t kKeptBlock = 1 << 20;
// The most the block ever grows to: a message at the cap joined in place,
// the header of its last piece, and one read's room.
constexpr std::size_t kLargestBlock = std::size_t(WebSocketFrameReader::kMaxMessageBytes) + 14 + kSmallBlock;

} // namespace

WebSocketFrameReader::~WebSocketFrameReader() { std::free(data_); }

// Sets the block's size. realloc rather than a vector: a big block is
// moved by remapping its pages where the allocator can (never a second copy
// beside the first), and pages not written yet cost nothing.
void WebSocketFrameReader::grow(std::size_t size) {
    if (size == capacity_)
        return;
    if (size == 0) {
        std::free(data_);
        data_ = nullptr;
        capacity_ = 0;
        return;
    }
    auto* moved = static_cast<char*>(std::realloc(data_, size));
    if (!moved)
        throw std::bad_alloc();
    data_ = moved;
    capacity_ = size;
}

// Moves what must be kept (a fragmented message's pieces and the bytes not
// read yet) to the block's start, dropping the headers and control frames
// read between them.
void WebSocketFrameReader::compact() {
    if (inMessage_) {
        const std::size_t joined = messageEnd_ - messageStart_;
        if (messageStart_ > 0)
            std::memmove(data_, data_ + messageStart_, joined);
        messageStart_ = 0;
        messageEnd_ = joined;
        if (start_ > joined) {
            std::memmove(data_ + joined, data_ + start_, end_ - start_);
            end_ -= start_ - joined;
            start_ = joined;
        }
    } else if (start_ > 0) {
        std::memmove(data_, data_ + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
}

char* WebSocketFrameReader::space(std::size_t want) {
    granted_ = 0;
    if (start_ == end_ && !inMessage_) {
        start_ = end_ = 0;
        if (capacity_ > kKeptBlock) // the big message has gone: so does its block
            grow(0);
    }
    // What is held is taken first: while a whole frame (or a broken one)
    // waits for next(), no more is read, so that the reader holds a frame
    // and a read however many frames came together.
    Header header;
    int code = 0;
    const char* what = nullptr;
    const Inspect state = failure_.kind == Event::Kind::Error ? Inspect::Broken : inspect(&header, &code, &what);
    if (state == Inspect::Broken)
        return data_ + end_; // next() says what is wrong: nothing more to read
    const std::size_t frameSize = state == Inspect::Whole ? header.headerSize + std::size_t(header.length) : 0;
    if (state == Inspect::Whole && start_ + frameSize <= end_)
        return data_ + end_; // a whole frame waits: it is read first
    if (capacity_ - end_ < want)
        compact();
    if (capacity_ - end_ < want) {
        // Exactly the frame, however long; or room for a header not whole yet.
        std::size_t size = state == Inspect::Whole ? start_ + frameSize : end_ + want;
        // A message in pieces grows by half again, so that many pieces are
        // not moved once each; a frame on its own gets its exact size.
        if (inMessage_ || state == Inspect::NeedMore)
            size = std::max(size, std::min(capacity_ + capacity_ / 2, kLargestBlock));
        grow(std::max(size, kSmallBlock));
    }
    granted_ = std::min(want, capacity_ - end_);
    return data_ + end_;
}

char* WebSocketFrameReader::rawSpace(std::size_t min) {
    if (start_ == end_ && !inMessage_)
        start_ = end_ = 0;
    if (capacity_ - end_ < min)
        compact();
    if (capacity_ - end_ < min)
        grow(std::max(end_ + min, std::min(capacity_ + capacity_ / 2, kLargestBlock)));
    granted_ = capacity_ - end_;
    return data_ + end_;
}

void WebSocketFrameReader::append(const char* data, std::size_t size) {
    std::memcpy(rawSpace(size), data, size);
    commit(size);
}

void WebSocketFrameReader::reset() {
    start_ = end_ = 0;
    granted_ = 0;
    inMessage_ = false;
    messageStart_ = messageEnd_ = 0;
    text_ = {};
    checked_ = 0;
    failure_ = {};
}

WebSocketFrameReader::Event WebSocketFrameReader::fail(int code, const char* what) {
    failure_.kind = Event::Kind::Error;
    failure_.code = code;
    failure_.error = what;
    return failure_;
}

WebSocketFrameReader::Inspect WebSocketFrameReader::inspect(Header* header, int* code, const char** what) const {
    const std::size_t available = end_ - start_;
    if (available < 2)
        return Inspect::NeedMore;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data_ + start_);
    const auto broken = [&](int c, const char* w) {
        *code = c;
        *what = w;
        return Inspect::Broken;
    };
    header->fin = (bytes[0] & 0x80) != 0;
    header->opcode = WebSocketOpcode(bytes[0] & 0x0f);
    const unsigned length7 = bytes[1] & 0x7f;
    // No extension is agreed on: every reserved bit is an error.
    if (bytes[0] & 0x70)
        return broken(1002, "a frame with reserved bits set");
    switch (header->opcode) {
    case WebSocketOpcode::Continuation:
    case WebSocketOpcode::Text:
    case WebSocketOpcode::Binary:
    case WebSocketOpcode::Close:
    case WebSocketOpcode::Ping:
    case WebSocketOpcode::Pong: break;
    default: return broken(1002, "a frame with an unknown opcode");
    }
    if (bytes[1] & 0x80)
        return broken(1002, "a masked frame from the server");
    const bool control = isControl(header->opcode);
    if (control && (!header->fin || length7 > 125))
        return broken(1002, "a control frame fragmented or longer than 125 bytes");
    if (header->opcode == WebSocketOpcode::Continuation && !inMessage_)
        return broken(1002, "a continuation frame outside a message");
    if (!control && header->opcode != WebSocketOpcode::Continuation && inMessage_)
        return broken(1002, "a new message inside a fragmented one");
    header->headerSize = 2 + (length7 == 126 ? 2 : length7 == 127 ? 8 : 0);
    if (available < header->headerSize)
        return Inspect::NeedMore;
    std::uint64_t length = length7;
    if (length7 == 126) {
        length = (std::uint64_t(bytes[2]) << 8) | bytes[3];
        if (length < 126)
            return broken(1002, "a frame length not written in its shortest form");
    } else if (length7 == 127) {
        if (bytes[2] & 0x80)
            return broken(1002, "a frame length with its top bit set");
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | bytes[2 + i];
        if (length <= 0xffff)
            return broken(1002, "a frame length not written in its shortest form");
    }
    header->length = length;
    const std::uint64_t joined = header->opcode == WebSocketOpcode::Continuation ? messageEnd_ - messageStart_ : 0;
    if (length > kMaxMessageBytes || joined + length > kMaxMessageBytes)
        return broken(1009, "a message too big");
    return Inspect::Whole;
}

WebSocketFrameReader::Event WebSocketFrameReader::next() {
    if (failure_.kind == Event::Kind::Error)
        return failure_;
    for (;;) {
        Header header;
        int code = 0;
        const char* what = nullptr;
        switch (inspect(&header, &code, &what)) {
        case Inspect::NeedMore: return {};
        case Inspect::Broken: return fail(code, what);
        case Inspect::Whole: break;
        }
        const std::size_t length = std::size_t(header.length);
        const std::size_t payloadAt = start_ + header.headerSize;
        const std::size_t available = end_ - start_ - std::min(end_ - start_, header.headerSize);
        const bool text = header.opcode == WebSocketOpcode::Text ||
                          (header.opcode == WebSocketOpcode::Continuation && messageOpcode_ == WebSocketOpcode::Text);
        if (text) {
            // Checked as it comes, so that text that cannot be UTF-8 ends
            // the connection before the rest of its message is waited for.
            if (header.opcode == WebSocketOpcode::Text && checked_ == 0)
                text_ = {};
            const std::size_t upTo = std::min(available, length);
            if (!text_.feed(data_ + payloadAt + checked_, upTo - checked_))
                return fail(1007, "a text message that is not UTF-8");
            checked_ = upTo;
        }
        if (available < length)
            return {};
        char* payload = data_ + payloadAt;
        start_ = payloadAt + length;
        checked_ = 0;
        if (text && header.fin && !text_.whole())
            return fail(1007, "a text message that ends inside a character");

        Event event;
        event.data = payload;
        event.size = length;
        switch (header.opcode) {
        case WebSocketOpcode::Close: {
            if (length == 1)
                return fail(1002, "a close frame with a one-byte payload");
            event.kind = Event::Kind::Close;
            event.code = 1005; // no code given
            if (length >= 2) {
                event.code = (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
                if (!isSendableCloseCode(event.code))
                    return fail(1002, "a close frame with an invalid code");
                event.data = payload + 2;
                event.size = length - 2;
                Utf8Check reason;
                if (!reason.feed(event.data, event.size) || !reason.whole())
                    return fail(1007, "a close reason that is not UTF-8");
            }
            return event;
        }
        case WebSocketOpcode::Ping: event.kind = Event::Kind::Ping; return event;
        case WebSocketOpcode::Pong: event.kind = Event::Kind::Pong; return event;
        case WebSocketOpcode::Continuation:
            if (payloadAt != messageEnd_)
                std::memmove(data_ + messageEnd_, payload, length);
            messageEnd_ += length;
            if (!header.fin)
                continue;
            inMessage_ = false;
            event.kind = messageOpcode_ == WebSocketOpcode::Text ? Event::Kind::Text : Event::Kind::Binary;
            event.data = data_ + messageStart_;
            event.size = messageEnd_ - messageStart_;
            return event;
        default:
            if (!header.fin) {
                inMessage_ = true;
                messageOpcode_ = header.opcode;
                messageStart_ = payloadAt;
                messageEnd_ = payloadAt + length;
                continue;
            }
            event.kind = header.opcode == WebSocketOpcode::Text ? Event::Kind::Text : Event::Kind::Binary;
            return event;
        }
    }
}

} // namespace speech
