/*
 * Captures one side of a meeting and passes it on as fixed-size frames. A start makes and starts
 * an input queue, and the queue hands each block to the input callback, which cuts it into frames
 * for the delegate on the same thread. The atomic state is the gate between the two sides: blocks
 * count only while it says started. Failures go to the delegate through the main queue. The
 * delegate is held weakly, so one that has gone hears nothing.
 */
#include "voice/meeting_voice_recorder.h"

#include "voice/voice_level.h"
#include "voice/voice_log.h"

namespace {
// 16,000 samples a second on one channel: a 640-byte frame holds 320 samples of 16 bits, which is
// 20 ms of sound.
const audio::AudioStreamFormat kMeetingFormat{16000, 1};
}

MeetingVoiceRecorder::MeetingVoiceRecorder(audio::AudioInputQueueFactory& queues) : queues_(queues) {}

MeetingVoiceRecorder::~MeetingVoiceRecorder() {
    // The state changes before the queue stops, so a block delivered meanwhile is ignored instead
    // of reaching the delegate.
    state_ = State::stopped;
    if (audioQueue_) audioQueue_->stop();
    audioQueue_.reset();
}

void MeetingVoiceRecorder::start() {
    if (state_ == State::started) {
        voiceLog(QStringLiteral("in meeting recorder start, state has started!"));
        return;
    }
    if (!createAudioQueue()) return;
    if (!startAudioQueue()) return;
    // The callback leaves the chunker alone until the state is started, so clearing it first keeps
    // old bytes out of the first frame. Blocks that arrive before the state changes are dropped.
    chunker_.clear();
    state_ = State::started;
    mainQueue_.post([this] {
        if (delegate_.lock()) voiceLog(QStringLiteral("会议录音开始"));
    });
}

bool MeetingVoiceRecorder::createAudioQueue() {
    if (audioQueue_) return true;
    audio::AudioStatus status = audio::kAudioNoError;
    audioQueue_ = queues_.newInput(kMeetingFormat, [this](const char* data, std::size_t size) {
        meetingRecorderInputCallback(data, size);
    }, &status);
    if (!audioQueue_) {
        reportFailure(QStringLiteral("AudioQueueNewInput error ") + QString::number(status), status);
        return false;
    }
    // The device is chosen only when a queue is made: a UID set while recording counts from the
    // next start. If it can't be set, that is logged and recording goes on.
    if (deviceUID_ && !deviceUID_->isEmpty()) {
        audio::AudioStatus s = audioQueue_->setCurrentDevice(*deviceUID_);
        if (s != audio::kAudioNoError)
            voiceLog(QStringLiteral("AudioQueueSetProperty current device error ") + QString::number(s));
    }
    audioQueue_->setVolume(1.0f);
    return true;
}

bool MeetingVoiceRecorder::startAudioQueue() {
    if (!audioQueue_) {
        reportFailure(QStringLiteral("AudioQueue is nil"), -1);
        return false;
    }
    audio::AudioStatus status = audioQueue_->start();
    if (status != audio::kAudioNoError) {
        reportFailure(QStringLiteral("AudioQueueStart error ") + QString::number(status), status);
        // Letting the queue go makes the next start build a new one; createAudioQueue() would
        // otherwise reuse this one.
        audioQueue_.reset();
        return false;
    }
    audioQueue_->enableLevelMetering(true);
    return true;
}

void MeetingVoiceRecorder::stop(bool announce) {
    if (state_ == State::stopped) {
        voiceLog(QStringLiteral("in meeting recorder stop, state has stopped!"));
        return;
    }
    state_ = State::stopped;
    if (audioQueue_) {
        audioQueue_->stop();
        audioQueue_.reset();
    }
    chunker_.clear();  // a partial frame is dropped
    if (announce) {
        mainQueue_.post([this] {
            if (delegate_.lock()) voiceLog(QStringLiteral("会议录音结束"));
        });
    }
}

void MeetingVoiceRecorder::meetingRecorderInputCallback(const char* data, std::size_t size) {
    if (state_ != State::started) {
        voiceLog(QStringLiteral("WARN: - meeting recorder is stopped, ignoring the callback data ") +
                 QString::number(size) + QStringLiteral(" bytes"));
        return;
    }
    auto delegate = delegate_.lock();
    while (auto frame = chunker_.next(data, size)) {
        // The count runs 1, 2, 3, 4 and returns to 0, so the level is read on every fourth frame,
        // about every 80 ms of sound.
        if (++skipFrame_ >= 4) {
            skipFrame_ = 0;
            if (auto level = audioQueue_->currentLevel())
                currentVoiceVolume_ = voiceVolumeFromAveragePower(level->averagePower);
        }
        if (delegate) delegate->voiceRecorded(*frame);
    }
}

void MeetingVoiceRecorder::reportFailure(const QString& message, int code) {
    MeetingVoiceRecorderError error{code, message};
    // The closure takes a copy of the error and looks the delegate up only when it runs.
    mainQueue_.post([this, error] {
        if (auto delegate = delegate_.lock()) {
            voiceLog(QStringLiteral("会议录音失败"));
            delegate->voiceDidFail(error);
        }
    });
}
