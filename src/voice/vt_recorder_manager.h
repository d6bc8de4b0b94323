#pragma once

#include "voice/nls_voice_recorder.h"

#include <functional>
#include <mutex>

// The one shared owner of the capture recorder: passes every frame to the
// replaceable closure audioDataSubject, on the capture thread.
class VtRecorderManager : public NlsVoiceRecorderDelegate {
public:
    using FrameHandler = std::function<void(QByteArrayView frame)>;

    static VtRecorderManager& shared();
    explicit VtRecorderManager(audio::AudioInputQueueFactory& queues = audio::systemInputQueueFactory());
    ~VtRecorderManager() override;

    NlsVoiceRecorder& recorder() { return recorder_; }

    // A page sets its frame handler after starting capture; the handler may
    // be replaced while frames flow (the swap waits for a frame in progress,
    // so a handler must not replace itself).
    void setAudioDataSubject(FrameHandler handler);
    bool hasAudioDataSubject() const;

    void recorderDidStart() override;
    void recorderDidStop() override;
    void voiceRecorded(QByteArrayView frame) override;
    void voiceDidFail(const QString& error) override;

private:
    NlsVoiceRecorder recorder_;
    mutable std::mutex subjectMutex_;
    FrameHandler audioDataSubject_;
};
