#pragma once

#include "platform/audio/audio_player.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace audio {

// Decodes the whole file with libsndfile and plays it through a libpulse
// playback stream fed from a thread of its own.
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
    void feed();  // the playback thread
    void endThread();

    QByteArray pcm_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::optional<QString> outputDeviceUID_;
    std::atomic<float> volume_{1.0f};
    // Lives as long as the player: an end reported after it is gone is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Shared with the playback thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool running_ = false;   // the thread should go on
    bool paused_ = false;
    bool finished_ = true;   // nothing is being played
    qint64 position_ = 0;    // bytes of pcm_ handed to the server
    qint64 latencyBytes_ = 0;  // of those, not heard yet
};
class SoundFilePlayerFactory : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> open(const QString& path, const std::optional<QString>& outputDeviceUID,
                                      QString* error) override;
    std::unique_ptr<AudioPlayer> openPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                         const std::optional<QString>& outputDeviceUID) override;
};

}  // namespace audio
