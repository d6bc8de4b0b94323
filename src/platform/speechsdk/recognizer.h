#pragma once

#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognition_result.h"
#include "platform/speechsdk/speech_config.h"

#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace speech {

class RecognizerEngine;

// Continuous speech recognition (and, for TranslationRecognizer, translation)
// over an audio configuration. Handlers run on the backend's event thread,
// never on the caller's: consumers move to the main thread before touching
// views. start/stop may block briefly and are meant for a worker thread; the
// Async forms run them there.
class Recognizer : public std::enable_shared_from_this<Recognizer> {
public:
    using Handler = std::function<void(const RecognitionEventArgs&)>;
    enum class Kind { Speech, Translation };

    virtual ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    void addRecognizingEventHandler(Handler handler);
    void addRecognizedEventHandler(Handler handler);
    void addCanceledEventHandler(Handler handler);
    // The connection to the service is up (as the public client tells it):
    // a proxy or a stalled service that takes the upgrade gives it too.
    void addSessionStartedEventHandler(Handler handler);
    // The service's first message of the session: it is there and listens.
    // What a page waits for before it runs.
    void addServiceAnsweredEventHandler(Handler handler);
    void addSessionStoppedEventHandler(Handler handler);
    // Audio the backend had to let go before the service confirmed it, while
    // the session goes on (unheardSeconds says how much). Below 0 when a
    // final covered audio told lost earlier after all: that much is taken
    // back. Not an end: the session's own end still comes as stopped or
    // canceled.
    void addAudioLostEventHandler(Handler handler);

    void startContinuousRecognition();
    void stopContinuousRecognition();
    // Start or stop on a worker thread without waiting. The calls asked of one
    // recogniser run one at a time and in the order they were asked, so a
    // stop asked while its start is still under way runs after it and leaves
    // the recogniser stopped. `done`, when given, runs on the worker after
    // the call. The recogniser stays alive until its calls have run.
    void startContinuousRecognitionAsync(std::function<void()> done = {});
    void stopContinuousRecognitionAsync(std::function<void()> done = {});

    void setAuthorizationToken(const QString& token);
    QString authorizationToken() const;

    Kind kind() const { return kind_; }
    std::shared_ptr<SpeechConfig> config() const { return config_; }
    std::shared_ptr<AudioConfig> audioConfig() const { return audio_; }

    // Called by backends, on their own threads.
    void deliverRecognizing(const RecognitionEventArgs& args);
    void deliverRecognized(const RecognitionEventArgs& args);
    void deliverCanceled(const RecognitionEventArgs& args);
    void deliverSessionStarted();
    void deliverServiceAnswered();
    void deliverSessionStopped();
    void deliverAudioLost(const RecognitionEventArgs& args);

protected:
    Recognizer(Kind kind, std::shared_ptr<SpeechConfig> config, std::shared_ptr<AudioConfig> audio);
    // Asks the current backend for an engine; false (with *error) when refused.
    bool attachEngine(QString* error);

private:
    void deliver(const std::vector<Handler>& handlers, const RecognitionEventArgs& args);
    void enqueueControl(bool start, std::function<void()> done);
    void runControls();

    Kind kind_;
    std::shared_ptr<SpeechConfig> config_;
    std::shared_ptr<AudioConfig> audio_;
    std::unique_ptr<RecognizerEngine> engine_;
    mutable std::mutex mutex_;
    QString token_;
    std::vector<Handler> recognizing_, recognized_, canceled_, sessionStarted_, serviceAnswered_, sessionStopped_,
        audioLost_;

    struct Control {
        bool start = false;
        std::function<void()> done;
    };
    std::mutex controlMutex_;
    std::deque<Control> controls_;
    bool runningControls_ = false;
};

class SpeechRecognizer : public Recognizer {
public:
    static std::shared_ptr<SpeechRecognizer> create(std::shared_ptr<SpeechConfig> config,
                                                    std::shared_ptr<AudioConfig> audio, QString* error = nullptr);

private:
    using Recognizer::Recognizer;
};

class TranslationRecognizer : public Recognizer {
public:
    static std::shared_ptr<TranslationRecognizer> create(std::shared_ptr<SpeechTranslationConfig> config,
                                                         std::shared_ptr<AudioConfig> audio,
                                                         QString* error = nullptr);
    QStringList targetLanguages() const;

private:
    using Recognizer::Recognizer;
};

} // namespace speech
