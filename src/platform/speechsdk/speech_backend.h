#pragma once

#include <QString>
#include <memory>

namespace speech {

class Recognizer;
class SpeechConfig;
class AudioConfig;
struct SynthesisResult;

enum class Component {
    SpeechConfig,
    TranslationConfig,
    SpeechRecognizer,
    TranslationRecognizer,
    Synthesizer,
};

// What a backend does for one recogniser: start and stop listening, follow a
// renewed token. Events go back through the owner's deliver* operations.
class RecognizerEngine {
public:
    virtual ~RecognizerEngine() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void authorizationTokenChanged(const QString&) {}
};

class SynthesizerEngine {
public:
    virtual ~SynthesizerEngine() = default;
    // Blocks until the synthesis has finished (or was stopped).
    virtual SynthesisResult speak(const QString& text) = 0;
    virtual void stopSpeaking() = 0;
};

// The service behind the speech layer. The process has one current backend;
// the default one is the scripted backend with an empty script, which accepts
// every configuration and recognises nothing, so the app runs without a
// speech service. A network backend plugs in here without touching callers.
class SpeechBackend {
public:
    virtual ~SpeechBackend() = default;

    static SpeechBackend& current();
    static void setCurrent(std::shared_ptr<SpeechBackend> backend);

    virtual bool acceptConfiguration(Component component, const QString& region, QString* error) = 0;
    virtual std::unique_ptr<RecognizerEngine> createRecognizerEngine(Recognizer& owner, QString* error) = 0;
    virtual std::unique_ptr<SynthesizerEngine> createSynthesizerEngine(const SpeechConfig& config,
                                                                       const AudioConfig& audio,
                                                                       QString* error) = 0;
};

} // namespace speech
