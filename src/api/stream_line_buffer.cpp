#include "api/stream_line_buffer.h"

std::optional<QByteArray> StreamLineBuffer::takeLine() {
    // Bytes already looked at hold no line feed: only new ones are searched.
    const qsizetype from = qMax(start_, scanned_);
    const qsizetype feed = buffer_.indexOf('\n', from);
    work_ += (feed < 0 ? buffer_.size() : feed + 1) - from;
    if (feed < 0) {
        scanned_ = buffer_.size();
        // The consumed prefix goes once it is at least half the buffer, so
        // each byte is moved a bounded number of times.
        if (start_ > 0 && start_ * 2 >= buffer_.size()) {
            work_ += buffer_.size() - start_;
            buffer_.remove(0, start_);
            scanned_ -= start_;
            start_ = 0;
        }
        return std::nullopt;
    }
    QByteArray line = buffer_.mid(start_, feed - start_);
    work_ += line.size();
    start_ = feed + 1;
    scanned_ = start_;
    if (start_ == buffer_.size()) clear();
    return line;
}

bool StreamLineBuffer::overflowed() const {
    if (pending() <= limit_) return false;
    const qsizetype from = qMax(start_, scanned_);
    const qsizetype feed = buffer_.indexOf('\n', from);
    work_ += (feed < 0 ? buffer_.size() : feed + 1) - from;
    return feed < 0;
}

void StreamLineBuffer::clear() {
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
}
