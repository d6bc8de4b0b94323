#pragma once

#include "platform/audio/audio_input_queue.h"

namespace audio {

// Average (RMS) and peak power of a block of 16-bit samples, in dB relative
// to full scale; silence reads as -120 dB.
LevelMeterState measureLevel(const char* data, std::size_t size);

}  // namespace audio
