#pragma once

#include "platform/audio/audio_input_queue.h"
#include "platform/audio/sound_file_reader.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace audio {

// Plays one sound file, as a file player does: play, pause, stop, position,
// duration and volume (0.0 to 1.0). Used on the main thread.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual double duration() const = 0;     // seconds
    virtual double currentTime() const = 0;  // seconds
    virtual void setCurrentTime(double seconds) = 0;
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;

    // Runs each time playback reaches the end of the sound, on the main
    // thread; by then the player has stopped and rewound to the start, so
    // the next play() starts over. The handler may not destroy the player.
    void setFinishedHandler(std::function<void()> handler) { finished_ = std::move(handler); }

protected:
    void reportFinished() {
        if (finished_) finished_();
    }

private:
    std::function<void()> finished_;
};

class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;
    // Opens the file at once; null with `error` set when it cannot be read.
    // `outputDeviceUID` names the device to play to (the default output when
    // absent); `origin` says whether it is one of the program's own
    // recordings (see SoundFileOrigin).
    virtual std::unique_ptr<AudioPlayer> open(const QString& path, const std::optional<QString>& outputDeviceUID,
                                              QString* error, SoundFileOrigin origin) = 0;
    // Plays 16-bit PCM held in memory (a synthesised sentence, say).
    virtual std::unique_ptr<AudioPlayer> openPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                                 const std::optional<QString>& outputDeviceUID) = 0;
};

// Plays through libpulse playback streams.
AudioPlayerFactory& systemAudioPlayerFactory();

}  // namespace audio
