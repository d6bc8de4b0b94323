#pragma once

#include "platform/audio/audio_input_queue.h"

#include <QString>
#include <cstdint>
#include <memory>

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
// The file is readable at every moment: its header is brought up to date
// with each block, so a recorder that never reaches stop (a crash, a kill)
// leaves a file that plays what was recorded.
class AudioFileRecorder {
public:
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
};

}  // namespace audio
