#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace audio {

// Signed 16-bit little-endian linear PCM.
struct AudioStreamFormat {
    int sampleRate = 16000;
    int channels = 1;

    int bytesPerFrame() const { return 2 * channels; }
    bool operator==(const AudioStreamFormat&) const = default;
};

struct LevelMeterState {
    float averagePower = 0;  // dB relative to full scale
    float peakPower = 0;
};

// Status codes of queue operations: 0 is success, anything else a failure.
using AudioStatus = int;
constexpr AudioStatus kAudioNoError = 0;

// An input queue: captures one device (the default input unless another is
// set) and calls the input callback on its own capture thread with each block
// of bytes, whatever size the backend delivers.
class AudioInputQueue {
public:
    using InputCallback = std::function<void(const char* data, std::size_t size)>;

    virtual ~AudioInputQueue() = default;
    // Captures the device with this UID instead of the default input.
    virtual AudioStatus setCurrentDevice(const QString& uid) = 0;
    virtual AudioStatus setVolume(float volume) = 0;
    virtual AudioStatus enableLevelMetering(bool enabled) = 0;
    virtual AudioStatus start() = 0;
    // Stops at once: when it returns, no callback runs any more.
    virtual void stop() = 0;
    virtual std::optional<LevelMeterState> currentLevel() = 0;
};

class AudioInputQueueFactory {
public:
    virtual ~AudioInputQueueFactory() = default;
    // Null with a failing status when no queue can be made.
    virtual std::unique_ptr<AudioInputQueue> newInput(const AudioStreamFormat& format,
                                                      AudioInputQueue::InputCallback callback,
                                                      AudioStatus* status) = 0;
};

// The machine's capture (the sound server), shared by the whole process.
AudioInputQueueFactory& systemInputQueueFactory();

}  // namespace audio
