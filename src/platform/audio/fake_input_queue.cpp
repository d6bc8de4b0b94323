#include "platform/audio/fake_input_queue.h"

namespace audio {

FakeInputQueue::FakeInputQueue(FakeInputQueueFactory& factory, AudioStreamFormat f, InputCallback callback)
    : format(f), factory_(factory), callback_(std::move(callback)) {
    std::lock_guard lock(factory_.liveMutex);
    factory_.live.push_back(this);
}

FakeInputQueue::~FakeInputQueue() {
    std::lock_guard lock(factory_.liveMutex);
    std::erase(factory_.live, this);
}

AudioStatus FakeInputQueue::setCurrentDevice(const QString& uid) {
    if (!factory_.knownDevices.contains(uid)) return -1;
    currentDevice = uid;
    return kAudioNoError;
}

AudioStatus FakeInputQueue::setVolume(float v) {
    volume = v;
    return kAudioNoError;
}

AudioStatus FakeInputQueue::enableLevelMetering(bool enabled) {
    metering = enabled;
    return kAudioNoError;
}

AudioStatus FakeInputQueue::start() {
    if (factory_.startStatus != kAudioNoError) return factory_.startStatus;
    running = true;
    return kAudioNoError;
}

void FakeInputQueue::stop() { running = false; }

std::optional<LevelMeterState> FakeInputQueue::currentLevel() {
    ++levelReads;
    return factory_.level;
}

std::unique_ptr<AudioInputQueue> FakeInputQueueFactory::newInput(const AudioStreamFormat& format,
                                                                 AudioInputQueue::InputCallback callback,
                                                                 AudioStatus* status) {
    if (status) *status = newInputStatus;
    if (newInputStatus != kAudioNoError) return nullptr;
    auto queue = std::make_unique<FakeInputQueue>(*this, format, std::move(callback));
    ++created;
    return queue;
}

}  // namespace audio
