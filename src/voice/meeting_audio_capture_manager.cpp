#include "voice/meeting_audio_capture_manager.h"

void MeetingVoiceRecorderProxy::setOnData(DataHandler handler) {
    DataHandler old;
    std::lock_guard lock(mutex_);
    old = std::exchange(onData_, std::move(handler));
}

void MeetingVoiceRecorderProxy::setOnError(ErrorHandler handler) {
    std::lock_guard lock(mutex_);
    onError_ = std::move(handler);
}

bool MeetingVoiceRecorderProxy::hasOnData() const {
    std::lock_guard lock(mutex_);
    return bool(onData_);
}

bool MeetingVoiceRecorderProxy::hasOnError() const {
    std::lock_guard lock(mutex_);
    return bool(onError_);
}

void MeetingVoiceRecorderProxy::voiceRecorded(QByteArrayView frame) {
    std::lock_guard lock(mutex_);
    if (onData_) onData_(frame);
}

void MeetingVoiceRecorderProxy::voiceDidFail(const MeetingVoiceRecorderError& error) {
    ErrorHandler handler;
    {
        std::lock_guard lock(mutex_);
        handler = onError_;
    }
    if (handler) handler(error);
}

MeetingAudioCaptureManager& MeetingAudioCaptureManager::shared() {
    static MeetingAudioCaptureManager instance;
    return instance;
}

MeetingAudioCaptureManager::MeetingAudioCaptureManager(audio::AudioInputQueueFactory& queues)
    : micRecorder_(queues),
      systemRecorder_(queues),
      micProxy_(std::make_shared<MeetingVoiceRecorderProxy>()),
      systemProxy_(std::make_shared<MeetingVoiceRecorderProxy>()) {
    micRecorder_.setDelegate(micProxy_);
    systemRecorder_.setDelegate(systemProxy_);
}

void MeetingAudioCaptureManager::stopAll() {
    if (micRecorder_.state() == MeetingVoiceRecorder::State::started) micRecorder_.stop(true);
    if (systemRecorder_.state() == MeetingVoiceRecorder::State::started) systemRecorder_.stop(true);
    micProxy_->setOnData(nullptr);
    micProxy_->setOnError(nullptr);
    systemProxy_->setOnData(nullptr);
    systemProxy_->setOnError(nullptr);
    micRecorder_.setDeviceUID(std::nullopt);
    systemRecorder_.setDeviceUID(std::nullopt);
}
