#include "platform/speechsdk/network_speech_backend.h"

#include "platform/audio/audio_input_queue.h"
#include "platform/audio/audio_player.h"
#include "platform/speechsdk/audio_account.h"
#include "platform/speechsdk/audio_ring.h"
#include "platform/speechsdk/network_speech_shared.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_protocol.h"
#include "platform/speechsdk/web_socket_wire.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace speech {

namespace proto = protocol;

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

CancellationCause causeOf(proto::Fault fault) {
    switch (fault) {
    case proto::Fault::Dropped: return CancellationCause::ConnectionCut;
    case proto::Fault::NotAnswering: return CancellationCause::NotAnswering;
    case proto::Fault::NotRecognised: return CancellationCause::NotRecognised;
    default: return CancellationCause::Error;
    }
}

// Seconds as the log says them: one decimal, and never "0.0" for an amount
// that is not nothing.
QString secondsSaid(qint64 bytes) {
    if (bytes <= 0)
        return QStringLiteral("0");
    return QString::number(qMax<qint64>(1, qRound64(double(bytes) * 10 / proto::kBytesPerSecond)) / 10.0, 'f', 1);
}

// A position in the session's audio: "mm:ss", or "h:mm:ss" past an hour.
QString positionSaid(qint64 bytes) {
    const qint64 seconds = bytes / proto::kBytesPerSecond;
    const QString minutesSeconds =
        QStringLiteral("%1:%2").arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return seconds >= 3600 ? QStringLiteral("%1:").arg(seconds / 3600) + minutesSeconds : minutesSeconds;
}

RecognitionEventArgs canceledArgs(proto::Fault fault, const QString& detail) {
    RecognitionEventArgs args;
    const QString text = proto::faultText(fault, detail);
    args.errorDetails = text;
    args.cause = causeOf(fault);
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
        clock_.start();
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
        sessionStarted_ = answered_ = false;
        ending_ = false;
        pendingLoss_ = 0;
        lossQuiet_ = false;
        watchArmed_ = false;
        letGoMarks_.clear();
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
                    judgeTheEnd(proto::Fault::NotAnswering, QStringLiteral("no answer to the end of the audio"));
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
        turnAnswered_ = false;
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
        if (state_ == State::Connecting || state_ == State::Open)
            tellLoss(); // audio let go between connections is told as it goes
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
        // When the open turn's audio was let go: the service has its time to
        // answer it from then on.
        if (account_.turnOpen() && account_.heldStart() > (letGoMarks_.empty() ? 0 : letGoMarks_.back().first))
            letGoMarks_.emplace_back(account_.heldStart(), clock_.elapsed());
        watchLetGo();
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

    // A final's times for this turn: what they do to the account.
    AudioAccount::Effect confirm(const proto::Result& result, const char* what) {
        const AudioAccount::Effect effect = account_.finalResult(result.offsetTicks, result.durationTicks);
        if (effect == AudioAccount::Effect::Refused)
            refused(what, result.offsetTicks);
        else if (effect == AudioAccount::Effect::Confirmed)
            tellLoss(); // what it covers of the sound told lost is taken back
        return effect;
    }
    void refused(const char* what, qint64 ticks) {
        qInfo().noquote() << QStringLiteral("[speech] refused a %1 at %2 ticks: the turn sent %3 s")
                                 .arg(QLatin1String(what))
                                 .arg(ticks)
                                 .arg(AudioAccount::seconds(account_.turnSent() - account_.turnBase()), 0, 'f', 3);
    }

    // The turn that carried the end of the audio is over: the service ended
    // it (None), its connection went, or the stop's wait passed. A turn's end
    // is no answer by itself (the service may have ended that turn on its
    // own, or its recogniser stalled): the session ends whole when no final
    // left sound uncovered; else that audio goes once more on a new
    // connection, as far as the upload budget and the reconnects allow; else
    // the session is cancelled, saying how much sound the service did not
    // confirm, and why as the last end says: the connection went, the
    // service did not answer the end (its wait passed, or it closed the
    // connection as at its limits without a word of the turn), or it
    // answered and left the sound unrecognised.
    void judgeTheEnd(proto::Fault fault, const QString& detail) {
        takeAudio();
        account_.endTurn();
        tellLoss();
        // A service that answered the end owes nothing more: the little
        // sound after its last final that the account lets go is no loss.
        // A connection that went before it answered the end may still have
        // owed the last sentence's final: any sound it left uncovered goes
        // once more, while a connection can carry it.
        const bool answered = fault == proto::Fault::None;
        if (account_.whole() && (answered || !account_.canResend(false))) {
            closeSocket();
            finish();
            return;
        }
        if (fault == proto::Fault::None)
            fault = proto::Fault::NotRecognised;
        else if (fault == proto::Fault::Limit)
            fault = turnAnswered_ ? proto::Fault::NotRecognised : proto::Fault::NotAnswering;
        const bool resendable = fault == proto::Fault::Dropped || fault == proto::Fault::NotAnswering ||
                                fault == proto::Fault::NotRecognised;
        if (!resendable) {
            cancel(fault, detail);
            return;
        }
        endFault_ = fault;
        if (!account_.canResend(answered)) {
            cancelUnheard();
            return;
        }
        // A connection that answered the end without covering the sound
        // before it may have a recogniser that stopped: the rest goes on a
        // new one.
        closeSocket();
        reconnectAfterClose(detail, fault);
    }

    void cancelUnheard() {
        const qint64 from = account_.firstUnconfirmedSound();
        const bool atEnd = account_.lastConfirmedEnd() > 0 && from >= account_.lastConfirmedEnd();
        cancel(endFault_, QStringLiteral("%1 s of sound no final covers, %2")
                              .arg(secondsSaid(account_.unconfirmed()),
                                   atEnd ? QStringLiteral("after the last final") : QStringLiteral("from ") + positionSaid(qMax<qint64>(0, from))));
    }

    void onText(const QByteArray& text) {
        // Read in place: a result's headers cost no copy on its way to the
        // handler.
        proto::TextHead head;
        if (!proto::peekText(text, &head))
            return;
        // The upgrade alone is no answer (a proxy or a stalled service gives
        // it too): the service is there once it says something.
        if (!answered_) {
            answered_ = true;
            sink_->deliver([](Recognizer& r) { r.deliverServiceAnswered(); });
        }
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
        // A word of the turn's audio: a result, or where its speech ended
        // (turn.start says nothing of the audio).
        if (proto::isResultPath(path) || path == "speech.enddetected")
            turnAnswered_ = true;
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
            if (final && result.status == proto::Result::Status::Other) {
                // A status this client does not know may mean the service
                // failed: neither its audio nor its text can be trusted.
                cancel(proto::Fault::ServiceError,
                       QStringLiteral("protocol error: a result with the unknown RecognitionStatus \"%1\"")
                           .arg(result.statusName.left(40)));
                return;
            }
            // A final that starts past what the turn sent is not shown: its
            // audio goes again. One that only ends past it is (the service
            // rounds its times, or counts a sample the client has not sent
            // yet): it confirms what the turn sent.
            if (final && confirm(result, "result") == AudioAccount::Effect::Refused)
                return;
            if (result.status == proto::Result::Status::Error) {
                cancel(result.fault, result.failure);
                return;
            }
            const bool translation = setup_.kind == proto::SessionKind::Translation;
            if (result.status != proto::Result::Status::Success) {
                // Silence, noise or the end of a dictation: nothing to show.
                // A final with nothing recognised that ends a sentence whose
                // partials were shown goes on, empty, so that its owner takes
                // the partial back.
                if (!final || !partialShown_)
                    return;
                partialShown_ = false;
                RecognitionEventArgs args;
                args.result = RecognitionResult{QString(), {}, ResultReason::NoMatch};
                args.description = QString::fromLatin1(path) + QStringLiteral(" (nothing recognised)");
                sink_->deliver([&args](Recognizer& r) { r.deliverRecognized(args); });
                return;
            }
            partialShown_ = !final;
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
            // Where the service found the end of the speech. It confirms
            // nothing (the finals before it may never come); one that cannot
            // be read is logged.
            proto::Result end;
            if (!proto::parseResult(path, QByteArray::fromRawData(head.body.data(), head.body.size()), &end)) {
                qInfo().noquote() << QStringLiteral("[speech] refused an end of speech: ") +
                                         (end.protocolError.isEmpty() ? QStringLiteral("not JSON") : end.protocolError);
                return;
            }
            if (account_.speechEnded(end.offsetTicks) == AudioAccount::Effect::Refused)
                refused("end of speech", end.offsetTicks);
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
            reconnectAfterClose(detail, proto::Fault::Dropped);
        else
            cancel(fault, detail);
    }

    // The service closed the connection at its limits, or it went, or the
    // end of the audio needs a new one: a new one carries on after the pause
    // the account gives, or the session is cancelled with `fault` when the
    // account says the reconnects in a row are spent.
    void reconnectAfterClose(const QString& detail, proto::Fault fault) {
        takeAudio();
        const int times = account_.reconnect(clock_.elapsed());
        if (times == 0) {
            QString said = QStringLiteral("%1 connections ended within %2 s; it did not confirm %3 s of audio")
                               .arg(account_.reconnectsInRow() + 1)
                               .arg(AudioAccount::kReconnectWindowMs / 1000)
                               .arg(secondsSaid(account_.unconfirmed()));
            if (!detail.isEmpty())
                said = detail + QStringLiteral("; ") + said;
            cancel(fault, said);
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

    // Sound let go before the service confirmed it is told to the owner as
    // it goes, at most once a second (a service that ends every turn at once
    // would otherwise have it told at every turn): at once when no turn can
    // confirm it any more, and when the open turn carried it, once the
    // service has let the answer wait pass since it was let go (a late final
    // still takes it back: told as a loss below 0). Once the owner has
    // stopped, only what is taken back is told: the verdict counts every
    // byte of sound never confirmed.
    void tellLoss() {
        pendingLoss_ += account_.takeUntold(overdue());
        if (pendingLoss_ != 0 && !lossQuiet_ && (!ending_ || pendingLoss_ < 0))
            deliverLoss(true);
    }
    // How far the open turn's audio was let go the answer wait ago or earlier.
    qint64 overdue() {
        const qint64 due = clock_.elapsed() - options_.lossAnswerWaitMs;
        while (letGoMarks_.size() > 1 && letGoMarks_[1].second <= due)
            letGoMarks_.pop_front();
        if (letGoMarks_.empty() || letGoMarks_.front().second > due)
            return 0;
        return letGoMarks_.front().first;
    }
    // Sound at risk in the open turn is looked at until it is confirmed or told.
    void watchLetGo() {
        if (!account_.turnOpen())
            letGoMarks_.clear();
        if (watchArmed_ || ending_ || account_.atRisk() == 0)
            return;
        watchArmed_ = true;
        QTimer::singleShot(kLossQuietMs / 4, this, [this, session = session_] {
            if (session != session_)
                return;
            watchArmed_ = false;
            if (state_ == State::Closed || state_ == State::Idle || ending_)
                return;
            tellLoss();
            watchLetGo();
        });
    }
    void deliverLoss(bool quietAfter) {
        RecognitionEventArgs args;
        args.unheardSeconds = AudioAccount::seconds(pendingLoss_);
        args.audioSeconds = AudioAccount::seconds(account_.taken());
        args.description = (pendingLoss_ > 0 ? QStringLiteral("%1 s of audio went before the service confirmed it")
                                             : QStringLiteral("%1 s of audio told lost was confirmed after all"))
                               .arg(qAbs(args.unheardSeconds), 0, 'f', 1);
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
        pendingLoss_ += account_.takeUntold(overdue());
        if (pendingLoss_ != 0 && (!ending_ || pendingLoss_ < 0))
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
        if (const qint64 from = account_.firstUnconfirmedSound(); from >= 0) {
            args.unheardFromSeconds = AudioAccount::seconds(from);
            args.unheardAtEnd = account_.lastConfirmedEnd() > 0 && from >= account_.lastConfirmedEnd();
        }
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
    bool sessionStarted_ = false; // a connection of the session was upgraded
    bool answered_ = false;       // the service sent its first message of the session
    bool partialShown_ = false;   // a partial was delivered that no final has ended yet
    bool ending_ = false;       // the end of the audio was sent: a new connection ends at once too
    quint64 session_ = 0;       // counts starts: a timer of an earlier session does nothing
    quint64 turn_ = 0;          // counts turns: the stop's wait is for its own turn
    qint64 pendingLoss_ = 0;    // lost, to be told when the quiet second is over
    bool lossQuiet_ = false;
    bool watchArmed_ = false;   // sound at risk in the open turn is looked at
    std::deque<std::pair<qint64, qint64>> letGoMarks_; // (how far the open turn's audio was let go, when)
    QElapsedTimer clock_;
    QString lastError_;
    QString requestId_;
    proto::AudioFramer framer_;
    QByteArray scratch_;
    QByteArray frame_;
    AudioAccount account_{kMaxUnconfirmedBytes};
    bool awaitingTurn_ = false; // the service ended the turn; the next begins with the next audio
    bool turnAnswered_ = false; // the open turn got a result or an end of speech
    proto::Fault endFault_ = proto::Fault::NotRecognised; // why the last end of the audio was not whole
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
    return makeNetworkSynthesizerEngine(shared_, config, audio);
}

} // namespace speech
