/*
 * Plays speech events to recognisers from a script, logs the calls made on it and refuses
 * constructions on demand. Backend and engines share one State through a shared_ptr, so an engine
 * can still log after the backend object has gone. An engine takes the script waiting at its
 * creation, counts the bytes its stream hears and posts each step that comes due to its own
 * SerialWorker, which calls the owner's deliver methods; emitEvent posts to that same worker
 * without regard to the script. Start, stop and speak each pass a gate that can hold them inside
 * the call.
 */
#include "platform/speechsdk/scripted_speech_backend.h"

#include "platform/speechsdk/recognizer.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace speech {

namespace {

QString componentName(Component component) {
    switch (component) {
    case Component::SpeechConfig: return QStringLiteral("SpeechConfig");
    case Component::TranslationConfig: return QStringLiteral("TranslationConfig");
    case Component::SpeechRecognizer: return QStringLiteral("SpeechRecognizer");
    case Component::TranslationRecognizer: return QStringLiteral("TranslationRecognizer");
    case Component::Synthesizer: return QStringLiteral("Synthesizer");
    }
    // Reached just for a value outside the enumerators above; the log then shows an empty name.
    return {};
}

// The audio part of a log line. A speaker with the device name "Hall" gives "speaker:Hall", one
// with an empty name plain "speaker".
QString audioName(const AudioConfig& audio) {
    switch (audio.source()) {
    case AudioConfig::Source::PushStream: return QStringLiteral("stream");
    case AudioConfig::Source::DefaultMicrophone: return QStringLiteral("microphone");
    case AudioConfig::Source::DefaultSpeaker:
        return audio.deviceName().isEmpty() ? QStringLiteral("speaker") : "speaker:" + audio.deviceName();
    }
    return {};
}

// Runs tasks one after another on its own thread.
class SerialWorker {
public:
    SerialWorker() : thread_([this] { run(); }) {}
    ~SerialWorker() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
            // Tasks not yet begun are dropped, so their events are never delivered; a task already
            // running is left to finish.
            tasks_.clear();
        }
        cv_.notify_all();
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            // A task refused here is not counted either, so pending_ stays equal to the tasks
            // still queued plus the one running.
            if (quit_)
                return;
            tasks_.push_back(std::move(task));
            ++pending_;
        }
        cv_.notify_all();
    }
    // Blocks until the queue is empty and the last task has returned. On the worker's own thread
    // it returns at once: the task that calls it is itself counted in pending_, so waiting there
    // would never end.
    void waitUntilIdle() {
        if (thread_.get_id() == std::this_thread::get_id())
            return;
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0 || quit_; });
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
                // Tested before the queue is touched, since the destructor empties the queue and
                // front() needs an element.
                if (quit_)
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs with the mutex free, so a task, or a handler it calls, may post more work to
            // this same worker.
            task();
            {
                std::lock_guard lock(mutex_);
                // Counted down after the task has returned, not when it is taken. With two tasks
                // posted, the queue holds one while the first runs but pending_ is still 2, and a
                // waiter does not take the running task for finished.
                --pending_;
            }
            idle_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_, idle_;
    std::deque<std::function<void()>> tasks_;
    int pending_ = 0;
    bool quit_ = false;
    // Declared last because the thread starts in the constructor and uses the mutex, the
    // conditions and the queue at once; they must be built before it.
    std::thread thread_;
};

class ScriptedRecognizerEngine;

// A place where engine calls can be held by the test: while closed, a call
// that reaches it waits (and is counted) until the test opens it again.
struct HoldGate {
    bool closed = false;
    int waiting = 0;
    std::condition_variable opened;

    // Called with the state's mutex held by `lock`.
    void pass(std::unique_lock<std::mutex>& lock) {
        // An open gate is passed without releasing the mutex, so the count goes up and down unseen
        // and waitingAt reports blocked calls only. On a closed gate the wait releases the mutex,
        // which lets other threads log, read the count and open the gate.
        ++waiting;
        opened.wait(lock, [this] { return !closed; });
        --waiting;
    }
};

} // namespace

// What the backend and its engines share, guarded by `mutex`. An engine's own mutex may be taken
// while this one is held, as isRunning does, so engine code must let go of its own before it logs
// or passes a gate; the other order could deadlock.
struct ScriptedSpeechBackend::State {
    mutable std::mutex mutex;
    QStringList log;
    std::map<Component, QString> failing;
    std::map<Component, int> successesLeft; // before the failure takes effect

    // The failure message when this construction must fail; counts down the
    // successes granted by failAfter. Called with the mutex held.
    std::optional<QString> failureFor(Component component) {
        // After failAfter(component, 2) the first two calls count 2 down to 0 and succeed, and the
        // third and later ones get the message. A component in `failing` with no entry in
        // successesLeft fails at once.
        auto it = failing.find(component);
        if (it == failing.end())
            return std::nullopt;
        auto left = successesLeft.find(component);
        if (left != successesLeft.end() && left->second > 0) {
            --left->second;
            return std::nullopt;
        }
        return it->second;
    }
    QList<Step> nextScript;
    SynthesisResult synthesis;
    int created = 0;
    int letGoWhileRunning = 0;
    // Not owning: each engine belongs to its recogniser and removes itself here in its destructor,
    // under the mutex. A pointer found while the mutex is held is therefore still good.
    std::map<int, ScriptedRecognizerEngine*> engines;
    HoldGate starts, stops, syntheses;

    void setClosed(HoldGate& gate, bool closed) {
        {
            // The flag changes under the mutex the waiters test it with, so a wait cannot miss the
            // opening between its test and its sleep.
            std::lock_guard lock(mutex);
            gate.closed = closed;
        }
        gate.opened.notify_all();
    }
    int waitingAt(const HoldGate& gate) const {
        std::lock_guard lock(mutex);
        return gate.waiting;
    }

    // Takes the mutex itself, so code that already holds it must write to `log` directly, as the
    // create methods do; std::mutex cannot be locked twice by one thread.
    void append(const QString& line) {
        std::lock_guard lock(mutex);
        log.append(line);
    }
};

namespace {

class ScriptedRecognizerEngine : public RecognizerEngine {
public:
    ScriptedRecognizerEngine(std::shared_ptr<ScriptedSpeechBackend::State> state, Recognizer& owner, int index,
                             QList<ScriptedSpeechBackend::Step> script)
        : state_(std::move(state)), owner_(owner), index_(index), script_(std::move(script)) {
        if (auto stream = owner_.audioConfig()->stream()) {
            stream_ = stream;
            // The listener holds a bare `this`, which is why the destructor takes it off the
            // stream. The stream is kept weakly, so an engine does not prolong its life.
            stream->setListener([this](const char*, qsizetype size) { onAudio(size); });
        }
    }
    ~ScriptedRecognizerEngine() override {
        if (auto stream = stream_.lock())
            stream->setListener(nullptr);
        // From here on emitEvent and isRunning give false for this index. Indexes are not used
        // again, so an old one cannot reach a newer recogniser.
        std::lock_guard lock(state_->mutex);
        state_->engines.erase(index_);
    }

    // The log line comes before the gate, so a held start already shows in the log while isRunning
    // is still false. Neither the byte count nor the rest of the script is reset: a start after a
    // stop goes on where the script was left.
    void start() override {
        state_->append(QStringLiteral("start #%1").arg(index_));
        {
            std::unique_lock lock(state_->mutex);
            state_->starts.pass(lock);
        }
        {
            std::lock_guard lock(mutex_);
            running_ = true;
        }
        // Posted ahead of this call's own fireDueSteps, so the steps that call finds due, such as
        // those with afterBytes 0, queue behind the two session events.
        worker_.post([this] {
            owner_.deliverSessionStarted();
            owner_.deliverServiceAnswered(); // the script answers at once
        });
        fireDueSteps();
    }
    void stop() override {
        bool wasRunning;
        {
            std::lock_guard lock(mutex_);
            // Read and cleared in one locked step: of two stops at once just one goes on, and a
            // stop of an engine that is not running neither logs nor delivers anything. It also
            // means that isRunning is false, and no further script steps come due, while the stop
            // is held at the gate.
            wasRunning = running_;
            running_ = false;
        }
        if (!wasRunning)
            return;
        if (owner_.weak_from_this().expired()) {
            // Called from the recogniser's destructor: nobody asked for this stop.
            std::lock_guard lock(state_->mutex);
            ++state_->letGoWhileRunning;
        }
        state_->append(QStringLiteral("stop #%1").arg(index_));
        {
            std::unique_lock lock(state_->mutex);
            state_->stops.pass(lock);
        }
        worker_.post([this] { owner_.deliverSessionStopped(); });
        // The stopped event and whatever was queued before it have been delivered when stop
        // returns, unless a handler on the worker itself called stop; then they follow once that
        // handler is done.
        worker_.waitUntilIdle();
    }
    void authorizationTokenChanged(const QString&) override {
        state_->append(QStringLiteral("token #%1").arg(index_));
    }

    bool isRunning() const {
        std::lock_guard lock(mutex_);
        return running_;
    }
    // Null once the recogniser has begun to go (or before it is held by anyone).
    std::shared_ptr<Recognizer> owner() const { return owner_.weak_from_this().lock(); }
    void enqueue(const ScriptedSpeechBackend::Step& step) {
        // The step is captured by value, since the caller's may be gone by the time the worker
        // gets to it.
        worker_.post([this, step] { deliver(step); });
    }
    void waitUntilIdle() { worker_.waitUntilIdle(); }

private:
    void onAudio(qsizetype size) {
        // A size of zero is how the stream tells that it was closed; it adds no bytes and makes no
        // step due.
        if (size == 0) {
            state_->append(QStringLiteral("stream closed #%1").arg(index_));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            // Counted even while the engine is not running. Audio pushed before the start makes
            // nothing fire then, but the start's own fireDueSteps finds those steps due.
            bytes_ += size;
        }
        fireDueSteps();
    }
    void fireDueSteps() {
        QList<ScriptedSpeechBackend::Step> due;
        {
            std::lock_guard lock(mutex_);
            if (!running_)
                return;
            // Only the front of the script is looked at, so steps keep their order whatever their
            // thresholds. With afterBytes 0, 3200 and 1600, the first goes at the start, none at
            // 2000 bytes, and the other two together at 3200.
            while (!script_.isEmpty() && script_.first().afterBytes <= bytes_)
                due.append(script_.takeFirst());
        }
        for (const auto& step : due)
            enqueue(step);
    }
    void deliver(const ScriptedSpeechBackend::Step& step) {
        using Kind = ScriptedSpeechBackend::Step::Kind;
        switch (step.kind) {
        case Kind::SessionStarted: owner_.deliverSessionStarted(); break;
        case Kind::Recognizing: owner_.deliverRecognizing(step.args); break;
        case Kind::Recognized: owner_.deliverRecognized(step.args); break;
        case Kind::Canceled: owner_.deliverCanceled(step.args); break;
        case Kind::SessionStopped: owner_.deliverSessionStopped(); break;
        case Kind::AudioLost: owner_.deliverAudioLost(step.args); break;
        }
    }

    std::shared_ptr<ScriptedSpeechBackend::State> state_;
    Recognizer& owner_;
    int index_;
    std::weak_ptr<PushAudioInputStream> stream_;
    mutable std::mutex mutex_;
    QList<ScriptedSpeechBackend::Step> script_;
    qint64 bytes_ = 0;
    bool running_ = false;
    SerialWorker worker_; // last: it stops before the fields above go away
};

class ScriptedSynthesizerEngine : public SynthesizerEngine {
public:
    explicit ScriptedSynthesizerEngine(std::shared_ptr<ScriptedSpeechBackend::State> state)
        : state_(std::move(state)) {}
    SynthesisResult speak(const QString& text) override {
        state_->append(QStringLiteral("speak %1").arg(text));
        // The gate releases this lock while it waits, and the result is read afterwards: one set
        // while the synthesis is held is the one it returns.
        std::unique_lock lock(state_->mutex);
        // Held: a long sentence still playing, which its stop does not cut short.
        state_->syntheses.pass(lock);
        return state_->synthesis;
    }
    // Leaves the gate alone, so a held speak goes on waiting after this call.
    void stopSpeaking() override { state_->append(QStringLiteral("stopSpeaking")); }

private:
    std::shared_ptr<ScriptedSpeechBackend::State> state_;
};

} // namespace

ScriptedSpeechBackend::ScriptedSpeechBackend() : state_(std::make_shared<State>()) {}
ScriptedSpeechBackend::~ScriptedSpeechBackend() = default;

void ScriptedSpeechBackend::setFailing(Component component, bool failing, const QString& message) {
    std::lock_guard lock(state_->mutex);
    if (failing)
        state_->failing[component] = message;
    else
        state_->failing.erase(component);
    // Forgets what an earlier failAfter granted; otherwise setFailing(true) would still let those
    // constructions through.
    state_->successesLeft.erase(component);
}

void ScriptedSpeechBackend::failAfter(Component component, int successes, const QString& message) {
    std::lock_guard lock(state_->mutex);
    state_->failing[component] = message;
    state_->successesLeft[component] = successes;
}

void ScriptedSpeechBackend::scriptNextRecognizer(const QList<Step>& steps) {
    std::lock_guard lock(state_->mutex);
    state_->nextScript = steps;
}

void ScriptedSpeechBackend::setSynthesisResult(const SynthesisResult& result) {
    std::lock_guard lock(state_->mutex);
    state_->synthesis = result;
}

// Ignores afterBytes and whether the recogniser runs, so an event can also be sent before its
// start or after its stop. The mutex is held until the step is queued, which keeps the engine from
// going in between.
bool ScriptedSpeechBackend::emitEvent(int recognizerIndex, const Step& step) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->engines.find(recognizerIndex);
    if (it == state_->engines.end())
        return false;
    it->second->enqueue(step);
    return true;
}

void ScriptedSpeechBackend::holdStops(bool hold) { state_->setClosed(state_->stops, hold); }

int ScriptedSpeechBackend::heldStops() const { return state_->waitingAt(state_->stops); }

void ScriptedSpeechBackend::holdStarts(bool hold) { state_->setClosed(state_->starts, hold); }

int ScriptedSpeechBackend::heldStarts() const { return state_->waitingAt(state_->starts); }

void ScriptedSpeechBackend::holdSynthesis(bool hold) { state_->setClosed(state_->syntheses, hold); }

int ScriptedSpeechBackend::heldSyntheses() const { return state_->waitingAt(state_->syntheses); }

void ScriptedSpeechBackend::waitUntilIdle() {
    std::vector<ScriptedRecognizerEngine*> engines;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& [index, engine] : state_->engines)
            engines.push_back(engine);
    }
    // The wait is done without the mutex: a handler still to run may call log() or another method
    // that needs it, and could not finish while it was held here.
    for (auto* engine : engines)
        engine->waitUntilIdle();
}

QStringList ScriptedSpeechBackend::log() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

void ScriptedSpeechBackend::clearLog() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

int ScriptedSpeechBackend::recognizersCreated() const {
    std::lock_guard lock(state_->mutex);
    return state_->created;
}

// False for an index never given out and for a recogniser that has gone, as well as for one that
// is stopped.
bool ScriptedSpeechBackend::isRunning(int recognizerIndex) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->engines.find(recognizerIndex);
    return it != state_->engines.end() && it->second->isRunning();
}

int ScriptedSpeechBackend::letGoWhileRunning() const {
    std::lock_guard lock(state_->mutex);
    return state_->letGoWhileRunning;
}

std::shared_ptr<Recognizer> ScriptedSpeechBackend::recognizer(int recognizerIndex) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->engines.find(recognizerIndex);
    return it != state_->engines.end() ? it->second->owner() : nullptr;
}

// The reason follows from the translations: an empty list makes it plain speech, one entry or more
// a translation.
ScriptedSpeechBackend::Step ScriptedSpeechBackend::recognizing(const QString& text,
                                                               const QList<QPair<QString, QVariant>>& translations,
                                                               qint64 afterBytes) {
    Step step;
    step.kind = Step::Kind::Recognizing;
    step.afterBytes = afterBytes;
    step.args.result = RecognitionResult{text, translations,
                                         translations.isEmpty() ? ResultReason::RecognizingSpeech
                                                                : ResultReason::TranslatingSpeech};
    return step;
}

ScriptedSpeechBackend::Step ScriptedSpeechBackend::recognized(const QString& text,
                                                              const QList<QPair<QString, QVariant>>& translations,
                                                              qint64 afterBytes) {
    Step step;
    step.kind = Step::Kind::Recognized;
    step.afterBytes = afterBytes;
    step.args.result = RecognitionResult{text, translations,
                                         translations.isEmpty() ? ResultReason::RecognizedSpeech
                                                                : ResultReason::TranslatedSpeech};
    return step;
}

ScriptedSpeechBackend::Step ScriptedSpeechBackend::canceled(const std::optional<QString>& errorDetails,
                                                            qint64 afterBytes) {
    Step step;
    step.kind = Step::Kind::Canceled;
    step.afterBytes = afterBytes;
    step.args.errorDetails = errorDetails;
    // Missing details leave the description ending in "ErrorDetails:", while args.errorDetails
    // stays empty, so a handler can still tell missing details from an empty text.
    step.args.description = QStringLiteral("CancellationReason:Error ErrorDetails:%1").arg(errorDetails.value_or(""));
    return step;
}

ScriptedSpeechBackend::Step ScriptedSpeechBackend::audioLost(double unheardSeconds, double audioSeconds,
                                                             qint64 afterBytes) {
    Step step;
    step.kind = Step::Kind::AudioLost;
    step.afterBytes = afterBytes;
    step.args.unheardSeconds = unheardSeconds;
    step.args.audioSeconds = audioSeconds;
    // 1.5 gives "AudioLost:1.5s", and audio taken back, say -0.5, gives "AudioLost:-0.5s".
    step.args.description = QStringLiteral("AudioLost:%1s").arg(unheardSeconds);
    return step;
}

// Works on its own copy and changes the two amounts alone; the description keeps the text its
// builder gave it.
ScriptedSpeechBackend::Step ScriptedSpeechBackend::withUnheard(Step step, double unheardSeconds, double audioSeconds) {
    step.args.unheardSeconds = unheardSeconds;
    step.args.audioSeconds = audioSeconds;
    return step;
}

// `error` may be null and is written on a refusal only. Both outcomes are logged under the same
// lock as the decision, so the log follows the order in which the decisions were taken.
bool ScriptedSpeechBackend::acceptConfiguration(Component component, const QString& region, QString* error) {
    std::lock_guard lock(state_->mutex);
    if (auto failure = state_->failureFor(component)) {
        state_->log.append(QStringLiteral("%1 refused").arg(componentName(component)));
        if (error)
            *error = *failure;
        return false;
    }
    state_->log.append(QStringLiteral("%1 region=%2").arg(componentName(component), region));
    return true;
}

std::unique_ptr<RecognizerEngine> ScriptedSpeechBackend::createRecognizerEngine(Recognizer& owner, QString* error) {
    const Component component = owner.kind() == Recognizer::Kind::Speech ? Component::SpeechRecognizer
                                                                          : Component::TranslationRecognizer;
    int index;
    QList<Step> script;
    {
        std::lock_guard lock(state_->mutex);
        if (auto failure = state_->failureFor(component)) {
            state_->log.append(QStringLiteral("%1 refused").arg(componentName(component)));
            if (error)
                *error = *failure;
            return nullptr;
        }
        // Reached only once the construction is accepted: a refused one uses up no index and
        // leaves the waiting script for the next recogniser.
        index = state_->created++;
        QString line = QStringLiteral("%1 #%2 language=%3 audio=%4")
                           .arg(componentName(component))
                           .arg(index)
                           .arg(owner.config()->speechRecognitionLanguage(), audioName(*owner.audioConfig()));
        // The cast relies on the Translation kind being given to TranslationRecognizer objects
        // alone.
        if (owner.kind() == Recognizer::Kind::Translation)
            line += QStringLiteral(" targets=%1")
                        .arg(static_cast<const TranslationRecognizer&>(owner).targetLanguages().join(','));
        state_->log.append(line);
        // The script serves one recogniser; the next starts with an empty one unless
        // scriptNextRecognizer is called again.
        script = std::exchange(state_->nextScript, {});
    }
    // Made outside the lock: the engine listens to the stream, whose lock is
    // held while it hears the stream close, and that takes this lock.
    auto engine = std::make_unique<ScriptedRecognizerEngine>(state_, owner, index, script);
    std::lock_guard lock(state_->mutex);
    // Until this entry is made, emitEvent answers false for the new index.
    state_->engines[index] = engine.get();
    return engine;
}

std::unique_ptr<SynthesizerEngine> ScriptedSpeechBackend::createSynthesizerEngine(const SpeechConfig& config,
                                                                                  const AudioConfig& audio,
                                                                                  QString* error) {
    std::lock_guard lock(state_->mutex);
    if (auto failure = state_->failureFor(Component::Synthesizer)) {
        state_->log.append(QStringLiteral("Synthesizer refused"));
        if (error)
            *error = *failure;
        return nullptr;
    }
    state_->log.append(QStringLiteral("Synthesizer voice=%1 language=%2 format=%3 audio=%4")
                           .arg(config.speechSynthesisVoiceName(), config.speechSynthesisLanguage())
                           .arg(static_cast<int>(config.speechSynthesisOutputFormat()))
                           .arg(audioName(audio)));
    return std::make_unique<ScriptedSynthesizerEngine>(state_);
}

namespace {
std::mutex currentMutex;
std::shared_ptr<SpeechBackend>& currentBackend() {
    // Built on first use, so there is a scripted backend to hand out even when setCurrent was
    // never called.
    static std::shared_ptr<SpeechBackend> backend = std::make_shared<ScriptedSpeechBackend>();
    return backend;
}
} // namespace

SpeechBackend& SpeechBackend::current() {
    std::lock_guard lock(currentMutex);
    return *currentBackend();
}

void SpeechBackend::setCurrent(std::shared_ptr<SpeechBackend> backend) {
    std::lock_guard lock(currentMutex);
    // Null does not leave the process without a backend: it puts in a fresh scripted one, with an
    // empty log and indexes from 0.
    currentBackend() = backend ? std::move(backend) : std::make_shared<ScriptedSpeechBackend>();
}

} // namespace speech
