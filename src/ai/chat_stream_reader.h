#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <optional>
#include <vector>

// Reads the reply of the chat stream as it arrives, with no network and no
// threads of its own: the AI chat client feeds it every arrival and acts on
// what it returns.
//
// The reply is decoded as UTF-8 while it arrives (a character cut between two
// arrivals waits for its last byte; bytes that can never be UTF-8 become
// U+FFFD). A reply whose held text starts with "{" is a JSON error reply when
// that first object decodes as one with "isSucceed" false. Lines starting
// with "session_id:" or "error:" are control lines; the rest is cut into
// answer pieces at every "data:" marker, the last piece held back until the
// next marker or the end.
//
// Every byte is looked at a bounded number of times however the reply is
// cut, so a long reply in small arrivals costs time in proportion to its
// length. Held text without a marker or line is limited (maxPendingBytes of
// UTF-8), and so is the whole reply (maxReplyBytes).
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
    // What is left at the end, unchanged (the held-back last piece, or a
    // control line that never got its line feed); empties the reader.
    QString takeRest();

    qsizetype pendingUtf8Bytes() const { return pendingUtf8_; }

private:
    // Advances the scan of a leading JSON object over the new text; true once
    // the object is complete and is an error reply.
    std::optional<QString> scanErrorReply();
    void consume(qsizetype count);

    QStringDecoder decoder_{QStringDecoder::Utf8};
    QString buffer_;            // decoded and not yet consumed
    qsizetype received_ = 0;    // bytes of the whole reply
    qsizetype pendingUtf8_ = 0; // UTF-8 length of buffer_
    qsizetype lineScanned_ = 0; // buffer_ holds no line feed before this
    qsizetype markerScanned_ = 0;  // no marker starts before this
    // The leading-object scan: where it got to, its nesting and string state.
    struct JsonScan {
        qsizetype scanned = 0;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        bool settled = false;  // decided: the buffer's start is no error reply
    } json_;
};
