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

// Whether a close frame may carry `code`: the codes RFC 6455 defines for the
// wire (1000-1003, 1007-1011), those registered since (1012-1014), and the
// ranges left to libraries and applications (3000-4999). 1005, 1006 and 1015
// only ever describe a close; they never travel in one.
bool isSendableCloseCode(int code);

// Checks UTF-8 (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF) fed in pieces that may cut a character anywhere.
class Utf8Check {
public:
    // False as soon as the bytes so far cannot begin valid UTF-8.
    bool feed(const char* data, std::size_t size);
    // True when the bytes so far end on a whole character.
    bool whole() const { return need_ == 0; }

private:
    std::uint8_t need_ = 0; // continuation bytes still to come
    std::uint8_t low_ = 0x80, high_ = 0xbf; // the range of the next one
};

class WebSocketFrameReader {
public:
    // The largest message taken: the speech road's largest is a synthesised
    // sentence's audio, which the backend cuts at 19.2 MB; this leaves room
    // for its headers. Beyond it the reader fails with 1009 as soon as a
    // frame's header says so, before the payload comes.
    static constexpr std::uint64_t kMaxMessageBytes = 20u << 20;

    struct Event {
        enum class Kind { NeedMore, Text, Binary, Ping, Pong, Close, Error };
        Kind kind = Kind::NeedMore;
        // The message, or the control frame's payload (a close's reason):
        // valid until the next call of next() or space().
        const char* data = nullptr;
        std::size_t size = 0;
        // Close: the peer's code (1005 when it gave none). Error: the code to
        // close with (1002 a broken frame, 1007 text that is not UTF-8, 1009
        // a message too big).
        int code = 0;
        const char* error = nullptr; // Error: what was wrong
    };

    WebSocketFrameReader() = default;
    WebSocketFrameReader(const WebSocketFrameReader&) = delete;
    WebSocketFrameReader& operator=(const WebSocketFrameReader&) = delete;
    ~WebSocketFrameReader();

    // Room for up to `want` more bytes after those held: spaceSize() says
    // how much there is; write into it, then commit() what was written. The
    // room is fitted to the frame being read, so that a big message is held
    // once, in a block of its size; it is 0 when a whole frame (or a broken
    // one) waits to be taken with next() first.
    char* space(std::size_t want);
    std::size_t spaceSize() const { return granted_; }
    void commit(std::size_t size) {
        end_ += size;
        granted_ = 0;
    }

    // Raw bytes before the frames (the HTTP answer to the upgrade): room for
    // at least `min` more, whatever they are.
    char* rawSpace(std::size_t min);
    void append(const char* data, std::size_t size);

    // The bytes held and not read yet (the HTTP answer before the frames).
    const char* held() const { return data_ + start_; }
    std::size_t heldSize() const { return end_ - start_; }
    void consume(std::size_t size) { start_ += size; }
    // The memory the reader holds for the stream.
    std::size_t capacity() const { return capacity_; }

    // The next message or control frame; NeedMore until one is whole. After
    // an Error every call gives the same Error.
    Event next();
    void reset();

private:
    struct Header {
        bool fin = false;
        WebSocketOpcode opcode = WebSocketOpcode::Text;
        std::size_t headerSize = 0;
        std::uint64_t length = 0;
    };
    enum class Inspect { NeedMore, Broken, Whole };
    // Reads the header of the frame at start_ and checks it against the
    // protocol and the message it belongs to.
    Inspect inspect(Header* header, int* code, const char** what) const;
    Event fail(int code, const char* what);
    void compact();
    void grow(std::size_t size);

    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t start_ = 0, end_ = 0; // the bytes not read yet
    std::size_t granted_ = 0;
    // A fragmented message's pieces so far, joined in place at
    // [messageStart_, messageEnd_): each continuation's payload is moved down
    // over the headers before it.
    bool inMessage_ = false;
    WebSocketOpcode messageOpcode_ = WebSocketOpcode::Text;
    std::size_t messageStart_ = 0, messageEnd_ = 0;
    // Text is checked as it comes, a frame's payload before the frame is
    // whole: `checked_` of the payload at start_ have been.
    Utf8Check text_;
    std::size_t checked_ = 0;
    Event failure_;
};

} // namespace speech
