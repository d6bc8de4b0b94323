#include "api/stream_line_buffer.h"

std::optional<QByteArray> StreamLineBuffer::takeLine() {
    const qsizetype feed = buffer_.indexOf('\n', start_);
    if (feed < 0) {
        if (start_ > 0) {
            buffer_.remove(0, start_);
            start_ = 0;
        }
        return std::nullopt;
    }
    QByteArray line = buffer_.mid(start_, feed - start_);
    start_ = feed + 1;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
    return line;
}

bool StreamLineBuffer::overflowed() const {
    if (pending() <= limit_) return false;
    return buffer_.indexOf('\n', start_) < 0;
}

void StreamLineBuffer::clear() {
    buffer_.clear();
    start_ = 0;
}
