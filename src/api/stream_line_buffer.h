#pragma once

#include <QByteArray>

#include <optional>

// Cuts a byte stream into lines ended by a line feed, keeping the bytes of an
// unfinished line until the rest arrives. A line keeps a carriage return
// before its line feed. Bytes are never decoded here, so a character cut
// between two arrivals is whole again in its line. Every byte is searched for
// a line feed once, however the stream is cut, so reading is linear in the
// stream's length.
class StreamLineBuffer {
public:
    // An unfinished line longer than this is a broken stream (1 MiB).
    static constexpr qsizetype defaultLimit = 1024 * 1024;

    explicit StreamLineBuffer(qsizetype limit = defaultLimit) : limit_(limit) {}

    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole line without its line feed, removed from the buffer;
    // none while no line feed is buffered.
    std::optional<QByteArray> takeLine();
    // True when the bytes after the last line feed exceed the limit.
    bool overflowed() const;
    qsizetype pending() const { return buffer_.size() - start_; }
    void clear();
    // Bytes looked at, copied or moved so far: the buffer's work, which
    // stays within a constant times the bytes appended.
    qsizetype work() const { return work_; }

private:
    QByteArray buffer_;
    qsizetype start_ = 0;    // consumed prefix, dropped in batches
    qsizetype scanned_ = 0;  // no line feed before this (from start_ on)
    qsizetype limit_;
    mutable qsizetype work_ = 0;
};
