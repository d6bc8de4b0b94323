#include "api/stream_line_buffer.h"

#include <QByteArrayView>

void StreamLineBuffer::append(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    pending_ += bytes.size();
    if (bytes.size() >= keptWhole_) {
        pieces_.push_back(bytes);
        tailIsBlock_ = false;
        return;
    }
    QByteArrayView rest(bytes);
    while (!rest.isEmpty()) {
        // A block is only ever filled up to the capacity it was made with,
        // so what it holds stays where it is.
        if (!tailIsBlock_ || pieces_.back().size() == pieces_.back().capacity()) {
            QByteArray block;
            block.reserve(blockSize_);
            pieces_.push_back(std::move(block));
            tailIsBlock_ = true;
        }
        QByteArray& tail = pieces_.back();
        const qsizetype part = std::min(rest.size(), tail.capacity() - tail.size());
        tail.append(rest.first(part));
        copied_ += part;
        rest = rest.sliced(part);
    }
}

bool StreamLineBuffer::findFeed() {
    if (feedFound_) return true;
    if (pieces_.empty()) return false;
    while (true) {
        const QByteArray& piece = pieces_[scanPiece_];
        const qsizetype feed = piece.indexOf('\n', scanAt_);
        scanned_ += (feed < 0 ? piece.size() : feed + 1) - scanAt_;
        if (feed >= 0) {
            scanAt_ = feed;
            feedFound_ = true;
            return true;
        }
        // The last piece may still grow: the search goes on there.
        scanAt_ = piece.size();
        if (scanPiece_ + 1 == pieces_.size()) return false;
        ++scanPiece_;
        scanAt_ = 0;
    }
}

std::optional<QByteArray> StreamLineBuffer::takeLine() {
    if (!findFeed()) return std::nullopt;
    // The line runs from the taken bytes of the first piece to the feed.
    const qsizetype from = scanPiece_ == 0 ? head_ : 0;
    qsizetype length = scanAt_ - from;
    for (size_t i = 0; i < scanPiece_; ++i) length += pieces_[i].size() - (i == 0 ? head_ : 0);
    QByteArray line;
    line.reserve(length);
    for (size_t i = 0; i < scanPiece_; ++i) line.append(QByteArrayView(pieces_[i]).sliced(i == 0 ? head_ : 0));
    line.append(QByteArrayView(pieces_[scanPiece_]).sliced(from, scanAt_ - from));
    copied_ += line.size();

    pieces_.erase(pieces_.begin(), pieces_.begin() + std::ptrdiff_t(scanPiece_));
    head_ = scanAt_ + 1;
    if (head_ == pieces_.front().size()) {
        head_ = 0;
        if (pieces_.size() == 1 && tailIsBlock_) {
            pieces_.front().resize(0);  // filled again from its start
        } else {
            pieces_.pop_front();
            if (pieces_.empty()) tailIsBlock_ = false;
        }
    }
    pending_ -= line.size() + 1;
    scanPiece_ = 0;
    scanAt_ = head_;
    feedFound_ = false;
    return line;
}

bool StreamLineBuffer::overflowed() { return pending_ > limit_ && !findFeed(); }

void StreamLineBuffer::clear() {
    pieces_.clear();
    tailIsBlock_ = false;
    head_ = 0;
    pending_ = 0;
    scanPiece_ = 0;
    scanAt_ = 0;
    feedFound_ = false;
}
