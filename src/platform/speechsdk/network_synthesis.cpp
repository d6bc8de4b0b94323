/*
 * Turns text into speech over a WebSocket and, where a player is given, plays it. A speak() call
 * takes a ticket, waits for its turn, posts a job to the network thread and blocks until the
 * service's answer, a failure, a stop or a timeout completes that job. The connection, once
 * constructed, works on the network thread alone and needs no lock; the job's changing content has
 * its own mutex, and the tickets and generation counter are under the engine's. A stop raises the
 * generation, which waiting and playing calls compare with the value they began with.
 */
#include "platform/audio/audio_player.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/network_speech_shared.h"
#include "platform/speechsdk/speech_config.h"
#include "platform/speechsdk/speech_protocol.h"
#include "platform/speechsdk/speech_synthesizer.h"
#include "platform/speechsdk/web_socket_wire.h"

#include <condition_variable>
#include <mutex>

namespace speech {

namespace proto = protocol;

namespace {

// One synthesis under way, shared by the caller waiting in speak() and the
// connection filling it in.
struct SynthesisJob {
    // Guards audio, finished and error. The request id and the SSML are set before the job is
    // posted and only read afterwards, so they are used without it.
    std::mutex mutex;
    std::condition_variable done;
    QString requestId;
    QByteArray ssml;
    QByteArray audio;
    bool finished = false;
    QString error;

    // The first call decides the outcome and later ones change nothing: a turn end that arrives
    // after a timeout leaves the timeout's error in place. An empty failure means success.
    void complete(const QString& failure = {}) {
        {
            std::lock_guard lock(mutex);
            if (finished)
                return;
            finished = true;
            error = failure;
        }
        // Notified after the lock is released, so the woken caller does not run straight into a
        // held mutex.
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
    // Must run on the network thread, where the socket lives. A caller still waiting is released
    // first. An open socket is handed to the keeper, because as a child of this object it would be
    // destroyed with it before its close was done.
    ~SynthesisConnection() override {
        if (job_)
            job_->complete(QStringLiteral("stopped"));
        if (socket_) {
            WebSocketWire* socket = socket_;
            socket_ = nullptr;
            closeGracefully(socket, keeper_);
        }
    }

    // With an open connection the job is sent at once; with one still connecting it waits for the
    // opened handler to send it; with none a connection is started. An earlier unfinished job is
    // completed as replaced so that its caller does not wait for the timeout.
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
    // Without a job this does nothing, so a stop between sentences keeps the connection for the
    // next one.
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
            // The configuration is sent once per connection, so a new one needs it again.
            configSent_ = false;
            if (job_)
                sendJob();
        };
        handlers.closed = [this] {
            // Error, close code and reason, as well as open_, are read before dropSocket() clears
            // the state they come from. A connection that never opened is judged by its handshake
            // error, an opened one by its close code and reason.
            lastError_ = socket_->errorString();
            const proto::Fault fault = open_ ? proto::classifyClose(socket_->closeCode(), socket_->closeReason())
                                             : proto::classifyHandshakeError(lastError_);
            const QString reason = socket_->closeReason();
            const QString detail = open_ && !reason.isEmpty() ? reason : lastError_;
            dropSocket();
            // A waiting job is not retried but ends with the fault's text, a Limit being worded as
            // Dropped. A close between sentences is reported to nobody, and the next run()
            // reconnects.
            if (job_) {
                job_->complete(proto::faultText(fault == proto::Fault::Limit ? proto::Fault::Dropped : fault, detail));
                job_.reset();
            }
        };
        handlers.text = [this](const QByteArray& text) {
            proto::Message message;
            if (!job_ || !proto::parseText(text, &message))
                return;
            // A replaced job leaves its connection open, so answers to the earlier request can
            // still arrive; without this check they would end the new sentence early.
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
            // As with text messages, audio of another request must not be mixed into this job.
            if (message.headers.value("x-requestid") != job_->requestId.toLatin1())
                return;
            bool tooLong;
            {
                std::lock_guard lock(job_->mutex);
                job_->audio.append(message.body);
                // With the default limit of 19,200,000 bytes, a frame that brings the total to
                // exactly that is kept; one byte more empties the audio and fails the job.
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
        // Created here rather than in the constructor, so that the socket is made on the network
        // thread.
        socket_ = new WebSocketWire(options_.ssl, std::move(handlers), this);
        const QUrl url =
            proto::sessionUrl(proto::SessionKind::Synthesis, region_, options_.hostOverride, {}, {});
        socket_->open(proto::handshakeRequest(url, credential_, subscriptionKey_, proto::newId()));
    }
    // Needs an open socket and a current job. The order is the configuration, if this connection
    // has not had it, then the context with the output format, then the SSML; all carry the job's
    // request id.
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
    // Ends the connection without a closing handshake. Deletion is deferred because this is also
    // called from the socket's own handlers, which must return before the socket goes.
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

// Callers may be on several threads; the connection is reached only through work posted to the
// network thread.
class NetworkSynthesizerEngine : public SynthesizerEngine {
public:
    NetworkSynthesizerEngine(std::shared_ptr<NetworkSpeechBackend::Shared> shared, const SpeechConfig& config,
                             const AudioConfig& audio)
        : shared_(std::move(shared)), voice_(config.speechSynthesisVoiceName()),
          language_(config.speechSynthesisLanguage()), device_(audio.deviceName()) {
        // Region, credential and voice are copied now, so later changes to the configuration do
        // not reach this engine. The connection has no QObject parent, since an object with one
        // cannot be moved to another thread; the keeper is passed only as a pointer.
        connection_ = new SynthesisConnection(shared_->options, config.region(), config.authorizationToken(),
                                              config.usesSubscriptionKey(),
                                              int(config.speechSynthesisOutputFormat()), shared_->context);
        connection_->moveToThread(&shared_->thread);
    }
    ~NetworkSynthesizerEngine() override {
        stopSpeaking();
        SynthesisConnection* connection = connection_;
        // Deleted on its own thread, after the cancel that stopSpeaking() may just have posted
        // there.
        shared_->post([connection] { delete connection; });
    }

    // Sentences are spoken in the order their speak() calls came; a stop
    // cuts the one playing and drops those waiting.
    SynthesisResult speak(const QString& text) override {
        std::unique_lock lock(mutex_);
        const quint64 ticket = nextTicket_++;
        const quint64 generation = generation_;
        // Example: tickets 3, 4 and 5 are out and 3 is being served. A stop sets serving_ to 6 and
        // raises the generation, so 4 and 5 return as stopped without sending anything, and the
        // next call draws 6 and starts at once.
        turn_.wait(lock, [&] { return serving_ == ticket || generation_ != generation; });
        if (generation_ != generation)
            return stopped();
        lock.unlock();

        SynthesisResult result = synthesise(text, generation);
        lock.lock();
        // After a stop serving_ is already past this ticket; advancing it again would skip a newer
        // caller, which would then wait until the next stop.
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
        // Wakes the calls waiting for their turn and also the playback loop, which waits on the
        // same condition.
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
        // Text that begins with a speak element, leading blanks aside, is sent as the SSML it
        // already is; other text is wrapped with the voice and language.
        job->ssml = text.trimmed().startsWith(QLatin1String("<speak")) ? text.toUtf8()
                                                                       : proto::ssmlForText(text, voice_, language_);
        {
            std::lock_guard lock(mutex_);
            current_ = job;
        }
        SynthesisConnection* connection = connection_;
        // The posted work holds its own reference to the job, which therefore outlives a caller
        // that has timed out.
        QMetaObject::invokeMethod(connection, [connection, job] { connection->run(job); }, Qt::QueuedConnection);
        {
            std::unique_lock lock(job->mutex);
            if (!job->done.wait_for(lock, std::chrono::milliseconds(shared_->options.synthesisTimeoutMs),
                                    [&] { return job->finished; })) {
                // complete() locks the same mutex, so it is released first. If the answer lands in
                // between, complete() changes nothing, the finished result stands, and the posted
                // cancel finds no job to cut.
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
            // Audio received before a failure is returned too, beside the Canceled reason.
            result.audioData = job->audio;
            if (!job->error.isEmpty()) {
                result.reason = ResultReason::Canceled;
                result.errorDetails = job->error;
            }
        }
        result.audioDuration = double(result.audioData.size()) / double(proto::kBytesPerSecond);
        // A turn that ends without audio or error returns as completed, with a duration of zero.
        if (result.reason == ResultReason::Canceled || result.audioData.isEmpty())
            return result;
        play(result.audioData, generation);
        // A stop during playback turns the result into a cancelled one, though it still carries
        // the whole audio.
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

    // Blocks until playback ends or a stop comes. Without a player, or when it cannot open or
    // start, it returns quietly and the speech still counts as completed.
    void play(const QByteArray& pcm, quint64 generation) {
        if (!shared_->options.player)
            return;
        auto player = shared_->options.player->openPcm(pcm, audio::AudioStreamFormat{16000, 1},
                                   device_.isEmpty() ? std::nullopt : std::optional<QString>(device_));
        if (!player || !player->play())
            return;
        std::unique_lock lock(mutex_);
        // The end of playback does not signal turn_, so it is polled every 10 ms; a stop does
        // signal it and is noticed sooner.
        while (generation_ == generation && player->isPlaying())
            turn_.wait_for(lock, std::chrono::milliseconds(10));
        lock.unlock();
        player->stop();
    }

    std::shared_ptr<NetworkSpeechBackend::Shared> shared_;
    QString voice_, language_, device_;
    SynthesisConnection* connection_ = nullptr;
    // Guards the tickets, the generation and current_. It is not held during synthesis, so that a
    // stop can get in.
    std::mutex mutex_;
    std::condition_variable turn_;
    quint64 nextTicket_ = 0, serving_ = 0, generation_ = 0;
    std::shared_ptr<SynthesisJob> current_;
};


} // namespace

std::unique_ptr<SynthesizerEngine> makeNetworkSynthesizerEngine(std::shared_ptr<NetworkSpeechBackend::Shared> shared,
                                                                const SpeechConfig& config, const AudioConfig& audio) {
    return std::make_unique<NetworkSynthesizerEngine>(std::move(shared), config, audio);
}

} // namespace speech
