/*
 * Captures the input device and delivers its sound as frames, with a volume level kept alongside.
 * A start makes the queue, starts it, empties the chunker and then opens the state gate; a stop
 * closes that gate first and takes the queue down after it. Frames go straight to the delegate on
 * the thread that brings the block, while news of start and stop is posted to the main queue. The
 * lock covers making and releasing the queue and access to the device UID.
 */
#include "voice/nls_voice_recorder.h"

#include "voice/voice_level.h"
#include "voice/voice_log.h"

const audio::AudioStreamFormat NlsVoiceRecorder::format{16000, 1};

NlsVoiceRecorder::NlsVoiceRecorder(audio::AudioInputQueueFactory& queues) : queues_(queues) {}

NlsVoiceRecorder::~NlsVoiceRecorder() {
    // Only a started recorder has to close the gate and stop its queue; the release below does
    // nothing when there is no queue.
    if (state_ == stateStarted) {
        state_ = stateStopped;
        stopAudioQueue();
    }
    disposeAudioQueue();
}

std::optional<QString> NlsVoiceRecorder::deviceUID() const {
    std::lock_guard guard(lock_);
    return deviceUID_;
}

void NlsVoiceRecorder::setDeviceUID(const std::optional<QString>& uid) {
    std::lock_guard guard(lock_);
    deviceUID_ = uid;
}

void NlsVoiceRecorder::start() {
    if (state_ == stateStarted) {
        voiceLog(QStringLiteral("in recorder _start, state has started!"));
        return;
    }
    if (!createAudioQueue()) return;
    if (!startAudioQueue()) return;
    chunker_.clear();
    state_ = stateStarted;
    // The delegate is read when this runs, not when it is posted. It is a plain pointer, so it
    // must be cleared with setDelegate(nullptr) before the object behind it goes.
    mainQueue_.post([this] {
        if (delegate_) delegate_->recorderDidStart();
    });
}

bool NlsVoiceRecorder::createAudioQueue() {
    std::lock_guard guard(lock_);
    if (mQueue_) return true;
    audio::AudioStatus status = audio::kAudioNoError;
    mQueue_ = queues_.newInput(format, [this](const char* data, std::size_t size) {
        recorderInputCallback(data, size);
    }, &status);
    // No queue was made: start() returns with the state as it was, and a later start tries again.
    if (!mQueue_) return false;
    if (deviceUID_ && !deviceUID_->isEmpty()) {
        audio::AudioStatus s = mQueue_->setCurrentDevice(*deviceUID_);
        if (s != audio::kAudioNoError)
            voiceLog(QStringLiteral("AudioQueueSetProperty current device error %1").arg(s));
    }
    mQueue_->setVolume(1.0f);
    return true;
}

bool NlsVoiceRecorder::startAudioQueue() {
    audio::AudioStatus status = mQueue_->start();
    if (status != audio::kAudioNoError) {
        voiceLog(QStringLiteral("AudioQueueStart error %1").arg(status));
        // A queue that would not start is released, so that the next start makes a new one and
        // applies the device UID afresh.
        disposeAudioQueue();
        return false;
    }
    mQueue_->enableLevelMetering(true);
    return true;
}

void NlsVoiceRecorder::stop(bool announce) {
    if (state_ == stateStopped) {
        voiceLog(QStringLiteral("in recorder stop, state has stopped!"));
        return;
    }
    // Closed before the queue stops, so blocks still coming in are ignored and none of them
    // refills the chunker.
    state_ = stateStopped;
    stopAudioQueue();
    disposeAudioQueue();
    chunker_.clear();  // a partial frame is dropped
    if (announce) {
        mainQueue_.post([this] {
            if (delegate_) delegate_->recorderDidStop();
        });
    }
}

void NlsVoiceRecorder::stopAudioQueue() {
    if (mQueue_) mQueue_->stop();
}

void NlsVoiceRecorder::disposeAudioQueue() {
    std::lock_guard guard(lock_);
    mQueue_.reset();
}

void NlsVoiceRecorder::recorderInputCallback(const char* data, std::size_t size) {
    if (state_ != stateStarted) {
        voiceLog(QStringLiteral("WARN: - recorder is stopped, ignoring the callback data %1 bytes").arg(size));
        return;
    }
    while (auto frame = chunker_.next(data, size)) handleVoiceFrame(*frame);
}

void NlsVoiceRecorder::handleVoiceFrame(QByteArrayView frame) {
    // The level is brought up to date first, so a delegate that asks for the volume during its
    // call gets the newest reading.
    updateCurrentVoiceVolume();
    if (delegate_) delegate_->voiceRecorded(frame);
}

void NlsVoiceRecorder::updateCurrentVoiceVolume() {
    // One counter for the whole process: the level is read on every fourth frame.
    static std::atomic<int> counter{0};
    if (!mQueue_) return;
    // fetch_add returns the count before the addition: 0, 1 and 2 leave here, 3 goes on to read
    // the level and set the count back to 0.
    if (counter.fetch_add(1) < 3) return;
    counter = 0;
    if (auto level = mQueue_->currentLevel()) currentVoiceVolume_ = voiceVolumeFromAveragePower(level->averagePower);
}
