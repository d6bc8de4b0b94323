/*
 * Builds a synthesizer around an engine from the current backend and forwards speaking and
 * stopping to it.
 */
#include "platform/speechsdk/speech_synthesizer.h"

#include "platform/speechsdk/speech_backend.h"

namespace speech {

// Defined here because destroying engine_ needs the complete SynthesizerEngine, which the header
// only forward-declares.
SpeechSynthesizer::~SpeechSynthesizer() = default;

std::shared_ptr<SpeechSynthesizer> SpeechSynthesizer::create(std::shared_ptr<SpeechConfig> config,
                                                             std::shared_ptr<AudioConfig> audio, QString* error) {
    if (!config || !audio) {
        if (error)
            *error = QStringLiteral("a synthesizer needs a speech configuration and an audio configuration");
        return nullptr;
    }
    // std::make_shared could not reach the private constructor.
    std::shared_ptr<SpeechSynthesizer> synth(new SpeechSynthesizer());
    synth->config_ = std::move(config);
    synth->audio_ = std::move(audio);
    // Reads the members, since the moves above left both parameters null.
    synth->engine_ = SpeechBackend::current().createSynthesizerEngine(*synth->config_, *synth->audio_, error);
    // No object leaves without an engine, so speakText and stopSpeaking use engine_ unchecked.
    if (!synth->engine_)
        return nullptr;
    return synth;
}

SynthesisResult SpeechSynthesizer::speakText(const QString& text) {
    return engine_->speak(text);
}

void SpeechSynthesizer::stopSpeaking() {
    engine_->stopSpeaking();
}

} // namespace speech
