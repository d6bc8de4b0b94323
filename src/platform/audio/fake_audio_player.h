#pragma once

#include "platform/audio/audio_player.h"

#include <QStringList>

namespace audio {

// A player that only keeps what it was asked; for tests.
class FakeAudioPlayer : public AudioPlayer {
public:
    bool play() override { return playing = true; }
    void pause() override { playing = false; }
    void stop() override { playing = false; }
    bool isPlaying() const override { return playing; }
    double duration() const override { return durationSeconds; }
    double currentTime() const override { return position; }
    void setCurrentTime(double seconds) override { position = seconds; }
    float volume() const override { return volumeValue; }
    void setVolume(float v) override { volumeValue = v; }
    // Plays to the end as a real player does: stops, rewinds, reports.
    void finish() {
        playing = false;
        position = 0.0;
        reportFinished();
    }

    bool playing = false;
    double durationSeconds = 1.0;
    double position = 0.0;
    float volumeValue = 1.0f;
    QString path;
    std::optional<QString> outputDeviceUID;
};

// Opens every path listed in `existing`, fails on others.
class FakeAudioPlayerFactory : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> open(const QString& path, const std::optional<QString>& outputDeviceUID,
                                      QString* error, SoundFileOrigin origin) override;
    std::unique_ptr<AudioPlayer> openPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                         const std::optional<QString>& outputDeviceUID) override;

    QStringList existing;
    QStringList opened;
    QList<SoundFileOrigin> origins;  // each opened file's
    FakeAudioPlayer* last = nullptr;  // the player made last (owned by the caller)
};

}  // namespace audio
