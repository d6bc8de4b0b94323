#include "ai/chat_stream_reader.h"

#include "ai/stream_error_response.h"

namespace {

const QString kSessionPrefix = QStringLiteral("session_id:");
const QString kErrorPrefix = QStringLiteral("error:");
const QString kMarker = QStringLiteral("data:");

qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

bool isControlLine(QStringView text) { return text.startsWith(kSessionPrefix) || text.startsWith(kErrorPrefix); }

bool onlySpace(QStringView text) {
    for (QChar c : text) {
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
    }
    return true;
}

}  // namespace

ChatStreamReader::Arrival ChatStreamReader::read(const QByteArray& bytes) {
    Arrival arrival;
    received_ += bytes.size();
    if (received_ > maxReplyBytes) {
        arrival.failure = QStringLiteral("the chat answer is longer than %1 MiB").arg(maxReplyBytes / (1024 * 1024));
        consume(buffer_.size());
        return arrival;
    }
    const QString decoded = decoder_.decode(bytes);
    buffer_ += decoded;
    pendingUtf8_ += utf8Length(decoded);

    if (auto message = scanErrorReply()) {
        arrival.errorReply = std::move(message);
        consume(buffer_.size());
        return arrival;
    }

    // Control lines, each consumed whole; what follows one is read in the
    // same arrival so that a marker after it is never taken for answer text.
    const QStringView text = buffer_;
    qsizetype start = 0;
    while (isControlLine(text.mid(start))) {
        const qsizetype lineFeed = buffer_.indexOf(u'\n', qMax(start, lineScanned_));
        if (lineFeed < 0) {
            lineScanned_ = buffer_.size();
            break;
        }
        const QString line = buffer_.mid(start, lineFeed - start);
        start = lineFeed + 1;
        arrival.events.push_back(
            {line.startsWith(kSessionPrefix) ? Event::Kind::sessionLine : Event::Kind::errorLine, line});
    }

    if (!isControlLine(text.mid(start))) {
        // Pieces: every text before a marker; the text after the last one waits.
        qsizetype marker = buffer_.indexOf(kMarker, qMax(start, markerScanned_));
        while (marker >= 0) {
            // Text held without a marker is limited however it arrived: a
            // marker that comes in the same read as the text's last part must
            // not let an oversized piece through.
            if (utf8Length(QStringView(buffer_).mid(start, marker - start)) > maxPendingBytes) {
                arrival.failure = QStringLiteral("the chat stream sent more than 1 MiB without a marker or line");
                consume(buffer_.size());
                return arrival;
            }
            arrival.events.push_back({Event::Kind::piece, buffer_.mid(start, marker - start)});
            start = marker + kMarker.size();
            marker = buffer_.indexOf(kMarker, start);
        }
        // A marker may still begin in the last few characters.
        markerScanned_ = qMax(start, buffer_.size() - (kMarker.size() - 1));
    }
    consume(start);

    if (pendingUtf8_ > maxPendingBytes) {
        arrival.failure = QStringLiteral("the chat stream sent more than 1 MiB without a marker or line");
        consume(buffer_.size());
    }
    return arrival;
}

std::optional<QString> ChatStreamReader::scanErrorReply() {
    if (json_.settled || !buffer_.startsWith(u'{')) return std::nullopt;
    qsizetype i = json_.scanned;
    for (; i < buffer_.size(); ++i) {
        const QChar c = buffer_.at(i);
        if (json_.inString) {
            if (json_.escaped) {
                json_.escaped = false;
            } else if (c == u'\\') {
                json_.escaped = true;
            } else if (c == u'"') {
                json_.inString = false;
            }
            continue;
        }
        if (c == u'"') {
            json_.inString = true;
        } else if (c == u'{' || c == u'[') {
            ++json_.depth;
        } else if (c == u'}' || c == u']') {
            if (--json_.depth == 0) break;
        }
    }
    json_.scanned = i;
    if (i >= buffer_.size()) return std::nullopt;  // the object goes on
    // The first object is complete: decided once, here.
    json_.settled = true;
    if (!onlySpace(QStringView(buffer_).mid(i + 1))) return std::nullopt;
    const auto reply = StreamErrorResponse::decode(buffer_.left(i + 1));
    if (!reply || reply->isSucceed) return std::nullopt;
    return reply->message;
}

void ChatStreamReader::consume(qsizetype count) {
    if (count <= 0) return;
    pendingUtf8_ -= utf8Length(QStringView(buffer_).left(count));
    buffer_.remove(0, count);
    lineScanned_ = qMax<qsizetype>(0, lineScanned_ - count);
    markerScanned_ = qMax<qsizetype>(0, markerScanned_ - count);
    // The buffer starts anew: a leading object is looked at afresh.
    json_ = {};
}

QString ChatStreamReader::takeRest() {
    QString rest = buffer_;
    consume(buffer_.size());
    return rest;
}
