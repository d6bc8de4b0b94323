/*
 * Stands between a speech engine and the code that listens to it. Events from the engine enter
 * through the deliver methods and go to the handlers registered for them, called outside the lock.
 * Starts and stops go to the engine directly or through a queue that a single pool worker empties
 * in order. The create functions return a recogniser only once an engine is attached.
 */
#include "platform/speechsdk/recognizer.h"

#include "platform/speechsdk/speech_backend.h"

#include <QThreadPool>

namespace speech {

Recognizer::Recognizer(Kind kind, std::shared_ptr<SpeechConfig> config, std::shared_ptr<AudioConfig> audio)
    : kind_(kind), config_(std::move(config)), audio_(std::move(audio)) {
    // Copied once; later tokens come through setAuthorizationToken(), not from the configuration.
    token_ = config_ ? config_->authorizationToken() : QString();
}

Recognizer::~Recognizer() {
    // The engine may still be delivering on its thread: stop it before the
    // handlers it calls go away.
    if (engine_)
        engine_->stop();
    // Destroyed here explicitly, while the handler lists and the mutex that its deliveries use
    // still exist.
    engine_.reset();
}

// On failure the backend's error text goes to the caller through error.
bool Recognizer::attachEngine(QString* error) {
    engine_ = SpeechBackend::current().createRecognizerEngine(*this, error);
    return engine_ != nullptr;
}

// Handlers can be added while events are being delivered, even from inside a handler; one added
// then is first called for the next event.
void Recognizer::addRecognizingEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    recognizing_.push_back(std::move(handler));
}

void Recognizer::addRecognizedEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    recognized_.push_back(std::move(handler));
}

void Recognizer::addCanceledEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    canceled_.push_back(std::move(handler));
}

void Recognizer::addSessionStartedEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    sessionStarted_.push_back(std::move(handler));
}

void Recognizer::addServiceAnsweredEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    serviceAnswered_.push_back(std::move(handler));
}

void Recognizer::addSessionStoppedEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    sessionStopped_.push_back(std::move(handler));
}

void Recognizer::addAudioLostEventHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    audioLost_.push_back(std::move(handler));
}

// Runs on the caller's thread and bypasses the queue, so it has no set order against the
// asynchronous calls.
void Recognizer::startContinuousRecognition() {
    if (engine_)
        engine_->start();
}

void Recognizer::stopContinuousRecognition() {
    if (engine_)
        engine_->stop();
}

// done may be empty; otherwise it runs on a pool thread once the engine's start() has returned.
void Recognizer::startContinuousRecognitionAsync(std::function<void()> done) {
    enqueueControl(true, std::move(done));
}

void Recognizer::stopContinuousRecognitionAsync(std::function<void()> done) {
    enqueueControl(false, std::move(done));
}

// The recogniser must be owned by a shared_ptr, as the worker takes a reference to keep it alive
// until the queue is empty. If that reference is the last one, the destructor runs on the pool
// thread.
void Recognizer::enqueueControl(bool start, std::function<void()> done) {
    {
        std::lock_guard lock(controlMutex_);
        controls_.push_back({start, std::move(done)});
        if (runningControls_)
            return; // the worker already running takes it in turn
        runningControls_ = true;
    }
    // One worker at a time per recogniser: two pool threads taking a start
    // and its stop could otherwise run the stop first and leave the engine
    // running for a session that has ended.
    QThreadPool::globalInstance()->start([self = shared_from_this()] { self->runControls(); });
}

void Recognizer::runControls() {
    for (;;) {
        Control control;
        {
            std::lock_guard lock(controlMutex_);
            if (controls_.empty()) {
                // Cleared under the same lock as the empty check. Otherwise a control queued
                // between the two would still see a running worker, start none, and stay in the
                // queue.
                runningControls_ = false;
                return;
            }
            control = std::move(controls_.front());
            controls_.pop_front();
        }
        // Run without the control lock, so done may queue another start or stop; this same worker
        // takes it in a later round.
        if (control.start)
            startContinuousRecognition();
        else
            stopContinuousRecognition();
        if (control.done)
            control.done();
    }
}

// The token is stored before the engine is told, so an engine that asks for it sees the new one.
// The lock is released first, because authorizationToken() takes it too.
void Recognizer::setAuthorizationToken(const QString& token) {
    {
        std::lock_guard lock(mutex_);
        token_ = token;
    }
    if (engine_)
        engine_->authorizationTokenChanged(token);
}

QString Recognizer::authorizationToken() const {
    std::lock_guard lock(mutex_);
    return token_;
}

// Takes one of the recogniser's own lists by reference and copies it under the lock, so a handler
// may register others without deadlock or a broken iteration. Handlers run on the calling thread
// in the order they were added; empty ones are skipped, since calling one would throw.
void Recognizer::deliver(const std::vector<Handler>& handlers, const RecognitionEventArgs& args) {
    std::vector<Handler> copy;
    {
        std::lock_guard lock(mutex_);
        copy = handlers;
    }
    for (const auto& handler : copy)
        if (handler)
            handler(args);
}

void Recognizer::deliverRecognizing(const RecognitionEventArgs& args) { deliver(recognizing_, args); }
void Recognizer::deliverRecognized(const RecognitionEventArgs& args) { deliver(recognized_, args); }
void Recognizer::deliverCanceled(const RecognitionEventArgs& args) { deliver(canceled_, args); }
void Recognizer::deliverSessionStarted() { deliver(sessionStarted_, {}); }
void Recognizer::deliverServiceAnswered() { deliver(serviceAnswered_, {}); }
void Recognizer::deliverSessionStopped() { deliver(sessionStopped_, {}); }
void Recognizer::deliverAudioLost(const RecognitionEventArgs& args) { deliver(audioLost_, args); }

// Returns null when a configuration is missing or no engine can be made; error may be null for the
// first check and is passed on for the second.
std::shared_ptr<SpeechRecognizer> SpeechRecognizer::create(std::shared_ptr<SpeechConfig> config,
                                                           std::shared_ptr<AudioConfig> audio, QString* error) {
    if (!config || !audio) {
        if (error)
            *error = QStringLiteral("a recognizer needs a speech configuration and an audio configuration");
        return nullptr;
    }
    std::shared_ptr<SpeechRecognizer> reco(new SpeechRecognizer(Kind::Speech, std::move(config), std::move(audio)));
    if (!reco->attachEngine(error))
        return nullptr;
    return reco;
}

std::shared_ptr<TranslationRecognizer> TranslationRecognizer::create(std::shared_ptr<SpeechTranslationConfig> config,
                                                                     std::shared_ptr<AudioConfig> audio,
                                                                     QString* error) {
    if (!config || !audio) {
        if (error)
            *error = QStringLiteral("a recognizer needs a translation configuration and an audio configuration");
        return nullptr;
    }
    std::shared_ptr<TranslationRecognizer> reco(
        new TranslationRecognizer(Kind::Translation, std::move(config), std::move(audio)));
    if (!reco->attachEngine(error))
        return nullptr;
    return reco;
}

QStringList TranslationRecognizer::targetLanguages() const {
    // The unchecked cast relies on create() accepting only a SpeechTranslationConfig; a recogniser
    // of this class built with a plain SpeechConfig would make it undefined behaviour.
    auto translationConfig = std::static_pointer_cast<SpeechTranslationConfig>(config());
    return translationConfig ? translationConfig->targetLanguages() : QStringList();
}

} // namespace speech
