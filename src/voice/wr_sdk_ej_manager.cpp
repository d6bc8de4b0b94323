/*
 * Runs headphones translation sessions on two threads of its own. Starts and stops go through
 * enqueue() to a serial worker that builds or dismantles the recogniser and synthesiser, while
 * speakInTurn() feeds a separate speaking thread. Each start takes a generation number, and the
 * recogniser's events use it to find the closures of their own session. A stopped recogniser moves
 * to ending_ until its done event comes back through the worker, and then didEndSession is called.
 * mutex_ guards the speech objects and is released before calls that block or reach the owner.
 */
#include "voice/wr_sdk_ej_manager.h"

#include "common/print_log.h"
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_config.h"
#include "platform/speechsdk/speech_synthesizer.h"
#include "voice/speech_settings.h"
#include "voice/vt_audio_device_manager.h"

#include <algorithm>
#include <utility>


namespace {
// The one text the owner gets for a failed start; the detailed reason goes to the log.
const QString kInitFailed = QStringLiteral("初始化失败");

// runStart adds a single target language, so the first entry is the one wanted. No value means
// that no translation came, which is different from an empty one.
std::optional<QString> firstTranslation(const speech::RecognitionEventArgs& e) {
    if (!e.result || e.result->translations.isEmpty())
        return std::nullopt;
    return e.result->translations.first().second.toString();
}
} // namespace

WRSDKEJManager& WRSDKEJManager::shared() {
    // The instance is created once, on first use, and is never deleted, so the joins in the
    // destructor do not run at program exit.
    static WRSDKEJManager* instance = [] {
        auto* engine = new WRSDKEJManager();
        engine->setSynthesisOutputProvider([] { return VtAudioDeviceManager::shared().synthesisOutputDeviceUID(); });
        return engine;
    }();
    return *instance;
}

WRSDKEJManager::WRSDKEJManager()
    : token(Defaults::shared().get(SpeechSettings::synthesisToken())),
      region(QString::fromUtf8(SpeechSettings::defaultRegion)) {}

WRSDKEJManager::~WRSDKEJManager() {
    {
        std::lock_guard lock(speechMutex_);
        speakerQuitting_ = true;
        speech_.clear();
    }
    speechChanged_.notify_all();
    // Cuts off the text being spoken; otherwise the join below would wait until it had been spoken
    // to its end.
    if (auto synthesizer = this->synthesizer())
        synthesizer->stopSpeaking();
    if (speaker_.joinable())
        speaker_.join();
    // Lets the queued starts and stops run first, since they could still put a recogniser into
    // translation_ or ending_ after the move below.
    waitUntilIdle();
    {
        // The recognisers report their stop to this engine's queue: they go
        // while it still runs. A stopped session still answering hears
        // nothing more.
        std::map<quint64, std::shared_ptr<speech::TranslationRecognizer>> answering;
        // Declared before the lock and therefore destroyed after it: the recognisers go with
        // mutex_ already free, so the work their last events queue can take it.
        std::shared_ptr<speech::TranslationRecognizer> running;
        std::lock_guard lock(mutex_);
        answering = std::move(ending_);
        running = std::move(translation_);
    }
    // Runs what those last events queued through recognizerDone.
    waitUntilIdle();
    {
        std::lock_guard lock(queueMutex_);
        quitting_ = true;
    }
    queueChanged_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

// Starts the worker with the first piece of work. The same condition wakes the worker and
// waitUntilIdle(), hence notify_all throughout.
void WRSDKEJManager::enqueue(std::function<void()> work) {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(work));
    if (!worker_.joinable()) {
        worker_ = std::thread([this] {
            std::unique_lock lock(queueMutex_);
            for (;;) {
                queueChanged_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
                // Quitting alone does not end the loop: work still queued is run first.
                if (queue_.empty())
                    return; // quitting, with nothing left to do
                std::function<void()> next = std::move(queue_.front());
                queue_.pop_front();
                // Set before the lock is released, or waitUntilIdle() could see an empty queue and
                // return while this work is still running.
                working_ = true;
                // Work may call enqueue() itself, which needs this mutex.
                lock.unlock();
                next();
                lock.lock();
                working_ = false;
                queueChanged_.notify_all();
            }
        });
    }
    queueChanged_.notify_all();
}

// Must not be called from work on the queue: working_ is true there, so the wait would never end.
void WRSDKEJManager::waitUntilIdle() {
    std::unique_lock lock(queueMutex_);
    queueChanged_.wait(lock, [this] { return queue_.empty() && !working_; });
}

void WRSDKEJManager::setSynthesisOutputProvider(std::function<std::optional<QString>()> provider) {
    synthesisOutput_ = std::move(provider);
}

void WRSDKEJManager::callError(const SpeechFailure& failure, quint64 generation) {
    if (auto call = closures_.closureFor(&Closures::didSelectError, generation))
        call(failure);
}

void WRSDKEJManager::startTranslation(const LanguageListModel& source, const LanguageListModel& target,
                                      const QString& voiceName) {
    // The credentials are secrets: say whether they are there, not what they are.
    printLog({"token:", token.isEmpty() ? QString() : QStringLiteral("***")});
    printLog({"key:", region});
    // Generations start at 1, which leaves 0 to mean that no session is running.
    const quint64 generation = ++generation_;
    {
        std::lock_guard lock(closures_.mutex);
        // Marked as delivering when asked for, not when run, so a stop that follows at once
        // already finds the session to end.
        closures_.delivering = generation;
    }
    // Token and region are copied here; a token the owner writes later counts from the next start
    // on.
    enqueue([this, source, target, voiceName, token = token, region = region, generation] {
        runStart(source, target, voiceName, token, region, generation);
    });
}

void WRSDKEJManager::runStart(const LanguageListModel& source, const LanguageListModel& target,
                              const QString& voiceName, const QString& token, const QString& region,
                              quint64 generation) {
    // A stopped session still answering the end of its audio goes on
    // beside the new one, until its recogniser is done.
    {
        std::lock_guard lock(mutex_);
        // This pointer is only compared, never followed. Left over from an earlier recogniser, it
        // could match a new one at the same address and mark it as done.
        doneBeforeStop_ = nullptr;
    }
    QString error;
    auto translationConfig = speech::SpeechTranslationConfig::fromAuthorizationToken(token, region, &error);
    if (!translationConfig) {
        printLog({"error " + error + " happened"});
        {
            std::lock_guard lock(mutex_);
            translationConfig_.reset();
        }
        callError({kInitFailed}, generation);
        return;
    }
    printLog({"开始翻译"});
    translationConfig->setSpeechRecognitionLanguage(source.originalKey);
    // The target goes by two keys: translationKey for the translation, originalKey for the
    // synthesis language below.
    translationConfig->addTargetLanguage(target.translationKey);

    auto synthesisConfig = speech::SpeechConfig::fromAuthorizationToken(token, region, &error);
    if (!synthesisConfig) {
        printLog({"error " + error + " happened"});
        {
            std::lock_guard lock(mutex_);
            translationConfig_ = translationConfig;
        }
        callError({kInitFailed}, generation);
        return;
    }
    if (!voiceName.isEmpty())
        synthesisConfig->setSpeechSynthesisVoiceName(voiceName);
    synthesisConfig->setSpeechSynthesisLanguage(target.originalKey);
    // Raw samples without a header: 16000 samples of 2 bytes make 32000 bytes for each second of
    // speech.
    synthesisConfig->setSpeechSynthesisOutputFormat(speech::SynthesisOutputFormat::Raw16Khz16BitMonoPcm);

    // Asked anew at each start, on the worker thread, so a changed output device counts from the
    // next session on.
    const std::optional<QString> output = synthesisOutput_ ? synthesisOutput_() : std::nullopt;
    auto speaker = output ? speech::AudioConfig::fromSpeakerOutput(*output)
                          : speech::AudioConfig::fromDefaultSpeakerOutput();
    auto synthesizer = speech::SpeechSynthesizer::create(synthesisConfig, speaker, &error);
    // Not fatal: the session goes on without a voice, and speak() returns early while synthesizer_
    // is null.
    if (!synthesizer)
        printLog({"error " + error + " happened"});
    auto stream = std::make_shared<speech::PushAudioInputStream>();
    auto audio = speech::AudioConfig::fromDefaultMicrophoneInput();
    auto recognizer = speech::TranslationRecognizer::create(translationConfig, audio, &error);
    {
        std::lock_guard lock(mutex_);
        translationConfig_ = translationConfig;
        synthesizer_ = synthesizer;
        inputStream_ = stream;
        audioConfig_ = audio;
        // Also stored when null; stopRecognizer then takes its path for a start that made no
        // recogniser.
        translation_ = recognizer;
    }
    if (!recognizer) {
        // Nothing would ever be heard: tell the owner instead of running silent.
        printLog({"error " + error + " happened"});
        callError({kInitFailed}, generation);
        return;
    }

    // The handlers are all added before recognition starts, so no early event is missed. They
    // capture the generation by value and keep answering to their own session after a newer start.
    recognizer->addRecognizingEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        const QString text = e.result ? e.result->text.value_or(QString()) : QString();
        printLog({"微软识别原文中间结果: " + (e.result ? text : QStringLiteral("(no result)"))});
        if (auto translated = firstTranslation(e)) {
            if (auto call = closures_.closureFor(&Closures::didSelectItemTran, generation))
                call(text, *translated);
        }
    });
    // The handlers hold a bare pointer as an identity. A shared one, stored inside the recogniser
    // itself, would keep it alive for good.
    const speech::TranslationRecognizer* raw = recognizer.get();
    recognizer->addCanceledEventHandler([this, generation, raw](const speech::RecognitionEventArgs& e) {
        printLog({"tran=" + e.description});
        printLog({"微软翻译取消: " + e.errorDetails.value_or(QStringLiteral("(no result)"))});
        // The failure goes out before the recogniser is reported done, because nothing may follow
        // didEndSession.
        callError(speechFailureOf(e), generation);
        recognizerDone(raw);
    });
    recognizer->addAudioLostEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        printLog({"微软翻译丢失音频: " + QString::number(e.unheardSeconds, 'f', 1) + " s"});
        if (auto call = closures_.closureFor(&Closures::didLoseAudio, generation))
            call(speechFailureOf(e));
    });
    recognizer->addSessionStoppedEventHandler([this, raw](const speech::RecognitionEventArgs&) { recognizerDone(raw); });
    recognizer->addServiceAnsweredEventHandler([this, generation](const speech::RecognitionEventArgs&) {
        if (auto call = closures_.closureFor(&Closures::didConnect, generation))
            call();
    });
    recognizer->addRecognizedEventHandler([this, generation](const speech::RecognitionEventArgs& e) {
        const QString text = e.result ? e.result->text.value_or(QString()) : QString();
        const auto translated = firstTranslation(e);
        // A final with nothing recognised carries no translation: it still
        // ends the sentence being spoken, with nothing.
        if (translated || text.isEmpty()) {
            if (auto call = closures_.closureFor(&Closures::didSelectItemTranReslut, generation))
                call(text, translated.value_or(QString()));
        }
        printLog({"微软识别原文结果: " + (e.result ? text : QStringLiteral("(no result)"))});
        if (translated)
            printLog({"微软识别译文结果: " + *translated});
    });
    // Here on the engine's queue, so that a stop asked for next finds it started.
    recognizer->startContinuousRecognition();
    if (auto call = didStartTranslation_.get())
        call();
}

void WRSDKEJManager::speak(const QString& text) {
    std::shared_ptr<speech::SpeechSynthesizer> synthesizer;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and used outside it: speakText blocks, and stopSynthesizer needs
        // mutex_ to interrupt it.
        synthesizer = synthesizer_;
    }
    if (text.isEmpty() || !synthesizer)
        return;
    // The reference keeps the synthesiser alive while a stop clears the field.
    const speech::SynthesisResult result = synthesizer->speakText(text);
    printLog({"audioData:=", static_cast<long long>(result.audioData.size())});
    printLog({"audioDuration:=", result.audioDuration});
    if (result.reason == speech::ResultReason::Canceled)
        printLog({"cancelled, detail: " + result.errorDetails + " "});
}

void WRSDKEJManager::speakInTurn(const QString& text) {
    if (text.isEmpty())
        return;
    std::lock_guard lock(speechMutex_);
    // Once the destructor has begun, no text is taken and no new thread is started.
    if (speakerQuitting_)
        return;
    speech_.push_back(text);
    if (!speaker_.joinable()) {
        speaker_ = std::thread([this] {
            std::unique_lock lock(speechMutex_);
            for (;;) {
                speechChanged_.wait(lock, [this] { return speakerQuitting_ || !speech_.empty(); });
                // Unlike the worker, this thread leaves at once and abandons the texts still
                // queued.
                if (speakerQuitting_)
                    return;
                const QString next = speech_.front();
                speech_.pop_front();
                // Set under the lock, so waitUntilSpoken() does not take the emptied queue for
                // finished speech.
                speaking_ = true;
                lock.unlock();
                speak(next);
                lock.lock();
                speaking_ = false;
                speechChanged_.notify_all();
            }
        });
    }
    speechChanged_.notify_all();
}

void WRSDKEJManager::waitUntilSpoken() {
    std::unique_lock lock(speechMutex_);
    // Also returns on quitting, when the remaining texts will never be spoken.
    speechChanged_.wait(lock, [this] { return speakerQuitting_ || (speech_.empty() && !speaking_); });
}

void WRSDKEJManager::stopTranslation() {
    printLog({"微软结束翻译"});
    {
        std::lock_guard lock(speechMutex_);
        // Waiting texts go at once; the one being spoken goes on until runStop reaches the
        // synthesiser.
        speech_.clear();
    }
    quint64 stopped = 0;
    {
        // What the stopped session's recogniser still answers goes to the
        // closures it was started with, beside those of the sessions stopped
        // before it that are still answered.
        std::lock_guard lock(closures_.mutex);
        // After start 1, the first stop files the closures under 1 and sets delivering to 0. A
        // second stop finds 0, files nothing and queues runStop(0).
        if (closures_.delivering != 0) {
            stopped = closures_.delivering;
            // A copy: the live closures stay in place for the next session.
            closures_.ended[stopped] = closures_.live;
        }
        closures_.delivering = 0;
    }
    enqueue([this, stopped] { runStop(stopped); });
}

void WRSDKEJManager::recognizerDone(const speech::TranslationRecognizer* recognizer) {
    // Let go on the engine's queue, never inside the recogniser's own event.
    enqueue([this, recognizer] {
        std::shared_ptr<speech::TranslationRecognizer> done;
        quint64 generation = 0;
        {
            std::lock_guard lock(mutex_);
            // Searched by pointer, since several stopped sessions may be answering at once. A
            // recogniser that reports done twice is no longer found the second time.
            const auto it = std::find_if(ending_.begin(), ending_.end(),
                                         [recognizer](const auto& e) { return e.second.get() == recognizer; });
            if (it != ending_.end()) {
                done = std::move(it->second);
                generation = it->first;
                ending_.erase(it);
            } else if (translation_.get() == recognizer) {
                // Still the running recogniser: it stays in translation_, and the note tells the
                // coming stop not to wait for it.
                doneBeforeStop_ = recognizer;
            }
        }
        // Let go outside the lock and before the owner is told, so that no result of it follows
        // didEndSession.
        done.reset();
        // Still 0 when no stopped session matched; closures are never filed under 0, so nobody is
        // told.
        sessionEnded(generation);
    });
}

void WRSDKEJManager::sessionEnded(quint64 generation) {
    // Runs with mutex_ released, so the owner may ask for a new start from the closure. It must
    // not wait for the queue there, because this is the worker's own thread.
    EndClosure done;
    if (closures_.takeEnded(&Closures::didEndSession, generation, done) && done)
        done();
}

void WRSDKEJManager::runStop(quint64 stopped) {
    std::shared_ptr<speech::PushAudioInputStream> stream;
    {
        std::lock_guard lock(mutex_);
        // Moving empties the field, so a second stop finds no stream to close.
        stream = std::move(inputStream_);
    }
    if (stream)
        stream->close();
    stopRecognizer(stopped);
    {
        std::lock_guard lock(mutex_);
        translationConfig_.reset();
    }
    // Comes after the recogniser's stop; this is what makes a speakText in progress return.
    stopSynthesizer();
    {
        std::lock_guard lock(mutex_);
        audioConfig_.reset();
        speechConfig_.reset();
    }
}

void WRSDKEJManager::stopRecognizer(quint64 stopped) {
    std::shared_ptr<speech::TranslationRecognizer> recognizer;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        // Taken out of the field, so the next start can fill it while this recogniser is still
        // answering.
        recognizer = std::move(translation_);
        done = recognizer && recognizer.get() == doneBeforeStop_;
        doneBeforeStop_ = nullptr;
    }
    if (!recognizer) {
        // None was made (the start failed): nothing answers the end.
        sessionEnded(stopped);
        return;
    }
    recognizer->stopContinuousRecognition();
    // It still answers the end of the audio: kept until it is done; one that
    // stopped on its own has nothing more to say.
    if (done) {
        recognizer.reset();
        // Its done event has already passed and will not come again, so the end is reported here.
        sessionEnded(stopped);
        return;
    }
    std::lock_guard lock(mutex_);
    // The done event may fire before this line, but recognizerDone only queues its search on this
    // same worker, so the search finds the entry.
    ending_[stopped] = std::move(recognizer);
}

void WRSDKEJManager::stopSynthesizer() {
    std::shared_ptr<speech::SpeechSynthesizer> synthesizer;
    {
        std::lock_guard lock(mutex_);
        // A speak() under way holds its own reference, so emptying the field does not destroy the
        // synthesiser beneath it.
        synthesizer = std::move(synthesizer_);
    }
    if (synthesizer)
        synthesizer->stopSpeaking();
}

// Like the two getters below, returns a shared reference that may be null and stays valid for the
// caller after a stop.
std::shared_ptr<speech::TranslationRecognizer> WRSDKEJManager::translation() const {
    std::lock_guard lock(mutex_);
    return translation_;
}
std::shared_ptr<speech::SpeechSynthesizer> WRSDKEJManager::synthesizer() const {
    std::lock_guard lock(mutex_);
    return synthesizer_;
}
std::shared_ptr<speech::PushAudioInputStream> WRSDKEJManager::inputStream() const {
    std::lock_guard lock(mutex_);
    return inputStream_;
}
