#include "platform/audio/pulse_input_queue.h"

#include "platform/audio/level_meter.h"
#include "platform/audio/pulse_device_system.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QByteArray>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

namespace {

// What the capture thread shares with its queue; it outlives the queue when
// the queue is stopped from inside its own callback.
struct CaptureState {
    std::atomic<bool> running{false};
    std::mutex callbackMutex;  // held while a block is handed on
    std::atomic<bool> metering{false};
    std::mutex levelMutex;
    std::optional<LevelMeterState> level;
};

class PulseInputQueue : public AudioInputQueue {
public:
    PulseInputQueue(const AudioStreamFormat& format, InputCallback callback)
        : format_(format), callback_(std::move(callback)), state_(std::make_shared<CaptureState>()) {}

    ~PulseInputQueue() override { stop(); }

    AudioStatus setCurrentDevice(const QString& uid) override {
        QString source = PulseDeviceSystem::captureSourceName(uid);
        if (source.isEmpty()) return -PA_ERR_NOENTITY;
        source_ = source.toUtf8();
        return kAudioNoError;
    }

    AudioStatus setVolume(float) override { return kAudioNoError; }

    AudioStatus enableLevelMetering(bool enabled) override {
        state_->metering = enabled;
        return kAudioNoError;
    }

    AudioStatus start() override {
        if (thread_.joinable()) return kAudioNoError;
        pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(format_.sampleRate), uint8_t(format_.channels)};
        const uint32_t block = uint32_t(format_.bytesPerFrame() * format_.sampleRate / 50);
        pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), block};
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "Tolkaro", PA_STREAM_RECORD,
                                          source_.isEmpty() ? nullptr : source_.constData(), "capture",
                                          &spec, nullptr, &attr, &error);
        if (!stream) return error > 0 ? -error : -1;
        // A fresh state: a thread left from an earlier stop must stay stopped.
        auto state = std::make_shared<CaptureState>();
        state->metering = state_->metering.load();
        state_ = state;
        state_->running = true;
        thread_ = std::thread([stream, block, state = state_, callback = callback_] {
            std::vector<char> buffer(block);
            while (state->running) {
                int error = 0;
                if (pa_simple_read(stream, buffer.data(), buffer.size(), &error) < 0) break;
                std::lock_guard handing(state->callbackMutex);
                if (!state->running) break;
                if (state->metering) {
                    auto level = measureLevel(buffer.data(), buffer.size());
                    std::lock_guard lock(state->levelMutex);
                    state->level = level;
                }
                callback(buffer.data(), buffer.size());
            }
            pa_simple_free(stream);
        });
        return kAudioNoError;
    }

    // Does not wait for the read in progress, which on an idle device may
    // take up to the server's idle block (two seconds for a null sink): it
    // waits only for a block being handed on, then lets the thread end on
    // its own.
    void stop() override {
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            state_->running = false;  // called from the callback itself
        } else {
            std::lock_guard handing(state_->callbackMutex);
            state_->running = false;
        }
        thread_.detach();
    }

    std::optional<LevelMeterState> currentLevel() override {
        std::lock_guard lock(state_->levelMutex);
        return state_->level;
    }

private:
    AudioStreamFormat format_;
    InputCallback callback_;
    QByteArray source_;
    std::shared_ptr<CaptureState> state_;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<AudioInputQueue> PulseInputQueueFactory::newInput(const AudioStreamFormat& format,
                                                                  AudioInputQueue::InputCallback callback,
                                                                  AudioStatus* status) {
    if (format.sampleRate <= 0 || format.channels <= 0 || !callback) {
        if (status) *status = -PA_ERR_INVALID;
        return nullptr;
    }
    if (status) *status = kAudioNoError;
    return std::make_unique<PulseInputQueue>(format, std::move(callback));
}

AudioInputQueueFactory& systemInputQueueFactory() {
    static PulseInputQueueFactory factory;
    return factory;
}

}  // namespace audio
