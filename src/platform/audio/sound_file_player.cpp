#include "platform/audio/sound_file_player.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <vector>

namespace audio {

namespace {

// The most samples a player holds (4 GiB of 16-bit sound).
constexpr qint64 kMaxSamples = qint64(1) << 31;
// Reserved up front per byte of the file: 16-bit PCM from 8-bit or
// compressed sources grows a few times; more than that is grown on demand.
constexpr qint64 kReserveSamplesPerFileByte = 4;
// Frames decoded per read.
constexpr sf_count_t kReadFrames = 16384;

// Bytes handed to the server per write: 20 ms, so that pause and stop are quick.
qint64 blockBytes(int sampleRate, int channels) {
    return std::max<qint64>(2 * channels, qint64(sampleRate) * channels * 2 / 50 / (2 * channels) * (2 * channels));
}

}  // namespace

std::unique_ptr<SoundFilePlayer> SoundFilePlayer::open(const QString& path,
                                                       const std::optional<QString>& outputDeviceUID,
                                                       QString* error) {
    SF_INFO info{};
    QByteArray name = QFile::encodeName(path);
    SNDFILE* file = sf_open(name.constData(), SFM_READ, &info);
    if (!file) {
        if (error) *error = QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    std::unique_ptr<SoundFilePlayer> player(new SoundFilePlayer);
    player->sampleRate_ = info.samplerate;
    player->channels_ = info.channels;
    player->outputDeviceUID_ = outputDeviceUID;
    const qint64 samples = qint64(info.frames) * info.channels;
    if (info.channels <= 0 || info.channels > 32 || info.samplerate <= 0 || samples < 0 ||
        samples > kMaxSamples) {
        sf_close(file);
        if (error) *error = QStringLiteral("unsupported sound file");
        return nullptr;
    }
    // The header's frame count is a claim, not a size: a damaged file may
    // claim billions of frames in a few bytes. What is reserved up front is
    // bounded by the bytes on disk, and the sound is read in blocks until
    // the decoder runs dry, so only what the file really holds is kept.
    const qint64 fileBytes = QFileInfo(path).size();
    const qint64 reserve = std::min(samples, std::max<qint64>(0, fileBytes) * kReserveSamplesPerFileByte);
    player->pcm_.reserve(qsizetype(std::min<qint64>(reserve, kMaxSamples) * 2));
    const qint64 blockSamples = qint64(kReadFrames) * info.channels;
    qint64 held = 0;
    while (held < samples) {
        const qint64 want = std::min(blockSamples, samples - held);
        player->pcm_.resize(qsizetype((held + want) * 2));
        const sf_count_t read =
            sf_read_short(file, reinterpret_cast<short*>(player->pcm_.data()) + held, sf_count_t(want));
        if (read <= 0) break;
        held += read;
        if (read < want) break;
    }
    // Whole frames only: a cut-off frame would swap the channels after it.
    held -= held % info.channels;
    player->pcm_.resize(qsizetype(held * 2));
    const bool damaged = sf_error(file) != SF_ERR_NO_ERROR;
    sf_close(file);
    if (held == 0) {
        // A recording without a single readable frame cannot be played: the
        // caller treats it as a file it cannot read.
        if (error) *error = damaged ? QStringLiteral("the sound file is damaged")
                                    : QStringLiteral("the sound file holds no sound");
        return nullptr;
    }
    return player;
}

std::unique_ptr<SoundFilePlayer> SoundFilePlayer::fromPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                                          const std::optional<QString>& outputDeviceUID) {
    std::unique_ptr<SoundFilePlayer> player(new SoundFilePlayer);
    player->sampleRate_ = format.sampleRate;
    player->channels_ = format.channels;
    player->outputDeviceUID_ = outputDeviceUID;
    player->pcm_ = pcm;
    return player;
}

SoundFilePlayer::~SoundFilePlayer() { endThread(); }

bool SoundFilePlayer::play() {
    std::unique_lock lock(mutex_);
    if (running_ && !finished_) {
        paused_ = false;
        changed_.notify_all();
        return true;
    }
    lock.unlock();
    endThread();  // a thread that played to the end
    if (sampleRate_ <= 0 || channels_ <= 0 || channels_ > 32) return false;

    pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sampleRate_), uint8_t(channels_)};
    const uint32_t block = uint32_t(blockBytes(sampleRate_, channels_));
    // A short buffer on the server: position and pause follow the sound closely.
    pa_buffer_attr attr{uint32_t(block * 4), uint32_t(block * 2), uint32_t(-1), uint32_t(-1), uint32_t(-1)};
    const QByteArray device = outputDeviceUID_ ? outputDeviceUID_->toUtf8() : QByteArray();
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Tolkaro", PA_STREAM_PLAYBACK,
                                      device.isEmpty() ? nullptr : device.constData(), "playback", &spec, nullptr,
                                      &attr, &error);
    if (!stream) return false;
    lock.lock();
    if (position_ >= pcm_.size()) position_ = 0;
    running_ = true;
    paused_ = false;
    finished_ = false;
    latencyBytes_ = 0;
    thread_ = std::thread([this, stream] {
        const qint64 block = blockBytes(sampleRate_, channels_);
        std::vector<int16_t> scaled;
        std::unique_lock lock(mutex_);
        bool drained = false;
        while (running_) {
            if (paused_) {
                lock.unlock();
                int ignored = 0;
                // A paused sound stops at once; what was sent but not heard
                // yet plays again on resume.
                const pa_usec_t latency = pa_simple_get_latency(stream, &ignored);
                pa_simple_flush(stream, &ignored);
                lock.lock();
                const qint64 frameBytes = qint64(channels_) * 2;
                const qint64 unheard = qint64(latency) * bytesPerSecond() / 1000000 / frameBytes * frameBytes;
                position_ = std::max<qint64>(0, position_ - unheard);
                latencyBytes_ = 0;
                changed_.wait(lock, [this] { return !running_ || !paused_; });
                continue;
            }
            if (position_ >= pcm_.size()) {
                lock.unlock();
                int ignored = 0;
                pa_simple_drain(stream, &ignored);
                lock.lock();
                drained = true;
                break;
            }
            const qint64 from = position_;
            const qint64 size = std::min(block, pcm_.size() - from);
            const float gain = volume_;
            lock.unlock();
            scaled.resize(size_t(size / 2));
            const auto* samples = reinterpret_cast<const int16_t*>(pcm_.constData() + from);
            for (size_t i = 0; i < scaled.size(); ++i)
                scaled[i] = int16_t(std::clamp(float(samples[i]) * gain, -32768.0f, 32767.0f));
            int error = 0;
            const bool written = pa_simple_write(stream, scaled.data(), size_t(size), &error) >= 0;
            const pa_usec_t latency = pa_simple_get_latency(stream, &error);
            lock.lock();
            if (!written) break;
            if (position_ == from) position_ = from + size;  // unless moved meanwhile
            latencyBytes_ = qint64(latency) * bytesPerSecond() / 1000000;
        }
        // Played to the end: stopped and rewound, so the next play() starts
        // over, and the owner hears of it on the main thread.
        if (drained) position_ = 0;
        finished_ = true;
        latencyBytes_ = 0;
        lock.unlock();
        pa_simple_free(stream);
        if (drained) {
            std::weak_ptr<bool> alive = alive_;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [this, alive] {
                if (alive.lock()) reportFinished();
            });
        }
    });
    return true;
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
    return bytesPerSecond() ? double(pcm_.size()) / double(bytesPerSecond()) : 0.0;
}

double SoundFilePlayer::currentTime() const {
    if (!bytesPerSecond()) return 0.0;
    std::lock_guard lock(mutex_);
    const qint64 heard = std::max<qint64>(0, position_ - latencyBytes_);
    return std::min(double(heard) / double(bytesPerSecond()), duration());
}

void SoundFilePlayer::setCurrentTime(double seconds) {
    const qint64 frameBytes = qint64(channels_) * 2;
    const qint64 frame = qint64(std::max(0.0, seconds) * sampleRate_);
    const qint64 position = std::min<qint64>(frame * frameBytes, pcm_.size());
    const bool wasPlaying = isPlaying();
    endThread();
    {
        std::lock_guard lock(mutex_);
        position_ = position;
    }
    if (wasPlaying) play();
}

void SoundFilePlayer::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

std::unique_ptr<AudioPlayer> SoundFilePlayerFactory::open(const QString& path,
                                                          const std::optional<QString>& outputDeviceUID,
                                                          QString* error) {
    return SoundFilePlayer::open(path, outputDeviceUID, error);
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
