/*
 * Plays a speech service for tests: takes TLS connections, reads the upgrade request itself, then
 * lets a WebSocket server speak the message protocol. A socket goes from acceptTls() through
 * readUpgrade() to accept(), and its frames then reach onText() and onBinary(), which drive a turn
 * from startTurn() over onAudio() to endTurn(). Results come either from the plain script, one
 * phrase per fixed stretch of audio, or from hearOn(), which looks for where the words really are.
 * State lives in one Connection per client, while the script, the faults and the phrase counters
 * are shared by the whole service. Delayed answers are timers bound to the socket, so their order
 * rests on equal delays and on each one checking again that its turn is still open.
 */
#include "fake_speech_service.h"

#include "test_tls.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Exact to the sample (625 ticks), as the service counts.
qint64 ticksOf(qint64 bytes) { return bytes / 2 * 625; }

// Shared by text and binary frames. Header names are stored in lower case, so lookups must use
// lower case too, and a repeated name keeps its last value. A line without a name before its
// colon, or a block without a Path header, makes the whole message invalid.
bool parseHeaders(const QByteArray& block, FakeSpeechService::Message* out) {
    for (const QByteArray& line : block.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) continue;
        const int colon = trimmed.indexOf(':');
        if (colon <= 0) return false;
        out->headers.insert(trimmed.left(colon).trimmed().toLower(), trimmed.mid(colon + 1).trimmed());
    }
    out->path = out->headers.value("path").toLower();
    return !out->path.isEmpty();
}

// Rounds up, so that a partial shows at least one character of a text that has any. For "hello" in
// three parts, part 1 gives ceil(5/3) = 2 characters, "he", and part 2 gives ceil(10/3) = 4,
// "hell".
QString prefixOf(const QString& text, int part, int parts) {
    const int length = int(std::ceil(double(text.size()) * part / parts));
    return text.left(qMax(1, length));
}

QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The service counts its times in whole 10 ms from the turn's start.
constexpr qint64 kTenMs = 320; // bytes
// For 700 bytes this gives 640 and upTo10ms() gives 960; a value already on the grid stays as it
// is in both. Both divide whole numbers and expect positions that are not negative.
qint64 downTo10ms(qint64 bytes) { return bytes / kTenMs * kTenMs; }
qint64 upTo10ms(qint64 bytes) { return (bytes + kTenMs - 1) / kTenMs * kTenMs; }

// The RMS level of 16-bit samples in dB of full scale; far below anything
// for digital silence.
double levelOf(const char* data, qint64 bytes) {
    // Samples are put together from little-endian bytes, whatever the host's own order. The result
    // is the mean square in dB less about 90.3 dB, the level of 32768. A single sample of 1 in a
    // 10 ms frame comes to about -112, so -200 can't be mistaken for a real level.
    double sum = 0;
    const qint64 samples = bytes / 2;
    for (qint64 i = 0; i < samples; ++i) {
        const double v = qint16(quint16(quint8(data[2 * i])) | quint16(quint8(data[2 * i + 1])) << 8);
        sum += v * v;
    }
    if (samples == 0 || sum == 0) return -200;
    return 10 * std::log10(sum / double(samples)) - 20 * std::log10(32768.0);
}

// Where a person's words are, by the level of 10 ms frames alone (the dev
// server hears a real microphone and has no truth): a stand-in's rule of
// its own, not the backend's. The room's floor is the tenth percentile of
// what was heard; a frame is loud when 15 dB above it (and above -60 dBFS).
// A stretch begins at a loud frame and goes on while loud frames within
// 35 dB of its loudest come less than 0.4 s apart; its words run from the
// first to the last such frame. Shorter than 0.15 s, it is no sentence (a
// click, a knock).
class LevelWords {
public:
    // The end is one past the last loud frame, so end - start is the length. With words false the
    // stretch was too short to be a sentence, but is still reported, so that its sound can be
    // answered.
    struct Found {
        qint64 start, end; // frames
        bool words;
    };
    // Takes the frames in order, one call per 10 ms, as positions come from counting the calls.
    // The frame enters the histogram before it is judged, so it counts towards the floor it is
    // compared with. A finished stretch is appended to out about 0.4 s after its last loud frame.
    void feed(double level, std::vector<Found>& out) {
        // One bin per whole dB from -120 to 0: a level of -47.3 is rounded down to -48 and counted
        // in bin 72. Digital silence, at -200, is clamped into bin 0.
        const int bin = std::clamp(int(std::floor(level)), -120, 0) + 120;
        ++histogram_[std::size_t(bin)];
        ++counted_;
        const qint64 at = frame_++;
        if (start_ < 0) {
            if (!loud(level)) return;
            start_ = at;
            last_ = at;
            loudest_ = level;
            levels_.assign(1, level);
            return;
        }
        // Quiet frames are kept as well, since close() turns an index into levels_ into a frame
        // number by adding start_.
        levels_.push_back(level);
        if (loud(level) && level >= loudest_ - 35) {
            last_ = at;
            loudest_ = std::max(loudest_, level);
        } else if (at - last_ >= 40) {
            close(out);
        }
    }
    // For the end of the audio: a stretch still open would otherwise wait for 40 quiet frames that
    // don't come.
    void finish(std::vector<Found>& out) {
        if (start_ >= 0) close(out);
    }
    // The stretch still growing, in frames: -1 when there is none. Its length runs to the last
    // loud frame, not to the newest one, so a pause inside it does not count until sound follows.
    qint64 openStart() const { return start_; }
    qint64 openLength() const { return start_ < 0 ? 0 : last_ + 1 - start_; }

private:
    // Walks up the bins until a tenth of the frames is covered. One frame at -70 and nine at -30
    // give -70, so the loud ones stand out; with one more at -30 the floor jumps to -30 and they
    // no longer do. Sound that is steady from the first frame is therefore the floor itself.
    double floor() const {
        qint64 seen = 0;
        for (std::size_t bin = 0; bin < histogram_.size(); ++bin) {
            seen += histogram_[bin];
            if (seen * 10 >= counted_) return double(bin) - 120;
        }
        return -120;
    }
    bool loud(double level) const { return level >= -60 && level >= floor() + 15; }
    void close(std::vector<Found>& out) {
        // Its first frame within 35 dB of the loudest, now that it is known.
        qint64 first = start_;
        // A quiet lead-in may have opened the stretch before its loudest frame was known, so the
        // start is moved up here. The floor may have moved since too; when no frame passes now,
        // the old start stands.
        for (std::size_t i = 0; i < levels_.size(); ++i) {
            if (levels_[i] >= loudest_ - 35 && loud(levels_[i])) {
                first = start_ + qint64(i);
                break;
            }
        }
        // 15 frames are 0.15 s. The length is taken after the start has been moved, so a long
        // faint lead-in does not turn a click into a sentence.
        out.push_back({first, last_ + 1, last_ + 1 - first >= 15});
        start_ = -1;
        levels_.clear();
    }

    std::array<qint64, 121> histogram_{};
    qint64 counted_ = 0;
    qint64 frame_ = 0;
    qint64 start_ = -1, last_ = -1;
    double loudest_ = -200;
    std::vector<double> levels_;
};

// The key or token of an upgrade request: a header, or (as the browser-style
// client sends them) a query item.
QString credentialOf(const QUrl& url, const QMap<QByteArray, QByteArray>& headers) {
    // Tried in this order: key header, bearer header, key in the query, bearer token in the query;
    // the first that is not empty wins. Header names must already be in lower case. The result is
    // empty when the request carries none of them.
    const QUrlQuery query(url);
    QString found = QString::fromUtf8(headers.value("ocp-apim-subscription-key"));
    const QByteArray authorization = headers.value("authorization");
    if (found.isEmpty() && authorization.startsWith("Bearer ")) found = QString::fromUtf8(authorization.mid(7));
    if (found.isEmpty()) found = query.queryItemValue(QStringLiteral("Ocp-Apim-Subscription-Key"));
    if (found.isEmpty()) {
        const QString token = query.queryItemValue(QStringLiteral("Authorization"), QUrl::FullyDecoded);
        if (token.startsWith(QLatin1String("Bearer "))) found = token.mid(7);
    }
    return found;
}

} // namespace

// What one turn has heard and still owes. Positions are bytes of the turn's
// audio (from its first byte).
struct FakeSpeechService::Hearing {
    struct Segment {
        qint64 start = 0, end = 0;
        bool words = false; // a sentence; otherwise sound that is no sentence
        QString text;       // a sentence's, when the truth gives it
        // For sound that is no sentence: how far it has been answered with nothing recognised. It
        // moves piece by piece while the sound goes on, so that a long noise is answered before it
        // ends.
        qint64 answeredTo = 0;
        // Partials already queued for this sentence, counted when queued and not when sent, so
        // that hearOn(), which runs again for each payload, does not queue one twice.
        int partials = 0;
    };
    bool open = true;     // its answers still go out
    bool located = false; // where it begins in the test's truth
    bool lost = false;    // its beginning is not in the truth: nothing is answered
    bool ended = false;   // the client ended its audio
    std::vector<Segment> segments; // in order
    std::size_t next = 0;          // the first not answered
    qint64 silenceFrom = 0;        // silence not answered yet begins here
    // Without a truth: the words found by level so far.
    LevelWords level;
    // Whole 10 ms frames given to `level`, and so also where the next one begins: framesFed * 320
    // bytes into the turn.
    qint64 framesFed = 0;
    // Partials for a stretch that is still open and has no Segment yet; back to 0 once it becomes
    // one.
    int openPartials = 0;
};

// TLS is taken by a server of its own, so that the upgrade request can be
// read before the WebSocket server sees it: the service refuses keys and
// throttles with an HTTP status at the handshake, which a WebSocket server
// cannot answer.
FakeSpeechService::FakeSpeechService(QObject* parent)
    : QObject(parent), tls_(new QSslServer(this)),
      server_(new QWebSocketServer(QStringLiteral("fake-speech"), QWebSocketServer::NonSecureMode, this)) {
    tls_->setSslConfiguration(TestTls::shared().serverConfiguration());
    // With QSslServer this signal comes once the connection is in the pending queue, which is
    // after its TLS handshake. acceptTls() needs that, because it takes the sockets from that
    // queue.
    connect(tls_, &QTcpServer::pendingConnectionAvailable, this, &FakeSpeechService::acceptTls);
    connect(server_, &QWebSocketServer::newConnection, this, &FakeSpeechService::accept);
}

FakeSpeechService::~FakeSpeechService() {
    for (auto& c : connections_) {
        // Connections refused at the handshake have no socket. The others are disconnected first,
        // because abort() would otherwise run the handlers set in accept() while the service is
        // being torn down.
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
        }
    }
}

// Port 0 lets the system choose one, which port() then tells. The WebSocket server doesn't listen
// itself: it is handed sockets by readUpgrade().
bool FakeSpeechService::listen(quint16 port) { return tls_->listen(QHostAddress::LocalHost, port); }
// Ends the listening alone; connections already taken go on. While nothing listens, port() and so
// host() give 0.
void FakeSpeechService::stopListening() { tls_->close(); }
quint16 FakeSpeechService::port() const { return tls_->serverPort(); }
QString FakeSpeechService::host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

qint64 FakeSpeechService::audioBytes() const {
    qint64 total = 0;
    // Counts closed connections too, since they stay in connections_, so the sum covers a session
    // spread over several connections.
    for (const auto& c : connections_) total += c->audio.size();
    return total;
}

// The service closes a connection behind what it sent: the results that came
// before its close reach the client first, as they do from the real service.
// (Qt's WebSocket drops what its TLS socket has not written yet once it is
// closed while the client still sends, which no real service does.)
void FakeSpeechService::closeConnection(QWebSocket* socket, int code, const QString& reason) {
    // flush() returning false ends the loop, so a socket that can write nothing more does not keep
    // it spinning. The caller must make sure that the socket still exists.
    while (socket->bytesToWrite() > 0 && socket->flush()) {
    }
    socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

// `closed` is set when the socket has really disconnected, not when the close frame goes out, so a
// connection still in its closing handshake is not passed over here.
void FakeSpeechService::closeAll(int code, const QString& reason) {
    for (auto& c : connections_)
        if (c->socket && !c->closed) closeConnection(c->socket, code, reason);
}

// No close frame is sent, so the client sees the connection break, unlike with closeAll(), where
// it gets a code and a reason.
void FakeSpeechService::dropAll() {
    for (auto& c : connections_)
        if (c->socket && !c->closed) c->socket->abort();
}

QList<FakeSpeechService::Message> FakeSpeechService::messagesWithPath(const Connection& connection,
                                                                      const QByteArray& path) const {
    // The path is compared as it is and must be in lower case, since parseHeaders() stores it so.
    // The messages come in arrival order.
    QList<Message> found;
    for (const Message& m : connection.messages)
        if (m.path == path) found.append(m);
    return found;
}

void FakeSpeechService::acceptTls() {
    while (QTcpSocket* next = tls_->nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(next);
        if (!socket) {
            next->deleteLater();
            continue;
        }
        // Takes the socket over from the listening server, so it no longer depends on that server
        // for its lifetime.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { readUpgrade(socket); });
        // The request may have come together with the end of the TLS handshake; then no further
        // readyRead follows for it, and it would wait for ever without this direct call.
        readUpgrade(socket);
    }
}

// Reads (without taking) the upgrade request; answers a refusal with its
// HTTP status, or hands the socket to the WebSocket server.
void FakeSpeechService::readUpgrade(QSslSocket* socket) {
    // Peeked, because the WebSocket server must read the very same bytes again to do its
    // handshake. Until the blank line has come the call returns, and the next readyRead tries
    // again with the longer head.
    const QByteArray head = socket->peek(64 * 1024);
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0) return;
    // From here the request is decided. Still connected, a later readyRead would come back here
    // and take the client's first frames for an upgrade request.
    socket->disconnect(this);
    const QList<QByteArray> lines = head.left(end).split('\n');
    QMap<QByteArray, QByteArray> headers;
    // Starts at 1 to skip the request line, whose second word, the target with its query, is used
    // below to build the URL.
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0) headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QUrl url(QStringLiteral("wss://%1%2").arg(QString::fromLatin1(headers.value("host")),
                                                  QString::fromLatin1(request.value(1))));
    const QString credential = credentialOf(url, headers);
    // 101 stands for "accept". The credential is judged before the throttle, so a refused key does
    // not use up one of the connections to be throttled.
    int status = 101;
    if ((credential.isEmpty() && faults.refuseMissingCredential) || faults.refusedCredentials.contains(credential)) {
        status = faults.refusedStatus;
    } else if (faults.throttleConnections > 0) {
        --faults.throttleConnections;
        status = 429;
    }
    if (status == 101) {
        // The delay is bound to the socket: if the client gives up and the socket is destroyed in
        // the meantime, the handover does not happen. The connection is recorded later, in
        // accept(), and not here.
        if (faults.upgradeDelayMs > 0)
            QTimer::singleShot(faults.upgradeDelayMs, socket, [this, socket] { server_->handleConnection(socket); });
        else
            server_->handleConnection(socket);
        return;
    }
    // A refused request doesn't reach accept(), so it is recorded here, already closed and without
    // a socket. Code that walks connections_ must therefore expect a null socket.
    Connection& c = describe(url, headers);
    c.handshakeStatus = status;
    c.refused = true;
    c.closed = true;
    emit connectionOpened();
    const QByteArray phrase = status == 401 ? "Unauthorized" : status == 403 ? "Forbidden" : "Too Many Requests";
    const QByteArray body = status == 429 ? "Too many requests" : "Authentication failed";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + phrase +
                  "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    // Closes once the answer above has been written out; the socket is deleted when that is done.
    socket->disconnectFromHost();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
}

// Records a new connection, accepted or refused, and works out its kind from the URL: "/tts/" in
// the path means synthesis, a "to" item in the query translation, and anything else recognition.
// The kind decides the names and the shape of the results sent later.
FakeSpeechService::Connection& FakeSpeechService::describe(const QUrl& url,
                                                           const QMap<QByteArray, QByteArray>& headers) {
    // Held by pointer, so that its address stays the same while the vector grows: the handlers and
    // timers keep a reference to it long after this call.
    connections_.push_back(std::make_unique<Connection>());
    Connection* c = connections_.back().get();
    c->url = url;
    c->handshakeHeaders = headers;
    const QUrlQuery query(c->url);
    c->credential = credentialOf(url, headers);
    const QString path = c->url.path();
    c->kind = path.contains(QLatin1String("/tts/")) ? QStringLiteral("synthesis")
              : query.hasQueryItem(QStringLiteral("to"))      ? QStringLiteral("translation")
                                                              : QStringLiteral("recognition");
    return *c;
}

void FakeSpeechService::accept() {
    while (QWebSocket* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const QNetworkRequest request = socket->request();
        QMap<QByteArray, QByteArray> headers;
        // Lower case, as credentialOf() and the checks on the recorded headers look them up that
        // way.
        for (const QByteArray& name : request.rawHeaderList()) headers.insert(name.toLower(), request.rawHeader(name));
        // The socket under the WebSocket server is already TLS: its own URL
        // says ws://.
        QUrl url = socket->requestUrl();
        url.setScheme(QStringLiteral("wss"));
        Connection* c = &describe(url, headers);
        c->socket = socket;
        // These handlers hold a plain pointer to the Connection. They rely on connections_ keeping
        // its entries for as long as the sockets can still signal.
        connect(socket, &QWebSocket::textMessageReceived, this, [this, c](const QString& text) { onText(*c, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, c](const QByteArray& frame) { onBinary(*c, frame); });
        // A client that just goes (no close frame) shows as an error of the
        // socket before it disconnects: that is 1006, whatever the socket's
        // own close code says.
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [c] {
            // The first cause noted is kept: once the error has set 1006, the disconnected handler
            // below leaves it alone.
            if (!c->closed && c->closeCode == 0) c->closeCode = 1006;
        });
        connect(socket, &QWebSocket::disconnected, this, [c, socket] {
            c->closed = true;
            if (c->closeCode == 0) c->closeCode = int(socket->closeCode());
        });
        // Emitted before the faults below are read, so a directly connected slot can still set
        // them for this very connection.
        emit connectionOpened();

        // Here the handshake succeeds and the close frame follows at once, unlike the HTTP
        // refusals in readUpgrade(). Marked as refused, the connection has whatever audio still
        // arrives recorded but not answered.
        if (faults.serviceErrorConnections > 0) {
            --faults.serviceErrorConnections;
            c->refused = true;
            socket->close(QWebSocketProtocol::CloseCode(faults.serviceErrorCode), QStringLiteral("Internal service error"));
        } else {
            if (faults.deafConnections > 0) {
                --faults.deafConnections;
                c->deaf = true;
            }
            if (arrangeConnection) {
                // The index counts the refused handshakes too, as they have entries of their own.
                // It is searched for, and not taken as the last one, because a slot of
                // connectionOpened() has run since the entry was added.
                std::size_t index = 0;
                while (index < connections_.size() && connections_[index].get() != c) ++index;
                arrangeConnection(index, *c);
                if (c->behaviour && c->behaviour->deaf) c->deaf = true;
            }
            // Last, so that the limits set by arrangeConnection are in place. With no audio yet,
            // this starts the timer only when idleAfterBytes is 0 or less.
            armIdle(*c);
        }
    }
}

// Starts the idle time afresh; onAudio() calls it for each payload. Below idleAfterBytes no timer
// runs at all, so a connection can be made to time out only after it has carried some audio.
void FakeSpeechService::armIdle(Connection& c) {
    if (faults.idleTimeoutMs <= 0 || c.audio.size() < faults.idleAfterBytes) return;
    delete c.idleTimer;
    auto* timer = new QTimer(this);
    c.idleTimer = timer;
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, &c] {
        if (!c.socket || c.closed) return;
        // hungUp is set before the close, because audio can still arrive during the closing
        // handshake and onBinary() must not answer it.
        c.idleClosed = true;
        c.hungUp = true;
        closeConnection(c.socket, QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Timeout while waiting for audio"));
    });
    timer->start(faults.idleTimeoutMs);
}

// A text frame is headers, a blank line and a body; without the blank line it is headers alone.
// Malformed frames are dropped without a record. Of the recorded ones, "ssml" alone causes an
// answer.
void FakeSpeechService::onText(Connection& c, const QString& text) {
    Message m;
    const QByteArray frame = text.toUtf8();
    const int split = frame.indexOf("\r\n\r\n");
    if (!parseHeaders(split < 0 ? frame : frame.left(split), &m)) return;
    if (split >= 0) m.body = frame.mid(split + 4);
    c.messages.append(m);
    emit messageReceived();
    if (m.path == "ssml") synthesise(c, m);
}

void FakeSpeechService::onBinary(Connection& c, const QByteArray& frame) {
    Message m;
    m.binary = true;
    if (frame.size() < 2) return;
    // The first two bytes give the length of the headers, high byte first: 0x01 0x2C means 300, so
    // the body begins at byte 302. A frame shorter than it claims is dropped.
    const int length = (uchar(frame[0]) << 8) | uchar(frame[1]);
    if (frame.size() < 2 + length || !parseHeaders(frame.mid(2, length), &m)) return;
    m.body = frame.mid(2 + length);
    c.messages.append(m);
    emit messageReceived();
    // Counts what reached the service even when it is then ignored, on refused, hung-up or ended
    // turns. The 44 bytes of a WAV header are no audio and are left out.
    if (m.path == "audio") c.audioTaken += m.body.startsWith("RIFF") ? qMax<qint64>(0, m.body.size() - 44) : m.body.size();
    if (m.path != "audio" || c.refused || c.hungUp) return;
    if (c.deaf) {
        // The audio is kept (what reached the service), nothing is answered.
        if (m.body.startsWith("RIFF")) {
            // A deaf connection does not go through startTurn(): the turn is counted and its audio
            // kept, but no positions are set, as no result will need them.
            c.riffSeen = true;
            ++c.turns;
            c.audio.append(m.body.mid(44));
            if (faults.deafStartsTurns) {
                c.requestId = QString::fromLatin1(m.headers.value("x-requestid"));
                sendText(c, "turn.start", json({{"context", QJsonObject{{"serviceTag", "fake"}}}}));
            }
        } else if (!m.body.isEmpty()) {
            // The limits still hold for a deaf connection, so it can be cut or closed at its
            // length although it answers nothing.
            c.audio.append(m.body);
            applyLimits(c);
        } else if (!c.audioEnded) {
            // Guards the timer below: a second empty message does not start another close.
            c.audioEnded = true;
            if (faults.deafCloseAfterEndMs >= 0)
                QTimer::singleShot(faults.deafCloseAfterEndMs, c.socket.data(), [this, &c] {
                    c.hungUp = true;
                    closeConnection(c.socket, QWebSocketProtocol::CloseCodeNormal, QString());
                });
        }
        return;
    }
    if (m.headers.value("content-type") == "audio/x-wav" && m.body.startsWith("RIFF")) {
        startTurn(c, m);
        // startTurn() may have ended the turn at once, and then the audio that came with the
        // header is not heard. A bare 44-byte header carries none and is not passed on.
        if (c.inTurn && m.body.size() > 44) onAudio(c, m.body.mid(44));
        return;
    }
    // Audio of a turn the service has ended: it listens again only after
    // the client has begun the next one.
    if (!c.inTurn || QString::fromLatin1(m.headers.value("x-requestid")) != c.requestId) return;
    // An empty audio message is the client's end of audio; endTurn() then sends what is still
    // owed.
    if (m.body.isEmpty()) {
        c.audioEnded = true;
        endTurn(c);
        return;
    }
    onAudio(c, m.body);
}

// Begins a turn on a connection that may have had others. The audio of all turns is kept in one
// buffer, so turnStartBytes marks where this one begins, and the times sent to the client are
// measured from there.
void FakeSpeechService::startTurn(Connection& c, const Message& riff) {
    c.riffSeen = true;
    ++c.turns;
    c.requestId = QString::fromLatin1(riff.headers.value("x-requestid"));
    c.turnStartBytes = c.audio.size();
    c.phraseStartBytes = c.audio.size();
    c.partialsSent = 0;
    c.finalsInTurn = 0;
    c.answeredBytes = 0;
    // -1 means that no silence is under way; 0 would be a real position.
    c.silenceFromBytes = -1;
    c.inTurn = true;
    // A new object for each turn. Answers still queued for the last turn hold the old one, see
    // that c.hearing has changed and send nothing.
    c.hearing = script.answersAsTheService() ? std::make_shared<Hearing>() : nullptr;
    if (faults.foreignResults) {
        // What the service still had of an earlier request.
        const QString foreign = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
        const bool translation = c.kind == QLatin1String("translation");
        QJsonObject body{{"RecognitionStatus", "Success"}, {"Offset", 0}, {"Duration", 1000000}};
        body.insert(translation ? "Text" : "DisplayText", "stale sentence");
        if (translation)
            body.insert("Translation", QJsonObject{{"TranslationStatus", "Success"},
                                                   {"Translations", QJsonArray{QJsonObject{{"Language", "en"}, {"Text", "stale"}}}}});
        // Sent before turn.start and under an id that is not this turn's. A client that does not
        // compare request ids would take it for its own first sentence.
        sendText(c, translation ? "translation.phrase" : "speech.phrase", json(body), foreign);
    }
    sendText(c, "turn.start", json({{"context", QJsonObject{{"serviceTag", "fake"}}}}));
    sendText(c, "speech.startDetected", json({{"Offset", 0}}));
    if (faults.endTurnsAtOnce || (c.behaviour && c.behaviour->endTurnsAtOnce)) {
        sendEndDetected(c);
        sendText(c, "turn.end", "{}");
        // Audio already on its way under this id is then dropped in onBinary(), until the client
        // begins another turn.
        c.inTurn = false;
        if (c.hearing) c.hearing->open = false;
    }
}

void FakeSpeechService::onAudio(Connection& c, const QByteArray& payload) {
    // Must be read before the payload is appended: afterwards the two sizes can no longer be equal
    // for a payload that holds anything.
    const bool turnsFirst = c.audio.size() == c.turnStartBytes;
    c.audio.append(payload);
    armIdle(c);
    if (turnsFirst && c.behaviour && c.behaviour->noMatchFirstSamples > 0) {
        // Two bytes per sample, and no more than this payload holds. 1600 samples are 3200 bytes,
        // so the result covers 1,000,000 ticks, or 0.1 s, and the first phrase begins behind them.
        const qint64 bytes = qMin<qint64>(2 * c.behaviour->noMatchFirstSamples, payload.size());
        const bool translation = c.kind == QLatin1String("translation");
        sendText(c, translation ? "translation.phrase" : "speech.phrase",
                 json({{"RecognitionStatus", "NoMatch"}, {"Offset", 0}, {"Duration", double(ticksOf(bytes))}}));
        answered(c, bytes);
        c.phraseStartBytes += bytes;
    }
    if (!faults.failInBand.isEmpty()) {
        // The service answers inside the connection, under the turn's id.
        const bool translation = c.kind == QLatin1String("translation");
        sendText(c, translation ? "translation.phrase" : "speech.phrase",
                 json({{"RecognitionStatus", QString::fromLatin1(faults.failInBand)}, {"Offset", 0}, {"Duration", 0}}));
        // Cleared, so the failure hits one connection and the next one works. `refused` makes
        // onBinary() ignore what this one still sends.
        faults.failInBand.clear();
        c.refused = true;
        return;
    }
    if (script.answersAsTheService()) {
        hearOn(c);
        // Measured over the whole connection, all turns together, and after hearOn(), so that the
        // audio just received is still answered before the close.
        if (faults.closeAfterBytes > 0 && c.audio.size() >= faults.closeAfterBytes && c.socket && !c.closed) {
            c.hungUp = true;
            closeConnection(c.socket, QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Exceeded maximum connection duration"));
        }
        applyLimits(c);
        return;
    }
    // Silence where no phrase is under way belongs to none: the next phrase
    // begins after it.
    const auto quiet = [this](const QByteArray& audio) {
        for (qsizetype i = 0; i + 1 < audio.size(); i += 2) {
            const qint16 sample = qint16(quint16(quint8(audio[i])) | quint16(quint8(audio[i + 1])) << 8);
            // Widened to int first, because the absolute value of -32768 does not fit into 16
            // bits.
            if (qAbs(int(sample)) > script.silenceAmplitude) return false;
        }
        return true;
    };
    // The middle test asks whether the phrase was to begin exactly with this payload, that is,
    // whether nothing unanswered lies before it. Quiet audio inside a phrase stays part of it. The
    // payload is judged as a whole: one louder sample makes all of it speech.
    if (script.silenceIsNoSpeech && c.phraseStartBytes == c.audio.size() - payload.size() && quiet(payload)) {
        if (c.silenceFromBytes < 0) c.silenceFromBytes = c.phraseStartBytes;
        c.phraseStartBytes = c.audio.size();
        // A long pause is answered with a result that covers it.
        if (script.silenceAnswered && c.audio.size() - c.silenceFromBytes >= script.silenceAnswerBytes)
            answerSilence(c);
    } else if (script.silenceIsNoSpeech) {
        c.silenceFromBytes = -1;
    }
    // At least one sample: with 0 the loop below would find a finished phrase for ever.
    const qint64 bpp = qMax<qint64>(script.bytesPerPhrase, 2);
    for (;;) {
        if (!c.socket || c.closed) return;
        const qint64 heard = c.audio.size() - c.phraseStartBytes;
        // Partials are spread evenly over the phrase. With two partials and 96000 bytes per phrase
        // they are due at 32000 and 64000 bytes, and the final at 96000. One large payload can
        // make several due, so the loop goes round until none is left.
        if (c.partialsSent < script.partials && heard >= (c.partialsSent + 1) * bpp / (script.partials + 1)) {
            sendResult(c, false);
            if (faults.dropAfterPartials >= 0 && c.partialsSent >= faults.dropAfterPartials) {
                // Switched off before the cut, so that it happens once and the client's next
                // connection gets through.
                faults.dropAfterPartials = -1;
                c.socket->abort();
                return;
            }
            continue;
        }
        if (heard >= bpp) {
            sendResult(c, true);
            if (endsTurnAfter(c)) {
                // The count is used up only when the service-wide rule ended the turn, not the
                // connection's own. A negative count is left as it is and so means no limit.
                if (!(c.behaviour && c.behaviour->endTurnAfterPhrases > 0) && faults.ownTurnEnds > 0) --faults.ownTurnEnds;
                // The service ends the turn on its own; the client begins the
                // next one on the same connection.
                sendEndDetected(c);
                sendText(c, "turn.end", "{}");
                c.inTurn = false;
                return;
            }
            continue;
        }
        break;
    }
    if (faults.closeAfterBytes > 0 && c.audio.size() >= faults.closeAfterBytes && c.socket && !c.closed) {
        c.hungUp = true;
        closeConnection(c.socket, QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Exceeded maximum connection duration"));
    }
    applyLimits(c);
}

bool FakeSpeechService::endsTurnAfter(Connection& c) const {
    // A connection's own rule takes the place of the service-wide one, whose ownTurnEnds of 0
    // means that no more turns are to be ended.
    if (c.behaviour && c.behaviour->endTurnAfterPhrases > 0) return c.finalsInTurn >= c.behaviour->endTurnAfterPhrases;
    return faults.endTurnAfterPhrases > 0 && c.finalsInTurn >= faults.endTurnAfterPhrases && faults.ownTurnEnds != 0;
}

// The connection's own limits: a cut, or a close at its length.
void FakeSpeechService::applyLimits(Connection& c) {
    // hungUp is part of the test, so that a limit acts once although later audio still exceeds it.
    // When both limits are reached, the cut wins over the orderly close.
    if (!c.behaviour || !c.socket || c.closed || c.hungUp) return;
    if (c.behaviour->dropAfterBytes > 0 && c.audio.size() >= c.behaviour->dropAfterBytes) {
        c.hungUp = true;
        c.socket->abort();
    } else if (c.behaviour->closeAfterBytes > 0 && c.audio.size() >= c.behaviour->closeAfterBytes) {
        c.hungUp = true;
        closeConnection(c.socket, QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Exceeded maximum connection duration"));
    }
}

// The service answered the turn's audio up to `turnBytes` with a time.
void FakeSpeechService::answered(Connection& c, qint64 turnBytes) {
    // Moves forward only, so confirmedAudio holds no stretch twice when results overlap. With 3200
    // bytes answered and a result up to 6400, the bytes from 3200 to 6400 are added.
    if (turnBytes <= c.answeredBytes) return;
    c.confirmedAudio.append(c.audio.mid(c.turnStartBytes + c.answeredBytes, turnBytes - c.answeredBytes));
    c.answeredBytes = turnBytes;
}

// A pause answered: a final with nothing recognised that covers it.
void FakeSpeechService::answerSilence(Connection& c) {
    if (stalled(c)) return;
    // Nothing to cover: no silence is under way, or it was answered up to the last byte received.
    if (c.silenceFromBytes < 0 || c.audio.size() <= c.silenceFromBytes) return;
    const qint64 from = c.silenceFromBytes - c.turnStartBytes;
    const qint64 to = c.audio.size() - c.turnStartBytes;
    const bool translation = c.kind == QLatin1String("translation");
    sendText(c, translation ? "translation.phrase" : "speech.phrase",
             json({{"RecognitionStatus", "NoMatch"}, {"Offset", double(ticksOf(from))}, {"Duration", double(ticksOf(to - from))}}));
    answered(c, to);
    // The silence goes on from here, so a long pause gets a further result for each
    // silenceAnswerBytes of it and the results join without a gap.
    c.silenceFromBytes = c.audio.size();
}

void FakeSpeechService::sendEndDetected(Connection& c) {
    // The connection's behaviour decides alone when there is one; the script's flag counts only
    // without it.
    const EndDetected how = c.behaviour ? c.behaviour->endDetected
                            : script.speechEndDetected ? EndDetected::Honest
                                                       : EndDetected::Absent;
    const qint64 heard = c.audio.size() - c.turnStartBytes;
    QJsonValue offset;
    switch (how) {
    case EndDetected::Absent: return;
    case EndDetected::Honest:
        offset = double(ticksOf(heard));
        answered(c, heard);
        break;
    case EndDetected::Early:
        // About half of what was heard, kept to an even number of bytes so that it falls on a
        // whole sample: 10002 bytes give 2500 * 2 = 5000.
        offset = double(ticksOf(heard / 4 * 2));
        answered(c, heard / 4 * 2);
        break;
    case EndDetected::WhereTheSpeechEnded: offset = double(ticksOf(c.answeredBytes)); break;
    // A thousand seconds past the audio, at ten million ticks a second. No audio is marked as
    // answered for it.
    case EndDetected::Late: offset = double(ticksOf(heard) + 10'000'000'000LL); break;
    case EndDetected::Malformed: {
        static const QJsonValue bad[] = {QJsonValue(-1), QJsonValue(QStringLiteral("NaN")), QJsonValue(1.5),
                                         QJsonValue(QStringLiteral("123"))};
        // Goes round the four bad values in turn. The counter belongs to the service, so a client
        // that reconnects meets the next one.
        offset = bad[malformedCount_++ % 4];
        break;
    }
    }
    sendText(c, "speech.endDetected", json({{"Offset", offset}}));
}

bool FakeSpeechService::stalled(const Connection& c) const {
    // A negative stallAfterFinals means that it doesn't stall; 0 stalls before the first final. A
    // true result also proves that c.behaviour is set, which endTurn() and hearTheEnd() rely on.
    return c.behaviour && c.behaviour->stallAfterFinals >= 0 && c.finals >= c.behaviour->stallAfterFinals;
}

void FakeSpeechService::sendResult(Connection& c, bool final) {
    if (stalled(c)) {
        // The recogniser has stopped: the audio passes unanswered.
        if (final) {
            // The position must move on even without an answer, or the loops in onAudio() and
            // endTurn(), which wait for it to reach the end, would not finish. For the same reason
            // an unsent partial is counted.
            c.phraseStartBytes += qMin<qint64>(c.audio.size() - c.phraseStartBytes, qMax<qint64>(script.bytesPerPhrase, 2));
            c.partialsSent = 0;
        } else {
            ++c.partialsSent;
        }
        return;
    }
    // Counted over the whole service, so a client that reconnects in the middle goes on with the
    // next phrase instead of hearing the first one again.
    const int index = phraseIndex_;
    // A phrase covers exactly bytesPerPhrase of audio (the rest, at the end
    // of the audio), however the client split it into messages.
    const qint64 heard = final ? qMin<qint64>(c.audio.size() - c.phraseStartBytes, qMax<qint64>(script.bytesPerPhrase, 2))
                               : c.audio.size() - c.phraseStartBytes;
    QString name = phraseText(index);
    if (script.phrasesNamedByTheirAudio && c.audio.size() >= c.phraseStartBytes + 2) {
        const auto sampleAt = [&c](qint64 at) {
            // Read without a sign, from 0 to 65535, so that -1 can only mean that the sample is
            // missing.
            return at + 1 < c.audio.size() ? int(quint8(c.audio[at])) | (int(quint8(c.audio[at + 1])) << 8) : -1;
        };
        const qint64 samples = qMin<qint64>(qMax<qint64>(script.bytesPerPhrase, 2), c.audio.size() - c.phraseStartBytes) / 2;
        // Its first eight samples (-1 where there are fewer).
        QStringList first;
        for (int i = 0; i < 8; ++i) first << QString::number(sampleAt(c.phraseStartBytes + 2 * i));
        name = QStringLiteral("@%1+%2").arg(first.join(QLatin1Char('.'))).arg(samples);
    }
    const bool saysNothing = final && c.behaviour && c.behaviour->finalsSayNothing;
    const QString text = saysNothing ? QString() : final ? name : prefixOf(name, c.partialsSent + 1, script.partials + 1);
    // Times count from the start of the turn.
    const qint64 overshoot = final && c.behaviour ? 2 * c.behaviour->overshootSamples : 0;
    const bool beyond = c.behaviour && c.behaviour->resultsBeyondTheAudio;
    // Audio counts as answered only when the times sent are true ones; with a shifted or fixed
    // offset, confirmedAudio must not grow.
    if (final && !beyond && faults.resultOffset < 0) answered(c, c.phraseStartBytes - c.turnStartBytes + heard);
    const int partial = c.partialsSent;
    sendPhrase(c, final, ticksOf(c.phraseStartBytes - c.turnStartBytes), ticksOf(heard + overshoot), text,
               [this, index, final, partial, saysNothing](const QString& language) {
                   const QString full = saysNothing ? QString() : translationOf(index, language);
                   return final ? full : prefixOf(full, partial + 1, script.partials + 1);
               });
    if (final) {
        ++phraseIndex_;
        ++c.finals;
        ++c.finalsInTurn;
        // By what this final covered and not to the end of the audio: the rest belongs to the next
        // phrase, which the caller's loop goes on to.
        c.phraseStartBytes += heard;
        c.partialsSent = 0;
    } else {
        ++c.partialsSent;
    }
}

// Builds the result in the form that the connection's kind asks for. `translate` is called once
// per target language, before this returns, even when the message itself goes out later.
void FakeSpeechService::sendPhrase(Connection& c, bool final, qint64 offsetTicks, qint64 durationTicks,
                                   const QString& text, const std::function<QString(const QString&)>& translate) {
    QJsonObject body{{"Offset", double(offsetTicks)}, {"Duration", double(durationTicks)}};
    const QString status = c.behaviour && !c.behaviour->finalStatus.isEmpty()
                               ? QString::fromLatin1(c.behaviour->finalStatus)
                               : QStringLiteral("Success");
    if (c.behaviour && c.behaviour->resultsBeyondTheAudio) body.insert("Offset", double(offsetTicks + 10'000'000'000LL));
    // Comes last and so wins over the shifted offset of the line before, when both are set.
    if (faults.resultOffset >= 0) body.insert("Offset", faults.resultOffset);
    const bool translation = c.kind == QLatin1String("translation");
    QByteArray path;
    if (translation) {
        QJsonArray list;
        const QStringList targets =
            QUrlQuery(c.url).queryItemValue(QStringLiteral("to"), QUrl::FullyDecoded).split(QLatin1Char(','), Qt::SkipEmptyParts);
        // The targets come from the connection's own URL, in its order: "to=en,de" gives two
        // entries, English first.
        for (const QString& language : targets) list.append(QJsonObject{{"Language", language}, {"Text", translate(language)}});
        if (faults.translationResponse) {
            // The speech part nested under SpeechPhrase or SpeechHypothesis,
            // the translations beside it.
            if (final) {
                body.insert("DisplayText", text);
                body.insert("RecognitionStatus", status);
            } else {
                body.insert("Text", text);
            }
            path = "translation.response";
            body = QJsonObject{{final ? "SpeechPhrase" : "SpeechHypothesis", body},
                               {"TranslationStatus", "Success"},
                               {"Translations", list}};
        } else {
            body.insert("Text", text);
            body.insert("Translation", QJsonObject{{"TranslationStatus", "Success"}, {"Translations", list}});
            if (final) body.insert("RecognitionStatus", status);
            path = final ? "translation.phrase" : "translation.hypothesis";
        }
    } else {
        // In plain recognition a final has its text under DisplayText and a partial under Text,
        // and only the final carries a status.
        body.insert(final ? "DisplayText" : "Text", text);
        if (final) body.insert("RecognitionStatus", status);
        path = final ? "speech.phrase" : "speech.hypothesis";
    }
    sendText(c, path, json(body));
}

void FakeSpeechService::endTurn(Connection& c) {
    // First, so that audio still arriving under this id is ignored while the last answers are
    // sent.
    c.inTurn = false;
    if (script.answersAsTheService()) {
        hearTheEnd(c);
        return;
    }
    const Behaviour* b = c.behaviour.get();
    if (b && (b->lastFinalsDelayMs > 0 || b->cutAfterEndDetected)) {
        sendEndDetected(c);
        if (b->cutAfterEndDetected) {
            // The cut goes through answer() like the message before it, so with an answer delay it
            // still comes behind that message.
            c.hungUp = true;
            answer(c, [&c] {
                if (c.socket && !c.closed) c.socket->abort();
            });
            return;
        }
        // The end of speech has gone out already; the remaining finals follow after the delay, and
        // turn.end closes the turn behind them.
        QTimer::singleShot(b->lastFinalsDelayMs, c.socket.data(), [this, &c] {
            while (c.audio.size() > c.phraseStartBytes) sendResult(c, true);
            if (script.silenceAnswered) answerSilence(c);
            sendText(c, "turn.end", "{}");
        });
        return;
    }
    while (c.audio.size() > c.phraseStartBytes) sendResult(c, true);
    // The loop above sent nothing in this case. The end of speech still claims the whole audio as
    // heard, though answered() is not called, so confirmedAudio shows the difference.
    if (stalled(c)) {
        if (b->noMatchAtTheEnd)
            sendText(c, c.kind == QLatin1String("translation") ? "translation.phrase" : "speech.phrase",
                     json({{"RecognitionStatus", "NoMatch"}, {"Offset", 0}, {"Duration", 0}}));
        const qint64 heard = c.audio.size() - c.turnStartBytes;
        sendText(c, "speech.endDetected", json({{"Offset", double(ticksOf(heard))}}));
        sendText(c, "turn.end", "{}");
        return;
    }
    // Before the end of speech, because that may mark the whole turn as answered; the trailing
    // pause gets its own result first.
    if (script.silenceAnswered) answerSilence(c);
    sendEndDetected(c);
    sendText(c, "turn.end", "{}");
}

// Answers one SSML message with a tone whose length follows the length of its text. The message
// sequence is turn.start, response, the audio frames and turn.end, all under the request id of the
// message.
void FakeSpeechService::synthesise(Connection& c, const Message& ssml) {
    c.requestId = QString::fromLatin1(ssml.headers.value("x-requestid"));
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = QString::fromUtf8(ssml.body).remove(tags);
    text.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&apos;"), QLatin1String("'")).replace(QLatin1String("&quot;"), QLatin1String("\""));
    // Ampersands come last: "&amp;lt;" must end as "&lt;", and replacing them first would turn it
    // into "<".
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    sendText(c, "turn.start", json({{"context", QJsonObject{{"serviceTag", "fake"}}}}));
    // The stream the audio messages name in X-StreamId.
    sendText(c, "response", json({{"context", QJsonObject{{"serviceTag", "fake"}}},
                                  {"audio", QJsonObject{{"type", "inline"}, {"streamId", "1"}}}}));
    // 16 samples per millisecond. Five characters at, say, 60 ms each make 300 ms, or 4800
    // samples. An empty text still counts as one character.
    const qint64 samples = qMax<qint64>(1, text.size()) * synthesisMsPerChar * 16;
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < samples; ++i) {
        const qint16 value = qint16(8000 * std::sin(2 * M_PI * 440.0 * double(i) / 16000.0));
        pcm[2 * i] = char(value & 0xff);
        pcm[2 * i + 1] = char((value >> 8) & 0xff);
    }
    const QByteArray headers = "Path: audio\r\nX-RequestId: " + c.requestId.toLatin1() +
                               "\r\nContent-Type: audio/x-wav\r\nX-StreamId: 1\r\n";
    // 3200 bytes are 100 ms; the last frame carries what is left. Each frame begins with the
    // length of its headers in two bytes, high byte first, as in what onBinary() reads.
    for (qint64 at = 0; at < pcm.size(); at += 3200) {
        QByteArray frame;
        frame.append(char((headers.size() >> 8) & 0xff));
        frame.append(char(headers.size() & 0xff));
        frame.append(headers);
        frame.append(pcm.mid(at, 3200));
        // Goes straight to the socket and so, unlike the text messages, is not noted in c.sent.
        if (c.socket) c.socket->sendBinaryMessage(frame);
    }
    sendText(c, "turn.end", "{}");
}

void FakeSpeechService::sendText(Connection& c, const QByteArray& path, const QByteArray& body,
                                 const QString& requestId) {
    if (!c.socket || c.closed) return;
    // Taken now and not when the message goes out: with a delay, the next turn may by then have
    // put its own id into the connection.
    const QByteArray id = (requestId.isEmpty() ? c.requestId : requestId).toLatin1();
    answer(c, [&c, path, body, id] {
        // Checked again, as the connection may have closed during the delay. What is noted in
        // sentPaths and sent has therefore really been handed to the socket.
        if (!c.socket || c.closed) return;
        c.sentPaths.append(path);
        Message m;
        m.path = path;
        m.headers.insert("x-requestid", id);
        m.body = body;
        c.sent.append(m);
        const QByteArray frame = "X-RequestId: " + id + "\r\nPath: " + path +
                                 "\r\nContent-Type: application/json; charset=utf-8\r\nX-Timestamp: " +
                                 QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + "\r\n\r\n" +
                                 body;
        c.socket->sendTextMessage(QString::fromUtf8(frame));
    });
}

void FakeSpeechService::answer(Connection& c, std::function<void()> act) {
    const int delay = c.behaviour ? c.behaviour->answerDelayMs : 0;
    // Without a delay the act runs inside this call, so callers must be ready for its effects at
    // once, such as a socket that is aborted when answer() returns.
    if (delay <= 0 || !c.socket) {
        act();
        return;
    }
    // Timers of one interval fire in the order they were started.
    QTimer::singleShot(delay, c.socket.data(), std::move(act));
}

QString FakeSpeechService::phraseText(int index) const {
    // Starts again from the first phrase when the index passes the last one, so a short script can
    // serve any length of audio.
    if (script.phrases.isEmpty()) return QStringLiteral("hello");
    return script.phrases.at(index % script.phrases.size()).text;
}

QString FakeSpeechService::translationOf(int index, const QString& language) const {
    if (!script.phrases.isEmpty()) {
        const Phrase& phrase = script.phrases.at(index % script.phrases.size());
        if (phrase.translations.contains(language)) return phrase.translations.value(language);
    }
    // Used when the script has no translation for the language: "hello" for "en" gives "[en]
    // hello".
    return QStringLiteral("[%1] %2").arg(language, phraseText(index));
}

// ---- Answering as the service ---------------------------------------------

// The truth's sound that is no sentence: 10 ms frames outside the words that
// stand 12 dB above the 20th percentile of them (the room) or above -40 dBFS,
// joined across gaps under 0.3 s. A steady fan or a room's tone is the floor
// itself, and so silence.
struct FakeSpeechService::TruthPlan {
    // Pointer, size and number of sentences are what truthPlan() compares to decide whether this
    // plan can be used again. The pointer is compared and not read through.
    const char* data = nullptr;
    qint64 size = 0;
    std::size_t sentences = 0;
    std::vector<std::pair<qint64, qint64>> unworded; // bytes of the session
};

const FakeSpeechService::TruthPlan& FakeSpeechService::truthPlan() {
    const QByteArray& audio = script.truthAudio;
    if (truthPlan_ && truthPlan_->data == audio.constData() && truthPlan_->size == audio.size() &&
        truthPlan_->sentences == script.truthSentences.size())
        return *truthPlan_;
    auto plan = std::make_shared<TruthPlan>();
    plan->data = audio.constData();
    plan->size = audio.size();
    plan->sentences = script.truthSentences.size();
    // The last frame may be short: the audio need not end on the grid.
    const qint64 frames = (audio.size() + kTenMs - 1) / kTenMs;
    std::vector<char> words(std::size_t(frames), 0);
    // A frame that the words only touch counts as words. From byte 700 to 1000 that is frames 2
    // and 3, since the end is rounded up to 1280.
    for (const auto& s : script.truthSentences)
        for (qint64 f = qMax<qint64>(0, s.wordsStart / kTenMs); f < qMin(frames, upTo10ms(s.wordsEnd) / kTenMs); ++f)
            words[std::size_t(f)] = 1;
    std::vector<double> levels(static_cast<std::size_t>(frames));
    std::vector<double> outside;
    for (qint64 f = 0; f < frames; ++f) {
        levels[std::size_t(f)] = levelOf(audio.constData() + f * kTenMs, qMin(kTenMs, audio.size() - f * kTenMs));
        // Digital silence is kept out of the room's level: padding of zeros would otherwise pull
        // the percentile far down and make the ordinary room noise stand out as sound.
        if (!words[std::size_t(f)] && levels[std::size_t(f)] > -200) outside.push_back(levels[std::size_t(f)]);
    }
    double floor = -120;
    if (!outside.empty()) {
        // Puts just the one value needed in its sorted place: of 100 levels, the one at index 20.
        // With none at all the floor stays at -120.
        std::nth_element(outside.begin(), outside.begin() + qsizetype(outside.size() / 5), outside.end());
        floor = outside[outside.size() / 5];
    }
    qint64 runStart = -1, runEnd = -1;
    // Goes one step past the last frame, so that a run that lasts to the end is closed too.
    for (qint64 f = 0; f <= frames; ++f) {
        const bool sound = f < frames && !words[std::size_t(f)] &&
                           (levels[std::size_t(f)] > floor + 12 || levels[std::size_t(f)] > -40);
        const bool wordsHere = f < frames && words[std::size_t(f)];
        if (sound) {
            if (runStart < 0) runStart = f;
            runEnd = f + 1;
        }
        // A run ends at words, at the end, or after 0.3 s without sound.
        if (runStart >= 0 && (wordsHere || f == frames || f - runEnd >= 30)) {
            plan->unworded.emplace_back(runStart * kTenMs, runEnd * kTenMs);
            runStart = -1;
        }
    }
    truthPlan_ = plan;
    return *truthPlan_;
}

// Where the turn's first audio lies in the truth: its first 100 ms (all of
// it when shorter and over), found at a sample's place.
bool FakeSpeechService::locateInTruth(Connection& c, Hearing& h) {
    constexpr qint64 kProbe = 3200;
    const qint64 have = c.audio.size() - c.turnStartBytes;
    // Too little to search for yet; onAudio() leads here again with the next payload. Once the
    // audio has ended, what there is must do.
    if (have < kProbe && !h.ended) return false;
    const QByteArray first = c.audio.mid(c.turnStartBytes, qMin(have, kProbe));
    qint64 at = -1;
    // Fewer than 32 samples could match in many places, so they are not looked for and the turn
    // counts as not found.
    if (first.size() >= 64) {
        for (qint64 from = 0;;) {
            const qint64 found = script.truthAudio.indexOf(first, from);
            // A hit at an odd byte straddles two samples and is a chance likeness; the search then
            // goes on one byte further.
            if (found < 0 || found % 2 == 0) {
                at = found;
                break;
            }
            from = found + 1;
        }
    }
    // Noted for turns that were not found as well, as -1, so the list has an entry for each turn
    // looked up.
    c.turnsInTruth.append(at);
    if (at < 0) {
        h.lost = true;
        return false;
    }
    h.located = true;
    const TruthPlan& plan = truthPlan();
    std::vector<Hearing::Segment> segments;
    for (const auto& s : script.truthSentences) {
        if (s.wordsStart < at || s.wordsEnd <= s.wordsStart) continue; // not carried whole
        Hearing::Segment seg;
        // From bytes of the session to bytes of the turn: with the turn beginning at 32000, words
        // at 48000 lie at 16000.
        seg.start = s.wordsStart - at;
        seg.end = s.wordsEnd - at;
        seg.words = true;
        seg.text = s.text;
        segments.push_back(seg);
    }
    for (const auto& [from, to] : plan.unworded) {
        if (to <= at) continue;
        Hearing::Segment seg;
        // Sound that began before the turn is clipped to its start, whereas a sentence cut that
        // way is left out above.
        seg.start = qMax<qint64>(0, from - at);
        seg.end = to - at;
        seg.answeredTo = seg.start;
        segments.push_back(seg);
    }
    // hearOn() takes the segments strictly one after the other by their start, but sentences and
    // other sound were added as two separate lists.
    std::sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    h.segments = std::move(segments);
    return true;
}

void FakeSpeechService::answerLate(Connection& c, std::function<void()> act) {
    // This delay belongs to the script and acts on the decision to answer; the connection's own
    // answerDelayMs is added on top when the message is sent.
    if (script.answerLateMs <= 0 || !c.socket) {
        act();
        return;
    }
    // Timers of one interval fire in the order they were started.
    QTimer::singleShot(script.answerLateMs, c.socket.data(), std::move(act));
}

void FakeSpeechService::sendNothingRecognised(Connection& c, qint64 from, qint64 to) {
    const QJsonObject times{{"Offset", double(ticksOf(from))}, {"Duration", double(ticksOf(to - from))}};
    // Plain recognition has a status for this case, so it gets a NoMatch that covers the stretch.
    if (c.kind != QLatin1String("translation")) {
        QJsonObject body = times;
        body.insert("RecognitionStatus", "NoMatch");
        sendText(c, "speech.phrase", json(body));
        return;
    }
    // The translation path says so with a result of no text.
    sendPhrase(c, true, ticksOf(from), ticksOf(to - from), QString(), [](const QString&) { return QString(); });
}

// Called after each payload and once more at the end of the audio. It goes on from where the last
// call stopped (next, silenceFrom, the partial counts) and queues what has become due, so running
// it twice on the same audio queues nothing twice.
void FakeSpeechService::hearOn(Connection& c) {
    // A copy of the shared pointer: the queued answers keep this turn's state alive even when
    // startTurn() has replaced it in the connection.
    const std::shared_ptr<Hearing> h = c.hearing;
    if (!h || !h->open || h->lost) return;
    const bool truth = !script.truthSentences.empty();
    if (truth && !h->located && !locateInTruth(c, *h)) return;
    const qint64 heard = c.audio.size() - c.turnStartBytes;
    if (!truth) {
        std::vector<LevelWords::Found> found;
        // Whole frames only; a rest of less than 10 ms waits for the next payload and is not
        // measured at the end either.
        while ((h->framesFed + 1) * kTenMs <= heard) {
            h->level.feed(levelOf(c.audio.constData() + c.turnStartBytes + h->framesFed * kTenMs, kTenMs), found);
            ++h->framesFed;
        }
        if (h->ended) h->level.finish(found);
        for (const auto& f : found) {
            Hearing::Segment seg;
            seg.start = f.start * kTenMs;
            seg.end = f.end * kTenMs;
            seg.words = f.words;
            seg.answeredTo = seg.start;
            // Set to the full number so that the loop further down does not send the partials of
            // this sentence again.
            seg.partials = script.partials; // sent while it grew
            h->segments.push_back(seg);
            h->openPartials = 0;
        }
    }
    const bool ended = h->ended;
    // At least 10 ms, as a piece of 0 would keep the loops below running for ever. It is cut to
    // the 10 ms grid, so that the times of successive results stay on it.
    const qint64 piece = qMax<qint64>(kTenMs, downTo10ms(script.silenceNoMatchBytes));
    const bool answerUnworded = script.unworded == Script::Unworded::NoMatch;
    // Every answer goes out late, in order, while the turn is open and the
    // recogniser has not stopped.
    const auto nothingRecognised = [this, &c, h](qint64 from, qint64 to) {
        answerLate(c, [this, &c, h, from, to] {
            // Judged when the answer is due and not when it was queued: meanwhile a new turn may
            // have begun, this one may have ended, or the final that makes the recogniser stall
            // may have gone out.
            if (c.hearing != h || !h->open || stalled(c)) return;
            sendNothingRecognised(c, from, to);
            answered(c, to);
        });
    };
    const auto partial = [this, &c, h](qint64 from, qint64 to, const QString& text) {
        answerLate(c, [this, &c, h, from, to, text] {
            if (c.hearing != h || !h->open || stalled(c) || !c.socket || c.closed) return;
            sendPhrase(c, false, ticksOf(from), ticksOf(to - from), text,
                       [text](const QString& language) { return QStringLiteral("[%1] %2").arg(language, text); });
            ++c.partialsSent;
            if (faults.dropAfterPartials >= 0 && c.partialsSent >= faults.dropAfterPartials) {
                faults.dropAfterPartials = -1;
                c.socket->abort();
            }
        });
    };
    const auto upcomingText = [this](const Hearing::Segment& seg) {
        return seg.text.isEmpty() ? phraseText(heardPhrases_) : seg.text;
    };
    for (;;) {
        // Silence before the next sound, answered for every piece of it.
        qint64 soundFrom = heard;
        // Sound that has begun but is not yet a segment must bound the silence too, or its first
        // part would be answered as a pause.
        if (h->next < h->segments.size()) soundFrom = qMin(soundFrom, h->segments[h->next].start);
        else if (!truth && h->level.openStart() >= 0) soundFrom = qMin(soundFrom, h->level.openStart() * kTenMs);
        // With pieces of 32000 bytes and the next sound at 80000, the silence is answered from 0
        // to 32000 and from 32000 to 64000. The last 16000 bytes are less than a piece and get no
        // answer of their own.
        while (soundFrom - h->silenceFrom >= piece) {
            nothingRecognised(h->silenceFrom, h->silenceFrom + piece);
            h->silenceFrom += piece;
        }
        if (h->next >= h->segments.size()) break;
        Hearing::Segment& seg = h->segments[h->next];
        if (seg.start >= heard) break;
        if (seg.words) {
            const QString text = upcomingText(seg);
            const qint64 from = downTo10ms(seg.start);
            const int parts = qMax(0, script.partials);
            // The partials are spread evenly over the words: for 48000 bytes and two partials they
            // are due 16000 and 32000 bytes after the start.
            while (seg.partials < parts &&
                   heard >= seg.start + (seg.end - seg.start) * (seg.partials + 1) / (parts + 1)) {
                ++seg.partials;
                const qint64 to = qMin(heard, seg.start + (seg.end - seg.start) * seg.partials / (parts + 1));
                partial(from, qMax(from, upTo10ms(to)), prefixOf(text, seg.partials, parts + 1));
            }
            if (seg.end > heard || (!ended && seg.end + script.finalAfterBytes > heard)) {
                // The words, or the finalAfterBytes that must follow them, have not all come yet.
                // Leaving the loop keeps this segment as the next one, and a later payload takes
                // it up again.
                if (!ended) break;
                // The end of the audio cut its words: not carried whole.
            } else {
                // Whole 10 ms, though the audio may end inside the last.
                const qint64 to = upTo10ms(seg.end);
                // The phrase is fixed now, because several finals can be waiting at once and
                // heardPhrases_ has moved on when they are sent. -1 says that the truth gave the
                // text and no scripted translation applies.
                const int phrase = seg.text.isEmpty() ? heardPhrases_ : -1;
                if (seg.text.isEmpty()) ++heardPhrases_;
                answerLate(c, [this, &c, h, from, to, text, phrase] {
                    if (c.hearing != h || !h->open || stalled(c) || !c.socket || c.closed) return;
                    const qint64 overshoot = c.behaviour ? 2 * c.behaviour->overshootSamples : 0;
                    sendPhrase(c, true, ticksOf(from), ticksOf(to - from + overshoot), text,
                               [this, phrase, text](const QString& language) {
                                   return phrase >= 0 ? translationOf(phrase, language)
                                                      : QStringLiteral("[%1] %2").arg(language, text);
                               });
                    // As in sendResult(), the audio counts as answered only when the times sent
                    // were true ones.
                    if (!(c.behaviour && c.behaviour->resultsBeyondTheAudio) && faults.resultOffset < 0) answered(c, to);
                    ++phraseIndex_;
                    ++c.finals;
                    ++c.finalsInTurn;
                    c.partialsSent = 0;
                    if (endsTurnAfter(c)) {
                        if (!(c.behaviour && c.behaviour->endTurnAfterPhrases > 0) && faults.ownTurnEnds > 0)
                            --faults.ownTurnEnds;
                        // The service ends the turn on its own; the client
                        // begins the next one on the same connection.
                        sendEndDetected(c);
                        sendText(c, "turn.end", "{}");
                        c.inTurn = false;
                        // Answers queued behind this final find the turn closed and send nothing
                        // after its turn.end.
                        h->open = false;
                    }
                });
            }
        } else {
            const qint64 reach = qMin(heard, seg.end);
            if (answerUnworded) {
                // While the sound lasts, whole pieces are answered; the remainder follows below,
                // once it is over.
                while (downTo10ms(reach) - seg.answeredTo >= piece) {
                    nothingRecognised(seg.answeredTo, seg.answeredTo + piece);
                    seg.answeredTo += piece;
                }
            }
            if (!ended && seg.end + script.finalAfterBytes > heard) break;
            if (answerUnworded && upTo10ms(reach) > seg.answeredTo) nothingRecognised(seg.answeredTo, upTo10ms(reach));
        }
        // Never back: a segment that ends before an earlier one did must not reopen a stretch that
        // has been dealt with.
        h->silenceFrom = qMax(h->silenceFrom, qMin(heard, upTo10ms(seg.end)));
        ++h->next;
    }
    // A sentence under way, by level: partials as it grows.
    if (!truth && h->level.openLength() >= 15) {
        const qint64 from = h->level.openStart() * kTenMs;
        const int parts = qMax(0, script.partials);
        const qint64 length = h->level.openLength() * kTenMs;
        // Due at 4800, 20800 and 36800 bytes, that is after 0.15 s, 0.65 s and 1.15 s. The final
        // length is not known yet, so the steps are fixed instead of shares of the sentence.
        while (h->openPartials < parts && length >= (h->openPartials + 1) * 16000 - 11200) {
            ++h->openPartials;
            partial(from, from + length, prefixOf(phraseText(heardPhrases_), h->openPartials, parts + 1));
        }
    }
}

// The end of the audio: what the turn still owes, then where the speech
// ended and the turn's end, as late as the rest.
void FakeSpeechService::hearTheEnd(Connection& c) {
    const std::shared_ptr<Hearing> h = c.hearing;
    if (!h || !h->open) return;
    // Must be set before hearOn() runs: it makes it close the open stretch and stop waiting for
    // audio behind the last words.
    h->ended = true;
    const Behaviour* b = c.behaviour.get();
    if (b && b->cutAfterEndDetected) {
        // Closed first, so that answers already queued do not slip out between the end of speech
        // and the cut.
        h->open = false;
        sendEndDetected(c);
        c.hungUp = true;
        answer(c, [&c] {
            if (c.socket && !c.closed) c.socket->abort();
        });
        return;
    }
    const auto theEnd = [this, &c, h] {
        if (c.hearing != h || !h->open) return;
        h->open = false;
        // The stalled recogniser still ends the turn in form and claims the whole audio as heard,
        // without marking it as answered.
        if (stalled(c)) {
            if (c.behaviour->noMatchAtTheEnd) sendNothingRecognised(c, 0, 0);
            const qint64 heard = c.audio.size() - c.turnStartBytes;
            sendText(c, "speech.endDetected", json({{"Offset", double(ticksOf(heard))}}));
        } else {
            sendEndDetected(c);
        }
        sendText(c, "turn.end", "{}");
    };
    if (b && b->lastFinalsDelayMs > 0) {
        // Where the speech ended goes out at once; the last finals and the
        // turn's end long after it.
        sendEndDetected(c);
        QTimer::singleShot(b->lastFinalsDelayMs, c.socket.data(), [this, &c, h] {
            if (c.hearing != h || !h->open) return;
            // The late answers are switched off for this one call, so that the finals go out
            // inside hearOn(), before the turn is closed and turn.end sent. Queued, they would
            // find the turn closed and be lost.
            const int late = script.answerLateMs;
            script.answerLateMs = 0;
            hearOn(c);
            script.answerLateMs = late;
            h->open = false;
            sendText(c, "turn.end", "{}");
        });
        return;
    }
    // The order matters: hearOn() queues the last answers and theEnd is queued behind them with
    // the same delay, so turn.end comes after the finals. A turn not found in the truth gets its
    // end in the same way.
    hearOn(c);
    answerLate(c, theEnd);
}
