#pragma once

#include "platform/audio/audio_player.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct pa_simple;

namespace audio {

// Plays a sound through a libpulse playback stream fed from a thread of its
// own. A file is read in blocks as it plays (through SoundFileReader, as an
// export reads it), so however long its sound, the player holds a block or
// two of it; opening one reads its first block only, to refuse a file
// without sound.
//
// A header's length is only a claim, and a stream may not give one at all:
// a second thread reads the file through once, off the main thread, to
// count the frames it really gives. Until it has, duration() is the claim
// (or what has been counted so far, when the header does not say).
class SoundFilePlayer : public AudioPlayer {
public:
    static std::unique_ptr<SoundFilePlayer> open(const QString& path, const std::optional<QString>& outputDeviceUID,
                                                 QString* error, SoundFileOrigin origin = SoundFileOrigin::anyFile);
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

    // True once the length of the sound is known: counted to the end of a
    // file, at once for sound held in memory.
    bool durationKnown() const { return measured_; }

private:
    class Source;
    class FileSource;
    class MemorySource;

    SoundFilePlayer() = default;
    void measure(const QString& path, SoundFileOrigin origin);  // the measuring thread
    void feed(pa_simple* stream);       // the playback thread
    void endThread();

    std::unique_ptr<Source> source_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::optional<QString> outputDeviceUID_;
    std::atomic<float> volume_{1.0f};
    // Lives as long as the player: an end reported after it is gone is dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // The length: what the header claims, and what the measuring thread has
    // counted so far (all of it once `measured_`).
    std::optional<int64_t> claimedFrames_;
    std::atomic<int64_t> countedFrames_{0};
    std::atomic<bool> measured_{false};
    std::atomic<bool> stopMeasuring_{false};
    std::thread measurer_;

    // Shared with the playback thread.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    std::atomic<bool> running_{false};  // the thread should go on
    bool paused_ = false;
    bool finished_ = true;       // nothing is being played
    int64_t position_ = 0;       // frames handed to the server
    int64_t latencyFrames_ = 0;  // of those, not heard yet

    // The playback thread's own while it runs; the caller's otherwise.
    std::vector<int16_t> pending_;  // read from the source, not sent yet
    size_t pendingOffset_ = 0;      // samples of pending_ already sent
    int64_t nextFrame_ = 0;         // the frame of the sound pending_[pendingOffset_] is; -1: unknown
    std::deque<int16_t> recent_;    // the last samples sent, for a pause to take back what was not heard
};

class SoundFilePlayerFactory : public AudioPlayerFactory {
public:
    std::unique_ptr<AudioPlayer> open(const QString& path, const std::optional<QString>& outputDeviceUID,
                                      QString* error, SoundFileOrigin origin) override;
    std::unique_ptr<AudioPlayer> openPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                         const std::optional<QString>& outputDeviceUID) override;
};

}  // namespace audio
