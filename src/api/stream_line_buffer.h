#pragma once

#include <QByteArray>

#include <algorithm>
#include <deque>
#include <optional>

// Cuts a byte stream into lines ended by a line feed, keeping the bytes of an
// unfinished line until the rest arrives. A line keeps a carriage return
// before its line feed. Bytes are never decoded here, so a character cut
// between two arrivals is whole again in its line.
//
// What is kept is never moved when more arrives, however long the unfinished
// line grows: small arrivals are copied into blocks of a fixed size that are
// filled but never reallocated, large ones are kept as they came (shared, not
// copied). Every byte is searched for a line feed once and copied at most
// twice (into a block, and into the line handed out), so reading is linear
// in the stream's length however the stream is cut.
class StreamLineBuffer {
public:
    // An unfinished line longer than this is a broken stream (1 MiB).
    static constexpr qsizetype defaultLimit = 1024 * 1024;
    static constexpr qsizetype defaultBlockSize = 16 * 1024;

    // Arrivals of at least a quarter of `blockSize` are kept as they came.
    explicit StreamLineBuffer(qsizetype limit = defaultLimit, qsizetype blockSize = defaultBlockSize)
        : limit_(limit), blockSize_(std::max<qsizetype>(blockSize, 1)), keptWhole_(std::max<qsizetype>(blockSize_ / 4, 1)) {}

    // An arrival kept as it came shares its data (Qt's implicit sharing):
    // data made with QByteArray::fromRawData must stay valid until its lines
    // are taken.
    void append(const QByteArray& bytes);
    // The next whole line without its line feed, removed from the buffer;
    // none while no line feed is buffered.
    std::optional<QByteArray> takeLine();
    // True when more than the limit is buffered and holds no line feed: an
    // unfinished line too long for a sound stream.
    bool overflowed();
    qsizetype pending() const { return pending_; }
    void clear();

    // Bytes searched for a line feed so far, and bytes copied (into blocks
    // and into the lines handed out).
    qsizetype scanned() const { return scanned_; }
    qsizetype copied() const { return copied_; }

private:
    // Searches the bytes not searched yet for the first line feed after the
    // taken ones; true when there is one, at pieces_[scanPiece_][scanAt_].
    bool findFeed();

    // The bytes not taken yet, in pieces: blocks of ours and arrivals kept
    // as they came. None is empty but a block emptied to be filled again.
    std::deque<QByteArray> pieces_;
    bool tailIsBlock_ = false;  // the last piece is a block that takes more bytes
    qsizetype head_ = 0;        // bytes of the first piece already taken
    qsizetype pending_ = 0;
    // Before this piece and offset, past the taken bytes, there is no line feed.
    size_t scanPiece_ = 0;
    qsizetype scanAt_ = 0;
    bool feedFound_ = false;  // a line feed is at the scan position
    qsizetype limit_;
    qsizetype blockSize_;
    qsizetype keptWhole_;
    qsizetype scanned_ = 0;
    qsizetype copied_ = 0;
};
