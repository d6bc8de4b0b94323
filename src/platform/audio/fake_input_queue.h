#pragma once

#include "platform/audio/audio_input_queue.h"

#include <QStringList>

#include <atomic>
#include <mutex>
#include <vector>

namespace audio {

class FakeInputQueueFactory;

// A queue that a test drives: `deliver` calls the input callback on the
// calling thread, as the capture thread would.
class FakeInputQueue : public AudioInputQueue {
public:
    FakeInputQueue(FakeInputQueueFactory& factory, AudioStreamFormat format, InputCallback callback);
    ~FakeInputQueue() override;

    AudioStatus setCurrentDevice(const QString& uid) override;
    AudioStatus setVolume(float volume) override;
    AudioStatus enableLevelMetering(bool enabled) override;
    AudioStatus start() override;
    void stop() override;
    std::optional<LevelMeterState> currentLevel() override;

    // Hands a block to the callback (whether or not the queue runs, as a
    // block already in flight would).
    void deliver(const char* data, std::size_t size) { callback_(data, size); }
    void deliver(const QByteArray& bytes) { deliver(bytes.constData(), std::size_t(bytes.size())); }

    AudioStreamFormat format;
    QString currentDevice;
    std::atomic<bool> running = false; // an engine starts its microphone on a thread of its own
    bool metering = false;
    float volume = 0;
    int levelReads = 0;

private:
    FakeInputQueueFactory& factory_;
    InputCallback callback_;
};

class FakeInputQueueFactory : public AudioInputQueueFactory {
public:
    std::unique_ptr<AudioInputQueue> newInput(const AudioStreamFormat& format,
                                              AudioInputQueue::InputCallback callback,
                                              AudioStatus* status) override;

    // The queue made last, while it lives. An engine makes and ends its
    // microphone on a thread of its own while the test looks.
    FakeInputQueue* last() const {
        std::lock_guard lock(liveMutex);
        return live.empty() ? nullptr : live.back();
    }

    // Failures to answer with, and the devices a queue may be pointed at.
    AudioStatus newInputStatus = kAudioNoError;
    AudioStatus startStatus = kAudioNoError;
    QStringList knownDevices;
    std::optional<LevelMeterState> level;

    // Counted once the queue is made and last() finds it: a test that waits
    // for the count may use it at once.
    std::atomic<int> created = 0;
    std::vector<FakeInputQueue*> live; // under liveMutex where queues are made off the test's thread
    mutable std::mutex liveMutex;
};

}  // namespace audio
