#pragma once

#include "platform/audio/audio_input_queue.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace audio {

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'

// What a recording is made of. Only linear PCM is written (16-bit samples
// in a Core Audio Format file).
struct AudioRecorderSettings {
    uint32_t formatID = kAudioFormatLinearPCM;
    int numberOfChannels = 2;
    int encoderAudioQuality = 96;
    int encoderBitRate = 16;
    int sampleRate = 44100;
};

// Records the default input device into a file, as a file recorder does:
// prepare (creates the file, replacing one of that name), record, stop.
// The file is readable at every moment: each block is appended once, and the
// header's length fields are brought up to date at most once a second while
// the length grows, and at stop. A recorder that never reaches stop (a crash,
// a kill) leaves a file that plays what was recorded up to the header's last
// update, never a file whose header claims more than it holds.
class AudioFileRecorder {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The longest the header lags behind the sound written.
    static constexpr std::chrono::seconds headerInterval{1};

    // What reached the file: all bytes written, and the writes of the header
    // (those that start at the file's beginning). Kept after stop.
    struct WriteCounts {
        int64_t bytes = 0;
        int64_t headerWrites = 0;
    };

    // Null with `error` set when the settings cannot be recorded.
    static std::unique_ptr<AudioFileRecorder> create(const QString& path, const AudioRecorderSettings& settings,
                                                     AudioInputQueueFactory& queues, QString* error);
    ~AudioFileRecorder();

    void setMeteringEnabled(bool enabled) { metering_ = enabled; }
    bool isMeteringEnabled() const { return metering_; }
    bool prepareToRecord();
    bool record();
    void stop();
    bool isRecording() const { return recording_; }
    QString path() const { return path_; }
    QString description() const;
    // Brings the header's length up to all that has been written, for a
    // reader of the growing file (an export of the running session). Any
    // thread.
    void updateHeader();
    WriteCounts writeCounts() const { return {bytesWritten_.load(), headerWrites_.load()}; }
    // The time the header's updates are spaced by; the steady clock unless
    // set (before prepareToRecord).
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    AudioFileRecorder(const QString& path, const AudioRecorderSettings& settings, AudioInputQueueFactory& queues);
    void write(const char* data, std::size_t size);

    QString path_;
    AudioRecorderSettings settings_;
    AudioInputQueueFactory& queues_;
    std::unique_ptr<AudioInputQueue> queue_;
    struct SoundFile;
    std::unique_ptr<SoundFile> file_;
    bool metering_ = false;
    bool recording_ = false;
    std::mutex fileLock_;  // the capture thread's writes against updateHeader
    Clock clock_ = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point headerWrittenAt_;
    std::atomic<int64_t> bytesWritten_{0};
    std::atomic<int64_t> headerWrites_{0};
};

}  // namespace audio
