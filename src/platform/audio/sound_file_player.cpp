#include "platform/audio/sound_file_player.h"

#include <sndfile.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <algorithm>
#include <utility>

namespace audio {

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
    if (info.channels <= 0 || info.samplerate <= 0 || samples < 0 || samples > (qint64(1) << 31)) {
        sf_close(file);
        if (error) *error = QStringLiteral("unsupported sound file");
        return nullptr;
    }
    player->pcm_.resize(samples * 2);
    sf_count_t read = sf_read_short(file, reinterpret_cast<short*>(player->pcm_.data()), samples);
    sf_close(file);
    player->pcm_.resize(qsizetype(read) * 2);
    player->buffer_.setBuffer(&player->pcm_);
    return player;
}

std::unique_ptr<SoundFilePlayer> SoundFilePlayer::fromPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                                          const std::optional<QString>& outputDeviceUID) {
    std::unique_ptr<SoundFilePlayer> player(new SoundFilePlayer);
    player->sampleRate_ = format.sampleRate;
    player->channels_ = format.channels;
    player->outputDeviceUID_ = outputDeviceUID;
    player->pcm_ = pcm;
    player->buffer_.setBuffer(&player->pcm_);
    return player;
}

SoundFilePlayer::~SoundFilePlayer() { stop(); }

bool SoundFilePlayer::play() {
    if (sink_ && paused_) {
        sink_->resume();
        paused_ = false;
        return true;
    }
    if (sink_) return true;
    QAudioFormat format;
    format.setSampleRate(sampleRate_);
    format.setChannelCount(channels_);
    format.setSampleFormat(QAudioFormat::Int16);
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (outputDeviceUID_) {
        for (const auto& d : QMediaDevices::audioOutputs())
            if (QString::fromUtf8(d.id()) == *outputDeviceUID_) device = d;
    }
    sink_ = new QAudioSink(device, format);
    sink_->setVolume(volume_);
    if (!buffer_.isOpen()) buffer_.open(QIODevice::ReadOnly);
    startOffset_ = buffer_.pos();
    // Queued: the sink is torn down at the end, which must not happen
    // inside its own signal.
    QObject::connect(
        sink_, &QAudioSink::stateChanged, sink_,
        [this](QAudio::State state) {
            if (state == QAudio::IdleState && buffer_.isOpen() && buffer_.atEnd()) finishAtEnd();
        },
        Qt::QueuedConnection);
    sink_->start(&buffer_);
    paused_ = false;
    return sink_->error() == QAudio::NoError;
}

void SoundFilePlayer::pause() {
    if (sink_ && !paused_) {
        sink_->suspend();
        paused_ = true;
    }
}

void SoundFilePlayer::stop() {
    if (sink_) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    paused_ = false;
    buffer_.close();
}

void SoundFilePlayer::finishAtEnd() {
    if (!sink_ || paused_) return;
    QAudioSink* sink = std::exchange(sink_, nullptr);
    sink->stop();
    sink->deleteLater();
    buffer_.close();  // the next play() opens it again at the start
    reportFinished();
}

bool SoundFilePlayer::isPlaying() const {
    return sink_ && !paused_ && sink_->state() == QAudio::ActiveState;
}

double SoundFilePlayer::duration() const {
    return bytesPerSecond() ? double(pcm_.size()) / double(bytesPerSecond()) : 0.0;
}

double SoundFilePlayer::currentTime() const {
    if (!bytesPerSecond()) return 0.0;
    if (!sink_) return double(buffer_.isOpen() ? buffer_.pos() : 0) / double(bytesPerSecond());
    double played = double(startOffset_) / double(bytesPerSecond()) + double(sink_->processedUSecs()) / 1e6;
    return std::min(played, duration());
}

void SoundFilePlayer::setCurrentTime(double seconds) {
    qint64 frame = qint64(std::max(0.0, seconds) * sampleRate_);
    qint64 pos = std::min<qint64>(frame * channels_ * 2, pcm_.size());
    const bool wasPlaying = sink_ && !paused_;
    stop();
    buffer_.open(QIODevice::ReadOnly);
    buffer_.seek(pos);
    if (wasPlaying) play();
}

void SoundFilePlayer::setVolume(float volume) {
    volume_ = std::clamp(volume, 0.0f, 1.0f);
    if (sink_) sink_->setVolume(volume_);
}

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
