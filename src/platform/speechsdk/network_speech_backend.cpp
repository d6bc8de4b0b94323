#include "platform/speechsdk/network_speech_backend.h"

#include "platform/audio/audio_input_queue.h"
#include "platform/audio/audio_player.h"
#include "platform/speechsdk/audio_ring.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_protocol.h"
#include "platform/speechsdk/web_socket_wire.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace speech {

namespace proto = protocol;

struct NetworkSpeechBackend::Shared {
    NetworkSpeechOptions options;
    QThread& thread;
    QObject* context = nullptr; // lives on the thread; target of posted work

    explicit Shared(NetworkSpeechOptions o) : options(std::move(o)), thread(*new QThread) {
        thread.setObjectName(QStringLiteral("speech-network"));
        context = new QObject;
        context->moveToThread(&thread);
        thread.start();
    }
    ~Shared() {
        if (QThread::currentThread() != &thread) {
            // Let work posted before now (closing sockets, freeing
            // connections) run before the loop ends.
            QMetaObject::invokeMethod(context, [ctx = context] { delete ctx; }, Qt::BlockingQueuedConnection);
            thread.quit();
            thread.wait();
            delete &thread;
        } else {
            // The last recogniser went away inside one of its own handlers:
            // the thread ends after this event, and its object after that.
            context->deleteLater();
            QObject::connect(&thread, &QThread::finished, &thread, &QObject::deleteLater);
            thread.quit();
        }
    }
    template <class F>
    void post(F&& work) {
        QMetaObject::invokeMethod(context, std::forward<F>(work), Qt::QueuedConnection);
    }
};

namespace {

constexpr std::size_t kRingBytes = AudioFeed::kCapacity;
constexpr qint64 kChunkBytes = qint64(AudioFeed::kMessageBytes); // 100 ms an audio message, as the service's clients send
constexpr qsizetype kMaxUnconfirmedBytes = 30 * proto::kBytesPerSecond; // kept for a reconnect

using Feed = AudioFeed;

// What the engine and its connection share: the recogniser to deliver to
// (cleared when the engine goes), and the credential of the next connection.
struct Sink {
    std::recursive_mutex mutex;
    Recognizer* owner = nullptr;
    QString credential;
    bool subscriptionKey = false;

    template <class F>
    void deliver(F&& call) {
        std::lock_guard lock(mutex);
        if (owner)
            call(*owner);
    }
    QString currentCredential() {
        std::lock_guard lock(mutex);
        return credential;
    }
};

// Ends a connection as a client should at the end of its session: a close
// with 1000 that the service acknowledges. The socket outlives its owner
// (under `keeper`) until the close is done, or a moment has passed.
void closeGracefully(WebSocketWire* socket, QObject* keeper) {
    if (!socket->isOpen()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(keeper);
    WebSocketWire::Handlers handlers;
    handlers.closed = [socket] { socket->deleteLater(); };
    socket->setHandlers(std::move(handlers));
    QTimer::singleShot(1000, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close(1000);
}

RecognitionEventArgs canceledArgs(proto::Fault fault, const QString& detail) {
    RecognitionEventArgs args;
    const QString text = proto::faultText(fault, detail);
    args.errorDetails = text;
    args.description =
        QStringLiteral("CancellationReason:Error ErrorCode:%1 ErrorDetails:%2").arg(proto::faultCode(fault), text);
    return args;
}

// One recogniser's connection; lives on the network thread.
class RecognizerConnection : public QObject {
public:
    struct Setup {
        proto::SessionKind kind = proto::SessionKind::Recognition;
        QString region, language;
        QStringList targets;
        bool microphone = false;
    };

    RecognizerConnection(NetworkSpeechOptions options, std::shared_ptr<Sink> sink, std::shared_ptr<Feed> feed,
                         Setup setup, QObject* keeper)
        : options_(std::move(options)), sink_(std::move(sink)), feed_(std::move(feed)), setup_(std::move(setup)),
          keeper_(keeper) {
        scratch_.resize(qsizetype(kRingBytes));
    }
    ~RecognizerConnection() override {
        // The notifier watches the feed's eventfd, which the feed closes when
        // its last holder (often this connection's member) goes: the watch
        // ends first, so a descriptor number reused meanwhile is never watched.
        delete notifier_;
        notifier_ = nullptr;
        closeSocket();
    }

    // Everything below runs on the network thread.
    void start() {
        if (!notifier_ && feed_->eventFd >= 0) {
            notifier_ = new QSocketNotifier(feed_->eventFd, QSocketNotifier::Read, this);
            connect(notifier_, &QSocketNotifier::activated, this, [this] { onWake(); });
        }
        // A connection opening only to end the last session's audio is
        // dropped: this session's audio goes on a connection of its own.
        if ((state_ == State::Connecting || state_ == State::Open) && !ending_)
            return;
        // Audio pushed before the start (the owner may start capturing
        // before the start has run here) belongs to this session too.
        unconfirmed_.clear();
        unconfirmedStart_ = 0;
        confirmedEnd_ = 0;
        heardEnd_ = 0;
        lostBytes_ = 0;
        resentEnd_ = 0;
        awaitingTurn_ = false;
        ringBase_ = qint64(feed_->ring.taken());
        dropsInRow_ = 0;
        sessionStarted_ = false;
        ending_ = false;
        endReconnects_ = 0;
        // Every connection of this session, reconnects included, goes under
        // one id, as the service's own clients do.
        connectionId_ = proto::newId();
        state_ = State::Connecting;
        connectSocket();
    }

    void stop() {
        switch (state_) {
        case State::Idle:
        case State::Closed: return;
        case State::Stopping: return;
        case State::Connecting:
            takeAudio();
            if (allConfirmed()) {
                dropSocket();
                finish();
            } else {
                ending_ = true; // the audio goes on the connection being opened, which ends at once
            }
            return;
        case State::Open:
            takeAudio();
            if (awaitingTurn_)
                openTurn(false); // the end goes on a turn the service listens to
            sendPending(true); // the last message may be shorter than 100 ms
            socket_->sendBinary(proto::audioMessage(requestId_, {}, false));
            state_ = State::Stopping;
            ending_ = true;
            // A service that has not answered the end by then has not
            // heard it, however much of it the socket took.
            QTimer::singleShot(options_.stopTimeoutMs, this, [this, socket = QPointer(socket_)] {
                if (state_ == State::Stopping && socket_ == socket)
                    endUnanswered(proto::Fault::Dropped, {});
            });
            return;
        }
    }

private:
    enum class State { Idle, Connecting, Open, Stopping, Closed };

    void connectSocket() {
        dropSocket();
        opened_ = false;
        messagesSinceOpen_ = 0;
        lastError_.clear();
        WebSocketWire::Handlers handlers;
        handlers.opened = [this] { onConnected(); };
        handlers.text = [this](const QByteArray& text) { onText(text); };
        handlers.closed = [this] {
            if (!socket_->errorString().isEmpty())
                lastError_ = socket_->errorString();
            onDisconnected();
        };
        socket_ = new WebSocketWire(options_.ssl, std::move(handlers), this);
        const QUrl url = proto::sessionUrl(setup_.kind, setup_.region, options_.hostOverride,
                                           setup_.language, setup_.targets);
        QString credential;
        bool subscriptionKey;
        {
            std::lock_guard lock(sink_->mutex);
            credential = sink_->credential;
            subscriptionKey = sink_->subscriptionKey;
        }
        socket_->open(proto::handshakeRequest(url, credential, subscriptionKey, connectionId_));
        QTimer::singleShot(options_.connectTimeoutMs, this, [this, socket = QPointer(socket_)] {
            if (socket && socket_ == socket && !opened_) {
                lastError_ = QStringLiteral("connection timed out");
                onDisconnected();
            }
        });
    }

    void closeSocket() {
        if (!socket_)
            return;
        WebSocketWire* socket = socket_;
        socket_ = nullptr;
        closeGracefully(socket, keeper_);
    }

    void dropSocket() {
        if (!socket_)
            return;
        WebSocketWire* socket = socket_;
        socket_ = nullptr;
        socket->abort();
        socket->deleteLater();
    }

    void onConnected() {
        opened_ = true;
        state_ = State::Open;
        beginTurn(true);
        if (!sessionStarted_) {
            sessionStarted_ = true;
            sink_->deliver([](Recognizer& r) { r.deliverSessionStarted(); });
        }
    }

    // A turn is one request on the connection: a new request id, the context
    // and the RIFF header, then the audio the service has not confirmed. The
    // configuration goes once a connection.
    void beginTurn(bool newConnection) {
        openTurn(newConnection);
        if (ending_ || feed_->closed.load(std::memory_order_acquire))
            stop(); // the audio ended (or the owner stopped) while this connection was opening
    }
    void openTurn(bool newConnection) {
        awaitingTurn_ = false;
        endDetected_ = false;
        requestId_ = proto::newId();
        requestIdBytes_ = requestId_.toLatin1();
        framer_.reset(requestId_);
        if (newConnection)
            socket_->sendText(proto::textMessage("speech.config", requestId_, "application/json",
                                                 proto::speechConfigBody(setup_.microphone)));
        socket_->sendText(proto::textMessage("speech.context", requestId_, "application/json",
                                             proto::speechContextBody(setup_.kind, setup_.language, setup_.targets)));
        socket_->sendBinary(proto::audioMessage(requestId_, proto::riffHeader(), true));
        takeAudio(); // first: what it lets go past the bound is not this turn's
        // Audio let go unconfirmed before this turn (past kMaxUnconfirmedBytes)
        // can no longer be confirmed: no answer to an earlier turn counts now.
        // It is lost, and the confirmed point moves past it, so that what this
        // turn confirms counts.
        if (unconfirmedStart_ > confirmedEnd_) {
            lostBytes_ += unconfirmedStart_ - confirmedEnd_;
            confirmedEnd_ = unconfirmedStart_;
        }
        // The service counts this turn's time from here: resend what it has
        // not confirmed.
        connectionBase_ = unconfirmedStart_;
        sentEnd_ = unconfirmedStart_;
        sendPending();
    }

    // The service ended the turn on its own: it hears nothing more of it, so
    // the next turn carries again what the service did not confirm. Each
    // piece of audio goes at most twice this way: what a turn carried a
    // second time and the service again ended unheard (confirming nothing of
    // it) is let go, not sent a third time, so that a service that ends every
    // turn at once does not get all the unconfirmed audio again at each one;
    // and a turn with nothing to carry waits for the next audio, so that the
    // turns go no faster than the audio comes. What is left unconfirmed gets
    // the stop's resend.
    void turnEndedByService() {
        takeAudio();
        const bool heardNothing = heardEnd_ <= connectionBase_;
        if (heardNothing && resentEnd_ > unconfirmedStart_)
            letGo(qMin(resentEnd_, unconfirmedStart_ + qint64(unconfirmed_.size())));
        resentEnd_ = sentEnd_;
        if (sentEnd_ > unconfirmedStart_ || hasUnsentMessage())
            beginTurn(false);
        else
            awaitingTurn_ = true;
    }

    void onWake() {
        feed_->acknowledgeWake();
        takeAudio();
        if (state_ == State::Open) {
            if (awaitingTurn_ && (hasUnsentMessage() || feed_->closed.load(std::memory_order_acquire)))
                beginTurn(false);
            else
                sendPending();
            if (feed_->closed.load(std::memory_order_acquire))
                stop(); // the owner closed the stream: the audio has ended
        }
    }

    // Moves what the ring holds into the unconfirmed audio.
    void takeAudio() {
        for (;;) {
            const std::size_t got = feed_->ring.read(scratch_.data(), std::size_t(scratch_.size()));
            if (got == 0)
                break;
            unconfirmed_.append(scratch_.constData(), qsizetype(got));
        }
        if (unconfirmed_.size() > kMaxUnconfirmedBytes)
            letGo(unconfirmedStart_ + unconfirmed_.size() - kMaxUnconfirmedBytes);
    }

    // Drops the unconfirmed audio before `end`: it cannot be sent again.
    // The turn that carried it may still confirm it.
    void letGo(qint64 end) {
        if (end <= unconfirmedStart_)
            return;
        unconfirmed_.remove(0, qsizetype(end - unconfirmedStart_));
        unconfirmedStart_ = end;
        if (sentEnd_ < unconfirmedStart_)
            sentEnd_ = unconfirmedStart_;
    }

    // Whether a whole message of audio (sendPending's unit) waits to be sent.
    bool hasUnsentMessage() const {
        const qint64 boundary = ((ringBase_ + sentEnd_) / kChunkBytes + 1) * kChunkBytes - ringBase_;
        return unconfirmedStart_ + unconfirmed_.size() >= boundary;
    }

    // Sends the audio not yet sent on this connection in messages of 100 ms,
    // cut where the public client cuts them: every 100 ms of the stream since
    // the start (a resend after a reconnect begins with the rest of one).
    // What does not fill a message waits for more audio, or for `flush` at
    // the end.
    void sendPending(bool flush = false) {
        if (!socket_ || state_ != State::Open)
            return;
        const qint64 end = unconfirmedStart_ + unconfirmed_.size();
        while (sentEnd_ < end) {
            const qint64 boundary = ((ringBase_ + sentEnd_) / kChunkBytes + 1) * kChunkBytes - ringBase_;
            if (boundary > end && !flush)
                break;
            const qsizetype size = qsizetype(qMin(boundary, end) - sentEnd_);
            frame_.resize(qsizetype(framer_.prefixSize()) + size);
            framer_.write(frame_.data(), unconfirmed_.constData() + (sentEnd_ - unconfirmedStart_), std::size_t(size));
            socket_->sendBinary(frame_);
            sentEnd_ += size;
        }
    }

    // The service heard this turn's audio up to `end` (a position in the
    // session's audio). The turn began at the confirmed point (openTurn), so
    // everything before `end` is heard, or was lost before the turn.
    void confirmUpTo(qint64 end) {
        if (end <= connectionBase_)
            return; // nothing of this turn
        heardEnd_ = qMax(heardEnd_, end);
        confirmedEnd_ = qMax(confirmedEnd_, end);
        if (end > unconfirmedStart_)
            letGo(end);
    }
    void confirm(qint64 endTicks) { confirmUpTo(qMin(connectionBase_ + proto::ticksToBytes(endTicks), sentEnd_)); }

    // The service confirmed the audio taken so far up to its end. Audio lost
    // earlier does not keep a session from ending whole (nothing can be done
    // for it, and a pause the service heard and had nothing to say about
    // looks the same), but the end of the audio must have been heard: a
    // session whose audio was all let go unconfirmed is not whole.
    bool allConfirmed() const { return heardEnd_ >= unconfirmedStart_ + unconfirmed_.size(); }
    // All the audio the service did not confirm: what is still held, what
    // was let go in this turn, and what was lost before it.
    qint64 unconfirmedBytes() const { return unconfirmedStart_ + unconfirmed_.size() - confirmedEnd_ + lostBytes_; }

    // The end of the audio went out and its connection ended (or the stop's
    // time passed) before the service answered it. What the socket took says
    // nothing of what the service heard (the kernel's buffers hold seconds of
    // audio): only its confirmations do. What it did not confirm goes once
    // more on a new connection; when that does not get it confirmed either,
    // the session fails, saying why, rather than end as if whole.
    //
    // Audio let go unconfirmed past kMaxUnconfirmedBytes cannot go again, but
    // does not keep the rest from being resent: the session is judged on the
    // audio still held. Whether the service heard what was let go cannot be
    // known (a long pause gets no results either), so it fails no session
    // whose held audio the service confirmed; the log says how much it was.
    void endUnanswered(proto::Fault fault, const QString& detail) {
        if (allConfirmed()) {
            if (lostBytes_ > 0)
                qInfo().noquote() << QStringLiteral("[speech] %1 s of audio went unconfirmed past the %2 s kept "
                                                    "for a resend")
                                         .arg(seconds(lostBytes_), 0, 'f', 1)
                                         .arg(kMaxUnconfirmedBytes / proto::kBytesPerSecond);
            closeSocket();
            finish();
            return;
        }
        const bool resendable = fault == proto::Fault::Limit || fault == proto::Fault::Dropped ||
                                fault == proto::Fault::None;
        if (resendable && endReconnects_ == 0) {
            ++endReconnects_;
            closeSocket();
            reconnect();
            return;
        }
        if (resendable) {
            cancel(proto::Fault::Dropped, QStringLiteral("the service did not confirm %1 s of audio")
                                              .arg(seconds(unconfirmedBytes()), 0, 'f', 1));
            return;
        }
        cancel(fault, detail);
    }
    static double seconds(qint64 bytes) { return double(bytes) / double(proto::kBytesPerSecond); }

    void onText(const QByteArray& text) {
        // Read in place: a result's headers cost no copy on its way to the
        // handler.
        proto::TextHead head;
        if (!proto::peekText(text, &head))
            return;
        // Only the current turn's answers count: one left over from an
        // earlier request is not this session's speech.
        if (head.requestId.compare(requestIdBytes_, Qt::CaseInsensitive) != 0)
            return;
        ++messagesSinceOpen_;
        dropsInRow_ = 0;
        // The paths we act on are short; a longer one is none of them.
        char lower[32];
        if (head.path.size() > qsizetype(sizeof lower))
            return;
        for (qsizetype i = 0; i < head.path.size(); ++i)
            lower[i] = head.path[i] >= 'A' && head.path[i] <= 'Z' ? char(head.path[i] | 0x20) : head.path[i];
        const QByteArray path = QByteArray::fromRawData(lower, head.path.size());
        if (proto::isResultPath(path)) {
            proto::Result result;
            if (!proto::parseResult(path, QByteArray::fromRawData(head.body.data(), head.body.size()), &result)) {
                if (!result.protocolError.isEmpty())
                    cancel(proto::Fault::ServiceError, QStringLiteral("protocol error: ") + result.protocolError);
                return;
            }
            const bool final = result.final;
            if (final)
                confirm(result.offsetTicks + result.durationTicks);
            if (result.status == proto::Result::Status::Error) {
                cancel(result.fault, result.failure);
                return;
            }
            if (result.status != proto::Result::Status::Success)
                return; // silence or the end of a dictation: nothing to show
            const bool translation = setup_.kind == proto::SessionKind::Translation;
            RecognitionEventArgs args;
            args.result = RecognitionResult{result.text, result.translations,
                                            final ? (translation ? ResultReason::TranslatedSpeech
                                                                 : ResultReason::RecognizedSpeech)
                                                  : (translation ? ResultReason::TranslatingSpeech
                                                                 : ResultReason::RecognizingSpeech)};
            args.description = QString::fromLatin1(path) + QLatin1Char(' ') + result.text;
            if (final)
                sink_->deliver([&args](Recognizer& r) { r.deliverRecognized(args); });
            else
                sink_->deliver([&args](Recognizer& r) { r.deliverRecognizing(args); });
        } else if (path == "speech.enddetected") {
            // Where the service found the end of the speech: it heard the
            // turn's audio up to there (at the end of the audio, all of it).
            proto::Result end;
            if (!proto::parseResult(path, QByteArray::fromRawData(head.body.data(), head.body.size()), &end)) {
                if (!end.protocolError.isEmpty())
                    cancel(proto::Fault::ServiceError, QStringLiteral("protocol error: ") + end.protocolError);
                return;
            }
            confirm(end.offsetTicks);
            endDetected_ = true;
        } else if (path == "turn.end") {
            if (state_ == State::Stopping) {
                // The turn that carried the end of the audio is over: the
                // answer to the end, in which the service heard all the turn
                // carried, unless the service said where it stopped hearing.
                // A turn it ended on its own just as the end went out carries
                // the same request id, but its speech.endDetected (and its
                // results) confirm only what it heard before; what is left
                // goes once more.
                if (!endDetected_)
                    confirmUpTo(sentEnd_);
                endUnanswered(proto::Fault::None, {});
            } else if (state_ == State::Open) {
                turnEndedByService();
            }
        }
    }

    void onDisconnected() {
        const int code = socket_ ? socket_->closeCode() : 1006;
        const QString reason = socket_ ? socket_->closeReason() : QString();
        if (state_ == State::Closed || state_ == State::Idle) {
            dropSocket();
            finish();
            return;
        }
        proto::Fault fault;
        QString detail = reason;
        if (!opened_) {
            fault = proto::classifyHandshakeError(lastError_);
            detail = lastError_;
            // Once the session has reached the service, a reconnect that
            // fails is a lost connection.
            if (fault == proto::Fault::Unreachable && sessionStarted_)
                fault = proto::Fault::Dropped;
        } else if (socket_ && code == 1000 && reason.isEmpty() && !lastError_.isEmpty()) {
            fault = proto::Fault::Dropped;
        } else {
            // A close code the service may not send (1006 in a close frame
            // among them) or a frame that breaks the protocol fails the
            // connection with 1002: a service error, not a drop to hide
            // behind a reconnect. What was wrong is the detail.
            fault = proto::classifyClose(code, reason);
            if (detail.isEmpty())
                detail = lastError_;
        }
        dropSocket();
        // A close at the service's limits is only routine when the connection
        // did some work; one that gets nothing done counts as a drop.
        if (fault == proto::Fault::Limit && messagesSinceOpen_ == 0)
            fault = proto::Fault::Dropped;
        if (ending_) {
            endUnanswered(fault, fault == proto::Fault::Dropped ? lastError_ : detail);
            return;
        }
        if (fault == proto::Fault::Limit) {
            reconnect();
        } else if (fault == proto::Fault::Dropped && dropsInRow_ == 0) {
            ++dropsInRow_;
            state_ = State::Connecting;
            QTimer::singleShot(options_.reconnectDelayMs, this, [this] {
                if (state_ == State::Connecting && !socket_)
                    connectSocket();
            });
        } else {
            cancel(fault, fault == proto::Fault::Dropped ? lastError_ : detail);
        }
    }

    void reconnect() {
        takeAudio();
        state_ = State::Connecting;
        connectSocket();
    }

    void cancel(proto::Fault fault, const QString& detail) {
        closeSocket();
        state_ = State::Closed;
        const RecognitionEventArgs args = canceledArgs(fault, detail);
        sink_->deliver([&args](Recognizer& r) { r.deliverCanceled(args); });
        sink_->deliver([](Recognizer& r) { r.deliverSessionStopped(); });
    }

    void finish() {
        const bool wasRunning = state_ != State::Closed && state_ != State::Idle;
        state_ = State::Closed;
        if (wasRunning) // stopped while still connecting too: the owner waits for the end
            sink_->deliver([](Recognizer& r) { r.deliverSessionStopped(); });
    }

    // A copy: the connection may outlive the backend by a moment.
    const NetworkSpeechOptions options_;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<Feed> feed_;
    Setup setup_;
    QObject* keeper_; // holds sockets still closing
    QString connectionId_;
    QByteArray requestIdBytes_;
    QSocketNotifier* notifier_ = nullptr;
    WebSocketWire* socket_ = nullptr;
    State state_ = State::Idle;
    bool opened_ = false;
    bool sessionStarted_ = false;
    int messagesSinceOpen_ = 0;
    int dropsInRow_ = 0;
    bool ending_ = false;    // the end of the audio was sent: a new connection ends at once too
    int endReconnects_ = 0;  // connections opened after the end of the audio went out
    QString lastError_;
    QString requestId_;
    proto::AudioFramer framer_;
    QByteArray scratch_;
    QByteArray frame_;
    QByteArray unconfirmed_;      // audio the service has not confirmed yet
    qint64 unconfirmedStart_ = 0; // its position in the session's audio
    qint64 confirmedEnd_ = 0;     // the service heard the session's audio up to here, or it was lost
    qint64 heardEnd_ = 0;         // the furthest the service's confirmations reached
    qint64 lostBytes_ = 0;        // let go unconfirmed, before the turn that could confirm it ended
    qint64 resentEnd_ = 0;        // how far a turn after one the service ended carried audio again
    bool awaitingTurn_ = false;   // the service ended the turn; the next begins with the next audio
    bool endDetected_ = false;    // the service said where this turn's speech ended
    qint64 connectionBase_ = 0;   // where this connection's audio starts
    qint64 sentEnd_ = 0;          // how far this connection has been sent
    qint64 ringBase_ = 0;         // where the session's audio starts in the feed
};

class NetworkRecognizerEngine : public RecognizerEngine {
public:
    NetworkRecognizerEngine(std::shared_ptr<NetworkSpeechBackend::Shared> shared, Recognizer& owner)
        : shared_(std::move(shared)), sink_(std::make_shared<Sink>()), feed_(std::make_shared<Feed>()),
          audio_(owner.audioConfig()) {
        const auto config = owner.config();
        sink_->owner = &owner;
        sink_->credential = owner.authorizationToken();
        sink_->subscriptionKey = config->usesSubscriptionKey();
        RecognizerConnection::Setup setup;
        setup.kind = owner.kind() == Recognizer::Kind::Translation ? proto::SessionKind::Translation
                                                                   : proto::SessionKind::Recognition;
        setup.region = config->region();
        setup.language = config->speechRecognitionLanguage();
        if (owner.kind() == Recognizer::Kind::Translation)
            setup.targets = static_cast<TranslationRecognizer&>(owner).targetLanguages();
        setup.microphone = audio_->source() == AudioConfig::Source::DefaultMicrophone;
        connection_ = new RecognizerConnection(shared_->options, sink_, feed_, setup, shared_->context);
        connection_->moveToThread(&shared_->thread);
        if (auto stream = audio_->stream())
            stream->setListener([feed = feed_](const char* data, qsizetype size) { feed->push(data, std::size_t(size)); });
    }
    ~NetworkRecognizerEngine() override {
        if (auto stream = audio_->stream())
            stream->setListener(nullptr);
        closeMicrophone();
        {
            std::lock_guard lock(sink_->mutex);
            sink_->owner = nullptr;
        }
        RecognizerConnection* connection = connection_;
        shared_->post([connection] { delete connection; });
    }

    void start() override {
        if (audio_->source() == AudioConfig::Source::DefaultMicrophone && !openMicrophone()) {
            const RecognitionEventArgs args = canceledArgs(proto::Fault::ServiceError, QStringLiteral("无法打开麦克风"));
            shared_->post([sink = sink_, args] { sink->deliver([&args](Recognizer& r) { r.deliverCanceled(args); }); });
            return;
        }
        RecognizerConnection* connection = connection_;
        QMetaObject::invokeMethod(connection, [connection] { connection->start(); }, Qt::QueuedConnection);
    }
    void stop() override {
        closeMicrophone();
        RecognizerConnection* connection = connection_;
        QMetaObject::invokeMethod(connection, [connection] { connection->stop(); }, Qt::QueuedConnection);
    }
    void authorizationTokenChanged(const QString& token) override {
        // Used from the next connection on; an open one stays authorised.
        std::lock_guard lock(sink_->mutex);
        sink_->credential = token;
        sink_->subscriptionKey = false;
    }

private:
    bool openMicrophone() {
        std::lock_guard lock(micMutex_);
        if (microphone_)
            return true;
        if (!shared_->options.microphone)
            return false;
        audio::AudioStatus status = audio::kAudioNoError;
        microphone_ = shared_->options.microphone->newInput(audio::AudioStreamFormat{16000, 1},
                                    [feed = feed_](const char* data, std::size_t size) {
                                        if (size)
                                            feed->push(data, size);
                                    },
                                    &status);
        if (!microphone_ || microphone_->start() != audio::kAudioNoError) {
            microphone_.reset();
            return false;
        }
        return true;
    }
    void closeMicrophone() {
        std::lock_guard lock(micMutex_);
        if (microphone_) {
            microphone_->stop();
            microphone_.reset();
        }
    }

    std::shared_ptr<NetworkSpeechBackend::Shared> shared_;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<Feed> feed_;
    std::shared_ptr<AudioConfig> audio_;
    RecognizerConnection* connection_ = nullptr;
    std::mutex micMutex_;
    std::unique_ptr<audio::AudioInputQueue> microphone_;
};

// One synthesis under way, shared by the caller waiting in speak() and the
// connection filling it in.
struct SynthesisJob {
    std::mutex mutex;
    std::condition_variable done;
    QString requestId;
    QByteArray ssml;
    QByteArray audio;
    bool finished = false;
    QString error;

    void complete(const QString& failure = {}) {
        {
            std::lock_guard lock(mutex);
            if (finished)
                return;
            finished = true;
            error = failure;
        }
        done.notify_all();
    }
};

// The synthesiser's connection, kept open between sentences; on the network
// thread.
class SynthesisConnection : public QObject {
public:
    SynthesisConnection(NetworkSpeechOptions options, QString region, QString credential, bool subscriptionKey,
                        int outputFormat, QObject* keeper)
        : options_(std::move(options)), region_(std::move(region)), credential_(std::move(credential)),
          subscriptionKey_(subscriptionKey), outputFormat_(outputFormat), keeper_(keeper) {}
    ~SynthesisConnection() override {
        if (job_)
            job_->complete(QStringLiteral("stopped"));
        if (socket_) {
            WebSocketWire* socket = socket_;
            socket_ = nullptr;
            closeGracefully(socket, keeper_);
        }
    }

    void run(std::shared_ptr<SynthesisJob> job) {
        if (job_)
            job_->complete(QStringLiteral("replaced"));
        job_ = std::move(job);
        if (socket_ && open_) {
            sendJob();
            return;
        }
        if (!socket_)
            connectSocket();
    }
    void cancel() {
        if (job_) {
            job_->complete(QStringLiteral("stopped"));
            job_.reset();
            dropSocket(); // the service would go on sending the cut sentence
        }
    }

private:
    void connectSocket() {
        open_ = false;
        lastError_.clear();
        WebSocketWire::Handlers handlers;
        handlers.opened = [this] {
            open_ = true;
            configSent_ = false;
            if (job_)
                sendJob();
        };
        handlers.closed = [this] {
            lastError_ = socket_->errorString();
            const proto::Fault fault = open_ ? proto::classifyClose(socket_->closeCode(), socket_->closeReason())
                                             : proto::classifyHandshakeError(lastError_);
            const QString reason = socket_->closeReason();
            const QString detail = open_ && !reason.isEmpty() ? reason : lastError_;
            dropSocket();
            if (job_) {
                job_->complete(proto::faultText(fault == proto::Fault::Limit ? proto::Fault::Dropped : fault, detail));
                job_.reset();
            }
        };
        handlers.text = [this](const QByteArray& text) {
            proto::Message message;
            if (!job_ || !proto::parseText(text, &message))
                return;
            if (message.headers.value("x-requestid") != job_->requestId.toLatin1())
                return;
            if (message.path == "turn.end") {
                job_->complete();
                job_.reset();
            }
        };
        handlers.binary = [this](const QByteArray& frame) {
            proto::Message message;
            if (!job_ || !proto::parseBinary(frame, &message) || message.path != "audio")
                return;
            if (message.headers.value("x-requestid") != job_->requestId.toLatin1())
                return;
            bool tooLong;
            {
                std::lock_guard lock(job_->mutex);
                job_->audio.append(message.body);
                tooLong = job_->audio.size() > options_.maxSynthesisAudioBytes;
                if (tooLong)
                    job_->audio = QByteArray();
            }
            if (tooLong) {
                // A sentence never needs this much: the service misbehaves,
                // and what it sends would only grow.
                job_->complete(QStringLiteral("合成的语音超出长度上限，已停止"));
                job_.reset();
                dropSocket();
            }
        };
        socket_ = new WebSocketWire(options_.ssl, std::move(handlers), this);
        const QUrl url =
            proto::sessionUrl(proto::SessionKind::Synthesis, region_, options_.hostOverride, {}, {});
        socket_->open(proto::handshakeRequest(url, credential_, subscriptionKey_, proto::newId()));
    }
    void sendJob() {
        if (!configSent_) {
            socket_->sendText(
                proto::textMessage("speech.config", job_->requestId, "application/json", proto::synthesisConfigBody()));
            configSent_ = true;
        }
        socket_->sendText(proto::textMessage("synthesis.context", job_->requestId, "application/json",
                                             proto::synthesisContextBody(outputFormat_)));
        socket_->sendText(proto::textMessage("ssml", job_->requestId, "application/ssml+xml", job_->ssml));
    }
    void dropSocket() {
        if (!socket_)
            return;
        WebSocketWire* socket = socket_;
        socket_ = nullptr;
        open_ = false;
        socket->abort();
        socket->deleteLater();
    }

    const NetworkSpeechOptions options_;
    QString region_, credential_;
    bool subscriptionKey_;
    int outputFormat_;
    QObject* keeper_;
    WebSocketWire* socket_ = nullptr;
    bool open_ = false;
    bool configSent_ = false;
    QString lastError_;
    std::shared_ptr<SynthesisJob> job_;
};

class NetworkSynthesizerEngine : public SynthesizerEngine {
public:
    NetworkSynthesizerEngine(std::shared_ptr<NetworkSpeechBackend::Shared> shared, const SpeechConfig& config,
                             const AudioConfig& audio)
        : shared_(std::move(shared)), voice_(config.speechSynthesisVoiceName()),
          language_(config.speechSynthesisLanguage()), device_(audio.deviceName()) {
        connection_ = new SynthesisConnection(shared_->options, config.region(), config.authorizationToken(),
                                              config.usesSubscriptionKey(),
                                              int(config.speechSynthesisOutputFormat()), shared_->context);
        connection_->moveToThread(&shared_->thread);
    }
    ~NetworkSynthesizerEngine() override {
        stopSpeaking();
        SynthesisConnection* connection = connection_;
        shared_->post([connection] { delete connection; });
    }

    // Sentences are spoken in the order their speak() calls came; a stop
    // cuts the one playing and drops those waiting.
    SynthesisResult speak(const QString& text) override {
        std::unique_lock lock(mutex_);
        const quint64 ticket = nextTicket_++;
        const quint64 generation = generation_;
        turn_.wait(lock, [&] { return serving_ == ticket || generation_ != generation; });
        if (generation_ != generation)
            return stopped();
        lock.unlock();

        SynthesisResult result = synthesise(text, generation);
        lock.lock();
        if (serving_ == ticket)
            ++serving_;
        lock.unlock();
        turn_.notify_all();
        return result;
    }

    void stopSpeaking() override {
        std::shared_ptr<SynthesisJob> job;
        {
            std::lock_guard lock(mutex_);
            ++generation_;
            serving_ = nextTicket_;
            job = current_;
        }
        turn_.notify_all();
        if (job) {
            SynthesisConnection* connection = connection_;
            QMetaObject::invokeMethod(connection, [connection] { connection->cancel(); }, Qt::QueuedConnection);
        }
    }

private:
    static SynthesisResult stopped() {
        SynthesisResult result;
        result.reason = ResultReason::Canceled;
        result.errorDetails = QStringLiteral("stopped");
        return result;
    }

    SynthesisResult synthesise(const QString& text, quint64 generation) {
        auto job = std::make_shared<SynthesisJob>();
        job->requestId = proto::newId();
        job->ssml = text.trimmed().startsWith(QLatin1String("<speak")) ? text.toUtf8()
                                                                       : proto::ssmlForText(text, voice_, language_);
        {
            std::lock_guard lock(mutex_);
            current_ = job;
        }
        SynthesisConnection* connection = connection_;
        QMetaObject::invokeMethod(connection, [connection, job] { connection->run(job); }, Qt::QueuedConnection);
        {
            std::unique_lock lock(job->mutex);
            if (!job->done.wait_for(lock, std::chrono::milliseconds(shared_->options.synthesisTimeoutMs),
                                    [&] { return job->finished; })) {
                lock.unlock();
                job->complete(QStringLiteral("语音合成超时"));
                QMetaObject::invokeMethod(connection, [connection] { connection->cancel(); }, Qt::QueuedConnection);
            }
        }
        {
            std::lock_guard lock(mutex_);
            current_.reset();
        }
        SynthesisResult result;
        {
            std::lock_guard lock(job->mutex);
            result.audioData = job->audio;
            if (!job->error.isEmpty()) {
                result.reason = ResultReason::Canceled;
                result.errorDetails = job->error;
            }
        }
        result.audioDuration = double(result.audioData.size()) / double(proto::kBytesPerSecond);
        if (result.reason == ResultReason::Canceled || result.audioData.isEmpty())
            return result;
        play(result.audioData, generation);
        if (isStopped(generation)) {
            result.reason = ResultReason::Canceled;
            result.errorDetails = QStringLiteral("stopped");
        }
        return result;
    }

    bool isStopped(quint64 generation) {
        std::lock_guard lock(mutex_);
        return generation_ != generation;
    }

    void play(const QByteArray& pcm, quint64 generation) {
        if (!shared_->options.player)
            return;
        auto player = shared_->options.player->openPcm(pcm, audio::AudioStreamFormat{16000, 1},
                                   device_.isEmpty() ? std::nullopt : std::optional<QString>(device_));
        if (!player || !player->play())
            return;
        std::unique_lock lock(mutex_);
        while (generation_ == generation && player->isPlaying())
            turn_.wait_for(lock, std::chrono::milliseconds(10));
        lock.unlock();
        player->stop();
    }

    std::shared_ptr<NetworkSpeechBackend::Shared> shared_;
    QString voice_, language_, device_;
    SynthesisConnection* connection_ = nullptr;
    std::mutex mutex_;
    std::condition_variable turn_;
    quint64 nextTicket_ = 0, serving_ = 0, generation_ = 0;
    std::shared_ptr<SynthesisJob> current_;
};

} // namespace

NetworkSpeechBackend::NetworkSpeechBackend(NetworkSpeechOptions options)
    : shared_(std::make_shared<Shared>(std::move(options))) {}

NetworkSpeechBackend::~NetworkSpeechBackend() = default;

const NetworkSpeechOptions& NetworkSpeechBackend::options() const { return shared_->options; }

bool NetworkSpeechBackend::acceptConfiguration(Component, const QString& region, QString* error) {
    if (region.isEmpty() && shared_->options.hostOverride.isEmpty()) {
        if (error)
            *error = QStringLiteral("no speech service region");
        return false;
    }
    return true;
}

std::unique_ptr<RecognizerEngine> NetworkSpeechBackend::createRecognizerEngine(Recognizer& owner, QString* error) {
    if (!owner.config() || !owner.audioConfig()) {
        if (error)
            *error = QStringLiteral("a recognizer needs a configuration and an audio input");
        return nullptr;
    }
    if (owner.audioConfig()->source() == AudioConfig::Source::DefaultSpeaker) {
        if (error)
            *error = QStringLiteral("a recognizer cannot listen to a speaker");
        return nullptr;
    }
    return std::make_unique<NetworkRecognizerEngine>(shared_, owner);
}

std::unique_ptr<SynthesizerEngine> NetworkSpeechBackend::createSynthesizerEngine(const SpeechConfig& config,
                                                                                 const AudioConfig& audio,
                                                                                 QString* error) {
    if (audio.source() != AudioConfig::Source::DefaultSpeaker) {
        if (error)
            *error = QStringLiteral("a synthesizer speaks to a speaker");
        return nullptr;
    }
    return std::make_unique<NetworkSynthesizerEngine>(shared_, config, audio);
}

} // namespace speech
