#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The WebSocket framing (RFC 6455) of a client: frames written masked into a
// buffer the caller keeps, and a reader that takes the server's byte stream
// in pieces of any size and gives back whole messages and control frames.
// Neither allocates once its buffers have grown to the largest message.
namespace speech {

enum class WebSocketOpcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Appends one final frame of `opcode` with `size` payload bytes, masked with
// `mask` as a client must mask everything it sends.
void appendWebSocketFrame(std::vector<char>& out, WebSocketOpcode opcode, const char* payload, std::size_t size,
                          std::uint32_t mask);
// The payload of a close frame: the code (big-endian) and the reason.
void appendClosePayload(std::vector<char>& out, int code, const char* reason, std::size_t size);

class WebSocketFrameReader {
public:
    // The largest message taken: what a QByteArray holds. Beyond it the
    // reader fails with 1009.
    static constexpr std::uint64_t kMaxMessageBytes = 0x7ffffffe;

    struct Event {
        enum class Kind { NeedMore, Text, Binary, Ping, Pong, Close, Error };
        Kind kind = Kind::NeedMore;
        // The message, or the control frame's payload (a close's reason):
        // valid until the next call of next() or space().
        const char* data = nullptr;
        std::size_t size = 0;
        // Close: the peer's code (1005 when it gave none). Error: the code to
        // close with (1002 a broken frame, 1009 a message too big).
        int code = 0;
        const char* error = nullptr; // Error: what was wrong
    };

    // Room for at least `min` more bytes after those held; write into it,
    // then commit() what was written. Only call once next() said NeedMore.
    char* space(std::size_t min);
    std::size_t spaceSize() const { return buffer_.size() - end_; }
    void commit(std::size_t size) { end_ += size; }
    void append(const char* data, std::size_t size);

    // The bytes held and not read yet (the HTTP answer before the frames).
    const char* held() const { return buffer_.data() + start_; }
    std::size_t heldSize() const { return end_ - start_; }
    void consume(std::size_t size) { start_ += size; }

    // The next message or control frame; NeedMore until one is whole. After
    // an Error every call gives the same Error.
    Event next();
    void reset();

private:
    Event fail(int code, const char* what);

    std::vector<char> buffer_;
    std::size_t start_ = 0, end_ = 0;
    std::vector<char> message_; // a fragmented message's pieces so far
    bool inMessage_ = false;
    WebSocketOpcode messageOpcode_ = WebSocketOpcode::Text;
    Event failure_;
};

} // namespace speech
