#pragma once

#include "voice/meeting_voice_recorder.h"

#include <functional>
#include <memory>
#include <mutex>

// Turns one meeting recorder's deliveries into closures. The closures are set
// and cleared on the main thread while frames arrive on the capture thread.
class MeetingVoiceRecorderProxy : public MeetingVoiceRecorderDelegate {
public:
    using DataHandler = std::function<void(QByteArrayView frame)>;
    using ErrorHandler = std::function<void(const MeetingVoiceRecorderError& error)>;

    void setOnData(DataHandler handler);
    void setOnError(ErrorHandler handler);
    bool hasOnData() const;
    bool hasOnError() const;

    void voiceRecorded(QByteArrayView frame) override;
    void voiceDidFail(const MeetingVoiceRecorderError& error) override;

private:
    mutable std::mutex mutex_;
    DataHandler onData_;
    ErrorHandler onError_;
};

// Records both sides of a meeting at once: the microphone and the system
// audio, each from its own device.
class MeetingAudioCaptureManager {
public:
    static MeetingAudioCaptureManager& shared();
    explicit MeetingAudioCaptureManager(audio::AudioInputQueueFactory& queues = audio::systemInputQueueFactory());

    MeetingVoiceRecorder& micRecorder() { return micRecorder_; }
    MeetingVoiceRecorder& systemRecorder() { return systemRecorder_; }
    MeetingVoiceRecorderProxy& micProxy() { return *micProxy_; }
    MeetingVoiceRecorderProxy& systemProxy() { return *systemProxy_; }

    void stopAll();

private:
    MeetingVoiceRecorder micRecorder_;
    MeetingVoiceRecorder systemRecorder_;
    std::shared_ptr<MeetingVoiceRecorderProxy> micProxy_;
    std::shared_ptr<MeetingVoiceRecorderProxy> systemProxy_;
};
