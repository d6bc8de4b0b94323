#pragma once

#include "platform/audio/audio_input_queue.h"
#include "voice/main_queue_context.h"
#include "voice/voice_frame_chunker.h"

#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

// An error of a meeting recorder: the failing status (or -1) and its message.
struct MeetingVoiceRecorderError {
    static inline const QString domain = QStringLiteral("MeetingVoiceRecorderErrorDomain");
    int code = 0;
    QString localizedDescription;
};

class MeetingVoiceRecorderDelegate {
public:
    virtual ~MeetingVoiceRecorderDelegate() = default;
    virtual void recorderDidStart() {}
    virtual void recorderDidStop() {}
    // One 640-byte frame on the capture thread; valid only during the call.
    virtual void voiceRecorded(QByteArrayView frame) = 0;
    // On the main queue.
    virtual void voiceDidFail(const MeetingVoiceRecorderError& error) = 0;
};

// Records one side of a meeting from the device named by deviceUID (the
// default input when empty) in 640-byte frames of 16 kHz, 16-bit mono PCM.
class MeetingVoiceRecorder {
public:
    enum class State { initialized, started, stopped };

    explicit MeetingVoiceRecorder(audio::AudioInputQueueFactory& queues = audio::systemInputQueueFactory());
    ~MeetingVoiceRecorder();
    MeetingVoiceRecorder(const MeetingVoiceRecorder&) = delete;
    MeetingVoiceRecorder& operator=(const MeetingVoiceRecorder&) = delete;

    void start();
    void stop(bool announce);

    State state() const { return state_; }
    std::weak_ptr<MeetingVoiceRecorderDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<MeetingVoiceRecorderDelegate> delegate) { delegate_ = std::move(delegate); }
    std::optional<QString> deviceUID() const { return deviceUID_; }
    void setDeviceUID(const std::optional<QString>& uid) { deviceUID_ = uid; }
    uint64_t currentVoiceVolume() const { return currentVoiceVolume_; }
    QByteArrayView bufferedVoiceData() const { return chunker_.buffered(); }
    bool hasAudioQueue() const { return audioQueue_ != nullptr; }

    // Where the capture thread delivers each block.
    void meetingRecorderInputCallback(const char* data, std::size_t size);

private:
    bool createAudioQueue();
    bool startAudioQueue();
    void reportFailure(const QString& message, int code);

    audio::AudioInputQueueFactory& queues_;
    std::weak_ptr<MeetingVoiceRecorderDelegate> delegate_;
    std::optional<QString> deviceUID_;
    std::atomic<uint64_t> currentVoiceVolume_{0};
    std::unique_ptr<audio::AudioInputQueue> audioQueue_;
    std::atomic<State> state_{State::initialized};
    VoiceFrameChunker chunker_;
    int skipFrame_ = 0;
    MainQueueContext mainQueue_;
};
