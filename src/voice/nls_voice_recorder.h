#pragma once

#include "platform/audio/audio_input_queue.h"
#include "voice/main_queue_context.h"
#include "voice/voice_frame_chunker.h"

#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

// Told about a recorder's start, stop and frames. Frames arrive on the
// capture thread; start and stop on the main queue.
class NlsVoiceRecorderDelegate {
public:
    virtual ~NlsVoiceRecorderDelegate() = default;
    virtual void recorderDidStart() = 0;
    virtual void recorderDidStop() = 0;
    // One 640-byte frame; the view is valid only during the call.
    virtual void voiceRecorded(QByteArrayView frame) = 0;
    virtual void voiceDidFail(const QString& error) = 0;
};

// Captures the default input device (or the device named by deviceUID) at
// 16 kHz, 16-bit mono and hands the audio on in frames of 640 bytes.
class NlsVoiceRecorder {
public:
    static constexpr int stateIdle = 0;
    static constexpr int stateStarted = 1;
    static constexpr int stateStopped = 2;
    static const audio::AudioStreamFormat format;

    explicit NlsVoiceRecorder(audio::AudioInputQueueFactory& queues = audio::systemInputQueueFactory());
    ~NlsVoiceRecorder();
    NlsVoiceRecorder(const NlsVoiceRecorder&) = delete;
    NlsVoiceRecorder& operator=(const NlsVoiceRecorder&) = delete;

    void start();
    void stop(bool announce);
    bool isStarted() const { return state_ == stateStarted; }

    int state() const { return state_; }
    NlsVoiceRecorderDelegate* delegate() const { return delegate_; }
    void setDelegate(NlsVoiceRecorderDelegate* delegate) { delegate_ = delegate; }
    std::optional<QString> deviceUID() const;
    void setDeviceUID(const std::optional<QString>& uid);
    uint64_t currentVoiceVolume() const { return currentVoiceVolume_; }
    // The start of the next frame (0 to 639 bytes between blocks).
    QByteArrayView bufferedVoiceData() const { return chunker_.buffered(); }

    // Where the capture thread delivers each block; public so that tests and
    // benchmarks can stand in for the capture thread.
    void recorderInputCallback(const char* data, std::size_t size);

private:
    bool createAudioQueue();
    bool startAudioQueue();
    void stopAudioQueue();
    void disposeAudioQueue();
    void handleVoiceFrame(QByteArrayView frame);
    void updateCurrentVoiceVolume();

    audio::AudioInputQueueFactory& queues_;
    std::unique_ptr<audio::AudioInputQueue> mQueue_;
    std::atomic<int> state_{stateIdle};
    NlsVoiceRecorderDelegate* delegate_ = nullptr;
    std::optional<QString> deviceUID_;
    std::atomic<uint64_t> currentVoiceVolume_{0};
    VoiceFrameChunker chunker_;
    mutable std::mutex lock_;
    MainQueueContext mainQueue_;
};
