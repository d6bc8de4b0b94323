#pragma once

#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/recognition_result.h"
#include "platform/speechsdk/speech_config.h"

#include <memory>

namespace speech {

class SynthesizerEngine;

// Speaks text in the configuration's voice and language. speakText blocks
// until the synthesis has finished: call it off the main thread.
class SpeechSynthesizer {
public:
    ~SpeechSynthesizer();
    static std::shared_ptr<SpeechSynthesizer> create(std::shared_ptr<SpeechConfig> config,
                                                     std::shared_ptr<AudioConfig> audio, QString* error = nullptr);

    SynthesisResult speakText(const QString& text);
    void stopSpeaking();

    std::shared_ptr<SpeechConfig> config() const { return config_; }

private:
    SpeechSynthesizer() = default;
    std::shared_ptr<SpeechConfig> config_;
    std::shared_ptr<AudioConfig> audio_;
    std::unique_ptr<SynthesizerEngine> engine_;
};

} // namespace speech
