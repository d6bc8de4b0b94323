#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cstddef>

// The speech service's WebSocket protocol: addresses per region and kind of
// session, the handshake headers, and the framing of the messages both ways.
//
// A text message is "Name: value" header lines (CRLF each), an empty line and
// a body. A binary message starts with the length of its header block as two
// big-endian bytes, then the header block (same lines), then the payload.
namespace speech::protocol {

enum class SessionKind { Recognition, Translation, Synthesis };

// Audio is pushed as 16 kHz, 16-bit, mono PCM: 32 bytes a millisecond. The
// service counts time in ticks of 100 ns.
constexpr qint64 kBytesPerSecond = 32000;
constexpr qint64 kTicksPerSecond = 10'000'000;
inline qint64 ticksToBytes(qint64 ticks) { return (ticks / 10'000) * (kBytesPerSecond / 1000); }

// "wss://<region>.stt.speech.<suffix>" and so on; `hostOverride` ("host" or
// "host:port") replaces the regional host (a private endpoint, or the local
// stand-in) and keeps the paths.
QUrl sessionUrl(SessionKind kind, const QString& region, const QString& hostOverride, const QString& language,
                const QStringList& targets);

// A credential is an authorization token when it has the form of a signed
// token (three dot-separated parts); anything else is a subscription key.
bool looksLikeAuthorizationToken(const QString& credential);

// The longest credential sent: servers refuse header lines much longer.
constexpr qsizetype kMaxCredentialBytes = 8 * 1024;

// Whether `credential` can stand as a header value unchanged: not empty, at
// most kMaxCredentialBytes, and only visible ASCII, spaces and tabs. A line
// break would end the header and start one of the credential's choosing; a
// control character or a byte past ASCII is read differently by each server.
bool isSendableCredential(const QString& credential);

// The handshake request: the address, the credential header (Authorization
// with a bearer token, or the subscription key header) and the connection id.
// A credential that is not sendable goes in no header: the service refuses
// the connection as one without credentials.
QNetworkRequest handshakeRequest(const QUrl& url, const QString& credential, bool subscriptionKey,
                                 const QString& connectionId);

// A new request or connection id: 32 upper-case hexadecimal digits.
QString newId();
// "2026-12-13T02:37:18.867Z".
QByteArray timestamp(const QDateTime& when = QDateTime::currentDateTimeUtc());

QByteArray textMessage(const QByteArray& path, const QString& requestId, const QByteArray& contentType,
                       const QByteArray& body);
// A binary audio message with `payload` (empty: the end of the audio).
QByteArray audioMessage(const QString& requestId, const QByteArray& payload, bool riffHeader);

// The 44-byte RIFF/WAVE header the first audio message carries: PCM, 16 kHz,
// 16-bit, mono, with zero lengths (a stream of unknown length).
QByteArray riffHeader();

// The prefix of every audio message of one request, built once so that a
// frame needs no allocation: length bytes and headers with a fixed-width
// timestamp that write() renews in place (the date formatted once a second).
class AudioFramer {
public:
    explicit AudioFramer(const QString& requestId = {});
    void reset(const QString& requestId);
    // Writes the prefix and `size` payload bytes into `out`, which must hold
    // prefixSize() + size bytes; returns the bytes written.
    std::size_t write(char* out, const char* payload, std::size_t size);
    std::size_t prefixSize() const { return std::size_t(prefix_.size()); }

private:
    void writeTimestamp(char* out);

    QByteArray prefix_;
    int timestampAt_ = 0;
    // "2026-12-13T02:37:18." of the second the last timestamp fell in: a
    // message within the same second only renews the milliseconds.
    qint64 cachedSecond_ = -1;
    char cachedDate_[20] = {};
};

// One message as received (or sent).
struct Message {
    QByteArray path;                    // lower-case, as the service's readers compare it
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
    bool binary = false;
};
// False when the frame is malformed (short, bad header length).
bool parseText(const QByteArray& frame, Message* out);
bool parseBinary(const QByteArray& frame, Message* out);

// What a recogniser reads of every text message, found in place with no copy
// and no allocation: the Path and X-RequestId values and the body, as
// parseText would give them (the path not lower-cased). False where
// parseText is. Views into `frame`.
struct TextHead {
    QByteArrayView path;
    QByteArrayView requestId;
    QByteArrayView body;
};
bool peekText(QByteArrayView frame, TextHead* out);

// Message bodies we send. The recognition speech.config describes the audio
// source and the recognition mode; the synthesis one only the client.
QByteArray speechConfigBody(bool microphone);
QByteArray synthesisConfigBody();
QByteArray speechContextBody(SessionKind kind, const QString& language, const QStringList& targets);
QByteArray synthesisContextBody(int outputFormat);
// Text as SSML in the voice (or the language's default voice when empty).
QByteArray ssmlForText(const QString& text, const QString& voice, const QString& language);
QString defaultVoiceFor(const QString& language);

// Why a session ended with a fault: from the close code and reason, the
// failed handshake's error text, or a result's status. Unreachable: no
// connection could be made at all (no route, no name, refused, timed out).
// The end of a session's audio adds two of its own: NotAnswering, the
// service stayed connected (or closed as at its limits) and did not answer
// the end; NotRecognised, it answered the end and left speech that no final
// covers. Neither is a lost connection.
enum class Fault { None, Refused, Throttled, ServiceError, BadRequest, Dropped, Limit, Unreachable, NotAnswering, NotRecognised };

// What a result message carries.
struct Result {
    enum class Status { Success, NoMatch, EndOfDictation, Error, Other };
    Status status = Status::Success;
    QString statusName;        // the RecognitionStatus as given
    Fault fault = Fault::None; // what an Error status means
    QString text;
    QList<QPair<QString, QVariant>> translations; // (language, text) in the service's order
    bool final = false;
    qint64 offsetTicks = 0;
    qint64 durationTicks = 0;
    QString failure;       // translation failure reason, when any
    QString protocolError; // set when the message breaks the protocol (an out-of-range time)
};
// Offsets and durations are counted in ticks; anything beyond this (about 28
// years) cannot be a position in real audio, and keeps Offset + Duration far
// from overflowing.
constexpr qint64 kMaxTicks = qint64(1) << 53;
// True for the paths that carry results: speech.hypothesis, speech.phrase,
// translation.hypothesis, translation.phrase and translation.response (which
// holds a SpeechHypothesis or a SpeechPhrase with the translations beside it).
bool isResultPath(const QByteArray& path);
// False when the body is not a result: not JSON, or (with protocolError set)
// a time out of range or of the wrong type.
bool parseResult(const QByteArray& path, const QByteArray& body, Result* out);
Fault classifyClose(int closeCode, const QString& reason);
Fault classifyHandshakeError(const QString& errorString);
// The SDK-style error code name and a one-line text for the user: the text
// names the cause, and `detail` (the service's own words) follows in brackets.
QString faultCode(Fault fault);
QString faultText(Fault fault, const QString& detail);

} // namespace speech::protocol
