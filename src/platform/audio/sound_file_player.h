#pragma once

#include "platform/audio/audio_player.h"

#include <QBuffer>
#include <QByteArray>
#include <QPointer>

class QAudioSink;

namespace audio {

// Decodes the whole file with libsndfile and plays it with a Qt audio sink.
class SoundFilePlayer : public AudioPlayer {
public:
    static std::unique_ptr<SoundFilePlayer> open(const QString& path, const std::optional<QString>& outputDeviceUID,
                                                 QString* error);
    static std::unique_ptr<SoundFilePlayer> fromPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                                    const std::optional<QString>& outputDeviceUID);
    ~SoundFilePlayer() override;

    bool play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override;
    double duration() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    float volume() const override { return volume_; }
    void setVolume(float volume) override;

private:
    SoundFilePlayer() = default;
    qint64 bytesPerSecond() const { return qint64(sampleRate_) * channels_ * 2; }
    // The sink ran out of sound at the end of the buffer.
    void finishAtEnd();

    QByteArray pcm_;
    QBuffer buffer_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::optional<QString> outputDeviceUID_;
    QAudioSink* sink_ = nullptr;
    float volume_ = 1.0f;
    qint64 startOffset_ = 0;  // where in pcm_ the sink started
    bool paused_ = false;
};

class SoundFilePlayerFactory : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> open(const QString& path, const std::optional<QString>& outputDeviceUID,
                                      QString* error) override;
    std::unique_ptr<AudioPlayer> openPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                         const std::optional<QString>& outputDeviceUID) override;
};

}  // namespace audio
