#pragma once

#include "platform/audio/audio_input_queue.h"

namespace audio {

// Capture from the sound server: one record stream read on a thread of its
// own in blocks of 20 ms.
class PulseInputQueueFactory : public AudioInputQueueFactory {
public:
    std::unique_ptr<AudioInputQueue> newInput(const AudioStreamFormat& format,
                                              AudioInputQueue::InputCallback callback,
                                              AudioStatus* status) override;
};

}  // namespace audio
