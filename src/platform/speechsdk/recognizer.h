#pragma once

#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognition_result.h"
#include "platform/speechsdk/speech_config.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace speech {

class RecognizerEngine;

// Continuous speech recognition (and, for TranslationRecognizer, translation)
// over an audio configuration. Handlers run on the backend's event thread,
// never on the caller's: consumers move to the main thread before touching
// views. start/stop may block briefly and are meant for a worker thread.
class Recognizer {
public:
    using Handler = std::function<void(const RecognitionEventArgs&)>;
    enum class Kind { Speech, Translation };

    virtual ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    void addRecognizingEventHandler(Handler handler);
    void addRecognizedEventHandler(Handler handler);
    void addCanceledEventHandler(Handler handler);
    void addSessionStartedEventHandler(Handler handler);
    void addSessionStoppedEventHandler(Handler handler);

    void startContinuousRecognition();
    void stopContinuousRecognition();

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
    void deliverSessionStopped();

protected:
    Recognizer(Kind kind, std::shared_ptr<SpeechConfig> config, std::shared_ptr<AudioConfig> audio);
    // Asks the current backend for an engine; false (with *error) when refused.
    bool attachEngine(QString* error);

private:
    void deliver(const std::vector<Handler>& handlers, const RecognitionEventArgs& args);

    Kind kind_;
    std::shared_ptr<SpeechConfig> config_;
    std::shared_ptr<AudioConfig> audio_;
    std::unique_ptr<RecognizerEngine> engine_;
    mutable std::mutex mutex_;
    QString token_;
    std::vector<Handler> recognizing_, recognized_, canceled_, sessionStarted_, sessionStopped_;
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
