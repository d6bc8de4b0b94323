#include "ai/chat_stream_reader.h"

#include "ai/stream_error_response.h"

#include <QStringDecoder>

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

// How many of the last bytes are the start of a character that the next
// bytes may still complete: a lead byte followed by fewer continuation bytes
// than it announces. Held back, they are decoded together with what follows,
// so the text does not depend on where the bytes were cut.
qsizetype openSequenceLength(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: its lead is further back
        if (byte < 0xC0) return 0;            // ASCII ends whatever came before
        const qsizetype announced = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        return back < announced ? back : 0;
    }
    return 0;
}

bool isControlLine(QStringView text) { return text.startsWith(kSessionPrefix) || text.startsWith(kErrorPrefix); }

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

const QString kTooLongWithoutMarker = QStringLiteral("the chat stream sent more than 1 MiB without a marker or line");

}  // namespace

QString ChatStreamReader::decode(const QByteArray& bytes) {
    QByteArray pending = utf8Tail_ + bytes;
    const qsizetype open = openSequenceLength(pending);
    work_ += pending.size();
    utf8Tail_ = pending.right(open);
    pending.chop(open);
    if (pending.isEmpty()) return {};
    // U+FEFF is a byte-order mark at the reply's start only; anywhere else,
    // the start of an arrival too, it is a character of the text. Each
    // decoding is of whole characters (the open one waits above), so it needs
    // no state of its own.
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (decodedAny_) flags |= QStringConverter::Flag::ConvertInitialBom;
    decodedAny_ = true;
    return QStringDecoder(QStringConverter::Utf8, flags).decode(pending);
}

ChatStreamReader::Arrival ChatStreamReader::read(const QByteArray& bytes) {
    Arrival arrival;
    received_ += bytes.size();
    if (received_ > maxReplyBytes) {
        arrival.failure = QStringLiteral("the chat answer is longer than %1 MiB").arg(maxReplyBytes / (1024 * 1024));
        consume(buffer_.size());
        return arrival;
    }
    const QString decoded = decode(bytes);
    buffer_ += decoded;
    work_ += decoded.size();
    pendingUtf8_ += utf8Length(decoded);

    if (!holdsLeadingObject()) {
        qsizetype start = 0;
        readControlLines(arrival, start);
        const bool waitsForLineFeed = atLineStart_ && isControlLine(QStringView(buffer_).mid(start));
        if (!waitsForLineFeed && !readPieces(arrival, start)) return arrival;
        consume(start);
    }
    if (pendingUtf8_ > maxPendingBytes) {
        arrival.failure = kTooLongWithoutMarker;
        consume(buffer_.size());
    }
    return arrival;
}

// Control lines, each consumed whole; what follows one may be another.
void ChatStreamReader::readControlLines(Arrival& arrival, qsizetype& start) {
    while (atLineStart_ && isControlLine(QStringView(buffer_).mid(start))) {
        const qsizetype from = qMax(start, lineScanned_);
        const qsizetype lineFeed = buffer_.indexOf(u'\n', from);
        work_ += (lineFeed < 0 ? buffer_.size() : lineFeed + 1) - from;
        if (lineFeed < 0) {
            lineScanned_ = buffer_.size();
            return;
        }
        const QString line = buffer_.mid(start, lineFeed - start);
        start = lineFeed + 1;
        arrival.events.push_back(
            {line.startsWith(kSessionPrefix) ? Event::Kind::sessionLine : Event::Kind::errorLine, line});
    }
}

// Pieces: every text before a marker; the text after the last one waits.
// False when a piece is too long (the arrival fails).
bool ChatStreamReader::readPieces(Arrival& arrival, qsizetype& start) {
    qsizetype from = qMax(start, markerScanned_);
    qsizetype marker = buffer_.indexOf(kMarker, from);
    while (marker >= 0) {
        work_ += marker + kMarker.size() - from;
        // Text held without a marker is limited however it arrived: a marker
        // that comes in the same read as the text's last part must not let
        // an oversized piece through.
        const QStringView piece = QStringView(buffer_).mid(start, marker - start);
        work_ += piece.size();
        if (utf8Length(piece) > maxPendingBytes) {
            arrival.failure = kTooLongWithoutMarker;
            consume(buffer_.size());
            return false;
        }
        arrival.events.push_back({Event::Kind::piece, piece.toString()});
        start = marker + kMarker.size();
        // After a marker comes answer text, whatever it starts with.
        atLineStart_ = false;
        from = start;
        marker = buffer_.indexOf(kMarker, from);
    }
    work_ += buffer_.size() - from;
    // A marker may still begin in the last few characters.
    markerScanned_ = qMax(start, buffer_.size() - (kMarker.size() - 1));
    return true;
}

bool ChatStreamReader::holdsLeadingObject() {
    if (json_.settled || consumedAny_ || buffer_.isEmpty()) return false;
    if (buffer_.at(0) != u'{') {
        json_.settled = true;
        return false;
    }
    qsizetype i = json_.scanned;
    for (; json_.end < 0 && i < buffer_.size(); ++i) {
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
        } else if ((c == u'}' || c == u']') && --json_.depth == 0) {
            json_.end = i + 1;
        }
    }
    // After the object, white space only keeps it a possible error reply.
    for (; i < buffer_.size(); ++i) {
        if (!isSpace(buffer_.at(i))) {
            work_ += i + 1 - json_.scanned;
            json_.settled = true;
            return false;
        }
    }
    work_ += i - json_.scanned;
    json_.scanned = i;
    return true;
}

std::optional<QString> ChatStreamReader::leadingErrorReply() const {
    if (json_.settled || consumedAny_ || json_.end < 0) return std::nullopt;
    const auto reply = StreamErrorResponse::decode(buffer_.left(json_.end));
    if (!reply || reply->isSucceed) return std::nullopt;
    return reply->message;
}

void ChatStreamReader::consume(qsizetype count) {
    if (count <= 0) return;
    const qsizetype consumed = qMin(count, buffer_.size());
    pendingUtf8_ -= utf8Length(QStringView(buffer_).left(consumed));
    // Removing the front moves what stays behind it.
    work_ += buffer_.size();
    buffer_.remove(0, consumed);
    consumedAny_ = true;
    lineScanned_ = qMax<qsizetype>(0, lineScanned_ - consumed);
    markerScanned_ = qMax<qsizetype>(0, markerScanned_ - consumed);
}

ChatStreamReader::Arrival ChatStreamReader::finish() {
    Arrival arrival;
    if (auto message = leadingErrorReply()) {
        arrival.errorReply = std::move(message);
    } else if (!buffer_.isEmpty()) {
        arrival.events.push_back({Event::Kind::piece, buffer_});
    }
    // A character whose last bytes never came is dropped.
    utf8Tail_.clear();
    consume(buffer_.size());
    return arrival;
}
