#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// Reads the reply of the chat stream as it arrives, with no network and no
// threads of its own: the AI chat client feeds it every arrival and acts on
// what it returns.
//
// The reader gives the same events however the network cuts the reply; only
// when they are reported depends on the cuts. So:
// - The reply is decoded as UTF-8 while it arrives. The bytes of a character
//   that may still be completed wait for the next arrival and are decoded
//   together with it, exactly as if they had come in one piece; bytes that
//   can never be UTF-8 become U+FFFD. A byte-order mark is dropped at the
//   reply's start only: U+FEFF anywhere else is a character of the text,
//   whether or not an arrival starts with it.
// - Control lines ("session_id:" or "error:" up to a line feed) are read at
//   the start of the reply and right after another control line's line feed.
//   Text after a "data:" marker is answer text, whatever it starts with.
// - A JSON error reply is a reply that is one JSON object (white space around
//   it allowed) decoding with "isSucceed" false. Whether the bytes after the
//   object are only white space is known only at the end, so a reply that
//   starts with "{" is held until its object is followed by something else
//   (then it is read as answer text) or the reply ends (finish()).
// - The rest is cut into answer pieces at every "data:" marker, the last
//   piece held back until the next marker or the end.
//
// Every character is looked at a bounded number of times however the reply
// is cut, so a long reply in small arrivals costs time in proportion to its
// length (work() counts it). Held text without a marker or line is limited
// (maxPendingBytes of UTF-8), and so is the whole reply (maxReplyBytes).
class ChatStreamReader {
public:
    static constexpr qsizetype maxPendingBytes = 1024 * 1024;
    static constexpr qsizetype maxReplyBytes = 4 * 1024 * 1024;

    struct Event {
        enum class Kind { piece, sessionLine, errorLine };
        Kind kind;
        QString text;  // the piece, or the whole control line without its line feed
    };
    struct Arrival {
        std::vector<Event> events;  // in reply order
        // The message of a JSON error reply: the turn ends here.
        std::optional<QString> errorReply;
        // Why the reply cannot go on (too long); the turn ends as failed.
        std::optional<QString> failure;
    };

    Arrival read(const QByteArray& bytes);
    // The end of the reply: the message of a JSON error reply, or what is
    // left as one last piece, unchanged (the held-back last piece, a control
    // line that never got its line feed, or an object that is no error
    // reply). Empties the reader.
    Arrival finish();

    qsizetype pendingUtf8Bytes() const { return pendingUtf8_; }
    // Characters and bytes looked at or moved so far: the reader's work,
    // which stays within a constant times what it received.
    qsizetype work() const { return work_; }

private:
    // Advances the scan of the reply's leading JSON object over the new text.
    // True while the reply may still be an error reply (the object is open,
    // or closed and followed by white space only): everything waits.
    bool holdsLeadingObject();
    // The held leading object's error message, at the end.
    std::optional<QString> leadingErrorReply() const;
    void readControlLines(Arrival& arrival, qsizetype& start);
    bool readPieces(Arrival& arrival, qsizetype& start);
    void consume(qsizetype count);
    QString decode(const QByteArray& bytes);

    QByteArray utf8Tail_;       // the start of a character still waiting for its bytes
    bool decodedAny_ = false;   // past the reply's start, where a byte-order mark may stand
    QString buffer_;            // decoded and not yet consumed
    qsizetype received_ = 0;    // bytes of the whole reply
    qsizetype pendingUtf8_ = 0; // UTF-8 length of buffer_
    qsizetype lineScanned_ = 0; // buffer_ holds no line feed before this
    qsizetype markerScanned_ = 0;  // no marker starts before this
    qsizetype work_ = 0;
    // The buffer starts where a control line may start: at the reply's start
    // or right after a control line.
    bool atLineStart_ = true;
    bool consumedAny_ = false;  // the buffer no longer starts at the reply's start
    // The leading-object scan: where it got to, its nesting and string state.
    struct JsonScan {
        qsizetype scanned = 0;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        qsizetype end = -1;    // just after the object's closing brace, once seen
        bool settled = false;  // decided: the reply is no error reply
    } json_;
};
