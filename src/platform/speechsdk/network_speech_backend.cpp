#include "platform/speechsdk/network_speech_backend.h"

#include "platform/audio/audio_input_queue.h"
#include "platform/audio/audio_player.h"
#include "platform/speechsdk/audio_account.h"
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

// One recogniser's connection; lives on the network thread. It carries the
// audio and reads the service's answers into the account of the audio
// (audio_account.h), which holds every rule of what the service heard; the
// session ends as the account says.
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
        ++session_;
        account_.reset();
        awaitingTurn_ = false;
        ringBase_ = qint64(feed_->ring.taken());
        sessionStarted_ = false;
        ending_ = false;
        pendingLoss_ = 0;
        lossQuiet_ = false;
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
            if (account_.whole()) {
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
            QTimer::singleShot(options_.stopTimeoutMs, this, [this, socket = QPointer(socket_), turn = turn_] {
                if (state_ == State::Stopping && socket_ == socket && turn_ == turn) {
                    closeSocket();
                    judgeTheEnd(proto::Fault::Dropped, QStringLiteral("no answer to the end of the audio"));
                }
            });
            return;
        }
    }

private:
    enum class State { Idle, Connecting, Open, Stopping, Closed };

    void connectSocket() {
        dropSocket();
        opened_ = false;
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
        ++turn_;
        requestId_ = proto::newId();
        requestIdBytes_ = requestId_.toLatin1();
        framer_.reset(requestId_);
        if (newConnection)
            socket_->sendText(proto::textMessage("speech.config", requestId_, "application/json",
                                                 proto::speechConfigBody(setup_.microphone)));
        socket_->sendText(proto::textMessage("speech.context", requestId_, "application/json",
                                             proto::speechContextBody(setup_.kind, setup_.language, setup_.targets)));
        socket_->sendBinary(proto::audioMessage(requestId_, proto::riffHeader(), true));
        // The service counts this turn's time from the first byte it has not
        // confirmed: that is where the turn starts, carrying it again. The
        // turn opens before the audio that came meanwhile is taken, so that
        // the held bound never lets go what this turn is about to send.
        account_.beginTurn();
        takeAudio();
        tellLoss();
        sendPending();
    }

    // The service ended the turn on its own: it hears nothing more of it, so
    // the next turn carries again what it did not confirm (within the upload
    // budget), at once when there is such audio or a whole message of new
    // audio, else with the next audio, so that the turns go no faster than
    // the audio comes.
    void turnEndedByService() {
        takeAudio();
        account_.endTurn();
        tellLoss();
        if (account_.canResendSent() || hasUnsentMessage())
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

    // Moves what the ring holds into the account.
    void takeAudio() {
        for (;;) {
            const std::size_t got = feed_->ring.read(scratch_.data(), std::size_t(scratch_.size()));
            if (got == 0)
                break;
            account_.take(scratch_.constData(), qint64(got));
        }
    }

    // Where the message after `at` starts: every 100 ms of the stream since
    // the start, where the public client cuts them.
    qint64 messageBoundaryAfter(qint64 at) const {
        return ((ringBase_ + at) / kChunkBytes + 1) * kChunkBytes - ringBase_;
    }

    // Whether a whole message of audio (sendPending's unit) waits to be sent
    // on the open turn, or, between turns, was never sent.
    bool hasUnsentMessage() const {
        const qint64 from = account_.turnOpen() ? account_.turnSent() : qMax(account_.maxSent(), account_.heldStart());
        return account_.taken() >= messageBoundaryAfter(from);
    }

    // Sends the audio not yet sent on this turn in messages of 100 ms, cut
    // where the public client cuts them (a resend begins with the rest of
    // one). What does not fill a message waits for more audio, or for
    // `flush` at the end.
    void sendPending(bool flush = false) {
        if (!socket_ || state_ != State::Open || !account_.turnOpen())
            return;
        const qint64 end = account_.taken();
        while (account_.turnSent() < end) {
            const qint64 at = account_.turnSent();
            const qint64 boundary = messageBoundaryAfter(at);
            if (boundary > end && !flush)
                break;
            const qsizetype size = qsizetype(qMin(boundary, end) - at);
            frame_.resize(qsizetype(framer_.prefixSize()) + size);
            framer_.write(frame_.data(), account_.unsent().data(), std::size_t(size));
            socket_->sendBinary(frame_);
            account_.sent(at + size);
        }
    }

    // A time the service gave for this turn: what it does to the account.
    AudioAccount::Effect confirm(qint64 ticks, const char* what) {
        const AudioAccount::Effect effect = account_.confirm(ticks);
        switch (effect) {
        case AudioAccount::Effect::Confirmed:
        case AudioAccount::Effect::Nothing: break;
        case AudioAccount::Effect::Refused:
            qInfo().noquote() << QStringLiteral("[speech] refused a %1 at %2 ticks: the turn sent %3 s")
                                     .arg(QLatin1String(what))
                                     .arg(ticks)
                                     .arg(AudioAccount::seconds(account_.turnSent() - account_.turnBase()), 0, 'f', 3);
            break;
        }
        return effect;
    }

    // The turn that carried the end of the audio is over: the service ended
    // it (None), its connection went, or the stop's wait passed. The session
    // ends whole when the service confirmed every byte; else what it did not
    // confirm goes once more, on this connection when it still serves, on a
    // new one when not, as far as the upload budget and the reconnects in a
    // row allow; else the session is cancelled, saying how much audio the
    // service did not confirm.
    void judgeTheEnd(proto::Fault fault, const QString& detail) {
        takeAudio();
        account_.endTurn();
        tellLoss();
        if (account_.whole()) {
            closeSocket();
            finish();
            return;
        }
        const bool resendable = fault == proto::Fault::Limit || fault == proto::Fault::Dropped ||
                                fault == proto::Fault::None;
        if (!resendable) {
            cancel(fault, detail);
            return;
        }
        if (!account_.canResend()) {
            cancelUnheard();
            return;
        }
        if (fault == proto::Fault::None && socket_ && state_ == State::Stopping) {
            state_ = State::Open;
            beginTurn(false); // carries the rest, then the end again
            return;
        }
        closeSocket();
        reconnectAfterClose(detail);
    }

    void cancelUnheard() {
        cancel(proto::Fault::Dropped, QStringLiteral("the service did not confirm %1 s of audio")
                                          .arg(AudioAccount::seconds(account_.unconfirmed()), 0, 'f', 1));
    }

    void onText(const QByteArray& text) {
        // Read in place: a result's headers cost no copy on its way to the
        // handler.
        proto::TextHead head;
        if (!proto::peekText(text, &head))
            return;
        // Only the current turn's answers count: one left over from an
        // earlier request is not this session's speech.
        if (head.requestId.compare(requestIdBytes_, Qt::CaseInsensitive) != 0 || !account_.turnOpen())
            return;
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
                // A result that cannot be placed in the audio is not shown:
                // it confirms nothing, so its audio goes again, and what was
                // heard before it stands.
                if (!result.protocolError.isEmpty())
                    qInfo().noquote() << QStringLiteral("[speech] refused a result: ") + result.protocolError;
                return;
            }
            const bool final = result.final;
            // A final whose time is past what the turn sent is not shown
            // either: its audio goes again.
            if (final && confirm(result.offsetTicks + result.durationTicks, "result") == AudioAccount::Effect::Refused)
                return;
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
            // turn up to there. One that cannot be read confirms nothing.
            proto::Result end;
            if (!proto::parseResult(path, QByteArray::fromRawData(head.body.data(), head.body.size()), &end)) {
                qInfo().noquote() << QStringLiteral("[speech] refused an end of speech: ") +
                                         (end.protocolError.isEmpty() ? QStringLiteral("not JSON") : end.protocolError);
                return;
            }
            confirm(end.offsetTicks, "end of speech");
        } else if (path == "turn.end") {
            if (state_ == State::Stopping)
                judgeTheEnd(proto::Fault::None, {});
            else if (state_ == State::Open)
                turnEndedByService();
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
        if (fault == proto::Fault::Dropped)
            detail = lastError_;
        if (ending_) {
            judgeTheEnd(fault, detail);
            return;
        }
        takeAudio();
        account_.endTurn();
        tellLoss();
        if (fault == proto::Fault::Limit || fault == proto::Fault::Dropped)
            reconnectAfterClose(detail);
        else
            cancel(fault, detail);
    }

    // The service closed the connection at its limits, or it went: a new one
    // carries on after the pause the account gives, or the session is
    // cancelled when the account says the reconnects in a row are spent.
    void reconnectAfterClose(const QString& detail) {
        takeAudio();
        const int times = account_.reconnect();
        if (times == 0) {
            QString said = QStringLiteral("%1 connections in a row ended before the service confirmed any audio; "
                                          "it did not confirm %2 s of audio")
                               .arg(account_.reconnectsInRow() + 1)
                               .arg(AudioAccount::seconds(account_.unconfirmed()), 0, 'f', 1);
            if (!detail.isEmpty())
                said = detail + QStringLiteral("; ") + said;
            cancel(proto::Fault::Dropped, said);
            return;
        }
        state_ = State::Connecting;
        const int delay = int(qMin<qint64>(qint64(options_.reconnectDelayMs) * times,
                                           qMax<qint64>(options_.reconnectDelayMs, kMaxReconnectDelayMs)));
        QTimer::singleShot(delay, this, [this, session = session_] {
            if (session == session_ && state_ == State::Connecting && !socket_)
                connectSocket();
        });
    }

    // Audio let go before the service confirmed it is told to the owner as
    // it goes, at most once a second (a service that ends every turn at once
    // would otherwise have it told at every turn). Once the owner has stopped,
    // nothing goes on to be told about: what the end lets go is in the
    // session's verdict, which counts every byte never confirmed.
    void tellLoss() {
        pendingLoss_ += account_.takeUntold();
        if (pendingLoss_ > 0 && !lossQuiet_ && !ending_)
            deliverLoss(true);
    }
    void deliverLoss(bool quietAfter) {
        RecognitionEventArgs args;
        args.unheardSeconds = AudioAccount::seconds(pendingLoss_);
        args.audioSeconds = AudioAccount::seconds(account_.taken());
        args.description = QStringLiteral("%1 s of audio went before the service confirmed it")
                               .arg(args.unheardSeconds, 0, 'f', 1);
        qInfo().noquote() << QStringLiteral("[speech] ") + args.description;
        pendingLoss_ = 0;
        sink_->deliver([&args](Recognizer& r) { r.deliverAudioLost(args); });
        if (!quietAfter)
            return;
        lossQuiet_ = true;
        QTimer::singleShot(kLossQuietMs, this, [this, session = session_] {
            if (session != session_)
                return;
            lossQuiet_ = false;
            if (state_ != State::Closed && state_ != State::Idle)
                tellLoss();
        });
    }
    void flushLoss() {
        pendingLoss_ += account_.takeUntold();
        if (pendingLoss_ > 0 && !ending_)
            deliverLoss(false);
        pendingLoss_ = 0;
    }

    void cancel(proto::Fault fault, const QString& detail) {
        flushLoss();
        closeSocket();
        state_ = State::Closed;
        RecognitionEventArgs args = canceledArgs(fault, detail);
        args.unheardSeconds = AudioAccount::seconds(account_.unconfirmed());
        args.audioSeconds = AudioAccount::seconds(account_.taken());
        sink_->deliver([&args](Recognizer& r) { r.deliverCanceled(args); });
        sink_->deliver([](Recognizer& r) { r.deliverSessionStopped(); });
    }

    void finish() {
        const bool wasRunning = state_ != State::Closed && state_ != State::Idle;
        if (wasRunning)
            flushLoss();
        state_ = State::Closed;
        if (wasRunning) // stopped while still connecting too: the owner waits for the end
            sink_->deliver([](Recognizer& r) { r.deliverSessionStopped(); });
    }

    static constexpr qint64 kMaxReconnectDelayMs = 5000;
    static constexpr int kLossQuietMs = 1000;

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
    bool ending_ = false;       // the end of the audio was sent: a new connection ends at once too
    quint64 session_ = 0;       // counts starts: a timer of an earlier session does nothing
    quint64 turn_ = 0;          // counts turns: the stop's wait is for its own turn
    qint64 pendingLoss_ = 0;    // lost, to be told when the quiet second is over
    bool lossQuiet_ = false;
    QString lastError_;
    QString requestId_;
    proto::AudioFramer framer_;
    QByteArray scratch_;
    QByteArray frame_;
    AudioAccount account_{kMaxUnconfirmedBytes};
    bool awaitingTurn_ = false; // the service ended the turn; the next begins with the next audio
    qint64 ringBase_ = 0;       // where the session's audio starts in the feed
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
