#include "platform/audio/sound_file_player.h"

#include "platform/audio/sound_file_reader.h"
#include "platform/audio/sound_file_source.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstring>

namespace audio {

namespace {

// Frames handed to the server per write: 20 ms, so that pause and stop are quick.
int64_t framesPerWrite(int sampleRate) { return std::max<int64_t>(1, int64_t(sampleRate) / 50); }

int64_t framesIn(int64_t micros, int sampleRate) { return micros * sampleRate / 1000000; }

}  // namespace

// Where the frames played come from: read on the playback thread.
class SoundFilePlayer::Source {
public:
    virtual ~Source() = default;
    // Replaces `out` with the next frames (at most a block); 0 at the end.
    virtual int64_t read(std::vector<int16_t>& out) = 0;
    // Goes back (or on) to `frame`. False when given up because `goOn`
    // went false, or when the sound cannot be read any more.
    virtual bool seek(int64_t frame, const std::atomic<bool>& goOn) = 0;
};

// A file read in blocks (SoundFileSource).
class SoundFilePlayer::FileSource : public Source {
public:
    FileSource(QString path, SoundFileOrigin origin, std::unique_ptr<SoundFileReader> reader)
        : file_(std::move(path), origin, std::move(reader)) {}

    int64_t read(std::vector<int16_t>& out) override { return file_.read(out); }
    bool seek(int64_t frame, const std::atomic<bool>& goOn) override { return file_.seek(frame, goOn); }

private:
    SoundFileSource file_;
};

// 16-bit PCM held in memory.
class SoundFilePlayer::MemorySource : public Source {
public:
    MemorySource(QByteArray pcm, int channels) : pcm_(std::move(pcm)), channels_(channels) {}

    int64_t frames() const { return pcm_.size() / 2 / channels_; }

    int64_t read(std::vector<int16_t>& out) override {
        const int64_t count = std::min<int64_t>(SoundFileReader::kFramesPerBlock, frames() - frame_);
        out.resize(size_t(std::max<int64_t>(0, count)) * size_t(channels_));
        if (count <= 0) return 0;
        std::memcpy(out.data(), pcm_.constData() + frame_ * channels_ * 2, out.size() * 2);
        frame_ += count;
        return count;
    }

    bool seek(int64_t frame, const std::atomic<bool>&) override {
        frame_ = std::clamp<int64_t>(frame, 0, frames());
        return true;
    }

private:
    QByteArray pcm_;
    int channels_;
    int64_t frame_ = 0;
};

std::unique_ptr<SoundFilePlayer> SoundFilePlayer::open(const QString& path,
                                                       const std::optional<QString>& outputDeviceUID,
                                                       QString* error, SoundFileOrigin origin) {
    std::unique_ptr<SoundFileReader> reader = SoundFileReader::open(path, error, origin);
    if (!reader) return nullptr;
    // Only the first block is read here: a recording without a single
    // readable frame cannot be played, and the caller treats it as a file
    // it cannot read. The rest is read as it plays.
    int frames = 0;
    const int16_t* first = reader->readBlock(&frames);
    if (frames <= 0) {
        if (error)
            *error = reader->damaged() ? QStringLiteral("the sound file is damaged: ") + reader->errorString()
                                       : QStringLiteral("the sound file holds no sound");
        return nullptr;
    }
    std::unique_ptr<SoundFilePlayer> player(new SoundFilePlayer);
    player->sampleRate_ = reader->sampleRate();
    player->channels_ = reader->channels();
    player->outputDeviceUID_ = outputDeviceUID;
    player->claimedFrames_ = reader->claimedFrames();
    player->pending_.assign(first, first + size_t(frames) * size_t(reader->channels()));
    player->countedFrames_ = frames;
    if (reader->atEnd()) {
        player->measured_ = true;
    } else {
        SoundFilePlayer* self = player.get();
        player->measurer_ = std::thread([self, path, origin] { self->measure(path, origin); });
    }
    player->source_ = std::make_unique<FileSource>(path, origin, std::move(reader));
    return player;
}

void SoundFilePlayer::measure(const QString& path, SoundFileOrigin origin) {
    const std::unique_ptr<SoundFileReader> reader = SoundFileReader::open(path, nullptr, origin);
    if (!reader) return;  // gone since it was opened: the claim stands
    while (!stopMeasuring_ && !reader->atEnd()) {
        reader->skip(SoundFileReader::kFramesPerBlock);
        countedFrames_ = reader->position();
    }
    if (reader->atEnd()) measured_ = true;
}

std::unique_ptr<SoundFilePlayer> SoundFilePlayer::fromPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                                          const std::optional<QString>& outputDeviceUID) {
    std::unique_ptr<SoundFilePlayer> player(new SoundFilePlayer);
    player->sampleRate_ = format.sampleRate;
    player->channels_ = format.channels;
    player->outputDeviceUID_ = outputDeviceUID;
    if (format.channels > 0) {
        auto source = std::make_unique<MemorySource>(pcm, format.channels);
        player->countedFrames_ = source->frames();
        player->source_ = std::move(source);
    }
    player->measured_ = true;
    return player;
}

SoundFilePlayer::~SoundFilePlayer() {
    endThread();
    stopMeasuring_ = true;
    if (measurer_.joinable()) measurer_.join();
}

bool SoundFilePlayer::play() {
    std::unique_lock lock(mutex_);
    if (running_ && !finished_) {
        paused_ = false;
        changed_.notify_all();
        return true;
    }
    lock.unlock();
    endThread();  // a thread that played to the end
    if (!source_ || sampleRate_ <= 0 || channels_ <= 0 || channels_ > SoundFileReader::kMaxChannels) return false;

    pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sampleRate_), uint8_t(channels_)};
    const uint32_t block = uint32_t(framesPerWrite(sampleRate_) * channels_ * 2);
    // A short buffer on the server: position and pause follow the sound closely.
    pa_buffer_attr attr{uint32_t(block * 4), uint32_t(block * 2), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    // The usual layout for the channels there is one for, auxiliary
    // channels beyond (the server has no default map for 7 or 8 channels, say).
    pa_channel_map map{};
    pa_channel_map_init_extend(&map, unsigned(channels_), PA_CHANNEL_MAP_DEFAULT);
    const QByteArray device = outputDeviceUID_ ? outputDeviceUID_->toUtf8() : QByteArray();
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Tolkaro", PA_STREAM_PLAYBACK,
                                      device.isEmpty() ? nullptr : device.constData(), "playback", &spec, &map,
                                      &attr, &error);
    if (!stream) return false;
    lock.lock();
    running_ = true;
    paused_ = false;
    finished_ = false;
    latencyFrames_ = 0;
    thread_ = std::thread([this, stream] { feed(stream); });
    return true;
}

void SoundFilePlayer::feed(pa_simple* stream) {
    const size_t channels = size_t(channels_);
    const size_t writeSamples = size_t(framesPerWrite(sampleRate_)) * channels;
    // What a pause can take back: the server holds a few writes; half a
    // second covers that and the sink's own latency.
    const size_t recentCap = std::max(writeSamples * 8, size_t(sampleRate_ / 2) * channels);
    std::vector<int16_t> scaled;
    bool drained = false;
    std::unique_lock lock(mutex_);
    if (nextFrame_ != position_) {
        // Moved, rewound or stopped: the sound is read again from there.
        const int64_t target = position_;
        lock.unlock();
        pending_.clear();
        pendingOffset_ = 0;
        recent_.clear();
        const bool found = source_->seek(target, running_);
        lock.lock();
        nextFrame_ = found ? target : -1;
        if (!found) running_ = false;
    }
    while (running_) {
        if (paused_) {
            lock.unlock();
            int ignored = 0;
            // A paused sound stops at once; what was sent but not heard
            // yet plays again on resume.
            const pa_usec_t latency = pa_simple_get_latency(stream, &ignored);
            pa_simple_flush(stream, &ignored);
            lock.lock();
            const int64_t unheard =
                std::min<int64_t>(framesIn(int64_t(latency), sampleRate_), int64_t(recent_.size() / channels));
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(pendingOffset_));
            pending_.insert(pending_.begin(), recent_.end() - std::ptrdiff_t(size_t(unheard) * channels),
                            recent_.end());
            pendingOffset_ = 0;
            recent_.clear();
            nextFrame_ -= unheard;
            position_ = nextFrame_;
            latencyFrames_ = 0;
            changed_.wait(lock, [this] { return !running_ || !paused_; });
            continue;
        }
        if (pendingOffset_ >= pending_.size()) {
            lock.unlock();
            pendingOffset_ = 0;
            const int64_t read = source_->read(pending_);
            if (read <= 0) {
                int ignored = 0;
                pa_simple_drain(stream, &ignored);
            }
            lock.lock();
            if (read <= 0) {
                drained = true;
                break;
            }
            continue;
        }
        const size_t count = std::min(writeSamples, pending_.size() - pendingOffset_);
        const float gain = volume_;
        lock.unlock();
        scaled.resize(count);
        const int16_t* samples = pending_.data() + pendingOffset_;
        for (size_t i = 0; i < count; ++i)
            scaled[i] = int16_t(std::clamp(float(samples[i]) * gain, -32768.0f, 32767.0f));
        int error = 0;
        const bool written = pa_simple_write(stream, scaled.data(), count * 2, &error) >= 0;
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        lock.lock();
        if (!written) break;
        recent_.insert(recent_.end(), samples, samples + count);
        if (recent_.size() > recentCap)
            recent_.erase(recent_.begin(), recent_.begin() + std::ptrdiff_t(recent_.size() - recentCap));
        pendingOffset_ += count;
        nextFrame_ += int64_t(count / channels);
        position_ = nextFrame_;
        latencyFrames_ = framesIn(int64_t(latency), sampleRate_);
    }
    // Played to the end: stopped and rewound, so the next play() starts
    // over, and the owner hears of it on the main thread.
    if (drained) position_ = 0;
    finished_ = true;
    latencyFrames_ = 0;
    lock.unlock();
    pa_simple_free(stream);
    if (drained) {
        std::weak_ptr<bool> alive = alive_;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive] {
            if (alive.lock()) reportFinished();
        });
    }
}

void SoundFilePlayer::pause() {
    std::lock_guard lock(mutex_);
    if (running_ && !finished_) paused_ = true;
}

void SoundFilePlayer::endThread() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    paused_ = false;
    finished_ = true;
}

void SoundFilePlayer::stop() {
    endThread();
    std::lock_guard lock(mutex_);
    position_ = 0;
}

bool SoundFilePlayer::isPlaying() const {
    std::lock_guard lock(mutex_);
    return running_ && !paused_ && !finished_;
}

double SoundFilePlayer::duration() const {
    if (sampleRate_ <= 0) return 0.0;
    int64_t frames = countedFrames_;
    if (!measured_) {
        std::lock_guard lock(mutex_);
        frames = std::max({frames, claimedFrames_.value_or(0), position_});
    }
    return double(frames) / double(sampleRate_);
}

double SoundFilePlayer::currentTime() const {
    if (sampleRate_ <= 0) return 0.0;
    int64_t heard = 0;
    {
        std::lock_guard lock(mutex_);
        heard = std::max<int64_t>(0, position_ - latencyFrames_);
    }
    return std::min(double(heard) / double(sampleRate_), duration());
}

void SoundFilePlayer::setCurrentTime(double seconds) {
    if (sampleRate_ <= 0) return;
    // The furthest a seek goes is the end of the sound: counted, or while the
    // count goes on, the most the player knows of (the header's claim, or
    // what has been counted so far). The bound is applied before the time
    // becomes a frame, as a time far past it (or a header's rate of
    // gigahertz) makes more frames than an integer holds. NaN is the start.
    const int64_t last = measured_ ? countedFrames_.load()
                                   : std::max(claimedFrames_.value_or(0), countedFrames_.load());
    const double wanted = seconds > 0 ? seconds * double(sampleRate_) : 0.0;
    const int64_t frame = wanted < double(last) ? int64_t(wanted) : last;
    const bool wasPlaying = isPlaying();
    endThread();
    {
        std::lock_guard lock(mutex_);
        position_ = frame;
    }
    if (wasPlaying) play();
}

void SoundFilePlayer::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

std::unique_ptr<AudioPlayer> SoundFilePlayerFactory::open(const QString& path,
                                                          const std::optional<QString>& outputDeviceUID,
                                                          QString* error, SoundFileOrigin origin) {
    return SoundFilePlayer::open(path, outputDeviceUID, error, origin);
}

std::unique_ptr<AudioPlayer> SoundFilePlayerFactory::openPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                                             const std::optional<QString>& outputDeviceUID) {
    return SoundFilePlayer::fromPcm(pcm, format, outputDeviceUID);
}

AudioPlayerFactory& systemAudioPlayerFactory() {
    static SoundFilePlayerFactory factory;
    return factory;
}

}  // namespace audio
