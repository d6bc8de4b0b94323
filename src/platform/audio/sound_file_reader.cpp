#include "platform/audio/sound_file_reader.h"

#include <sndfile.h>

#include <QFile>
#include <algorithm>
#include <limits>

namespace audio {

struct SoundFileReader::Handle {
    SNDFILE* file = nullptr;
    ~Handle() {
        if (file) sf_close(file);
    }
};

std::unique_ptr<SoundFileReader> SoundFileReader::open(const QString& path, QString* error) {
    SF_INFO info{};
    const QByteArray name = QFile::encodeName(path);
    auto handle = std::make_unique<Handle>();
    handle->file = sf_open(name.constData(), SFM_READ, &info);
    if (!handle->file) {
        if (error) *error = QString::fromUtf8(sf_strerror(nullptr));
        return nullptr;
    }
    if (info.channels <= 0 || info.channels > kMaxChannels || info.samplerate <= 0) {
        if (error) *error = QStringLiteral("unsupported sound file");
        return nullptr;
    }
    std::unique_ptr<SoundFileReader> reader(new SoundFileReader);
    reader->handle_ = std::move(handle);
    reader->sampleRate_ = info.samplerate;
    reader->channels_ = info.channels;
    // libsndfile says "unknown" with the largest count it has.
    if (info.frames >= 0 && info.frames != std::numeric_limits<sf_count_t>::max())
        reader->claimedFrames_ = int64_t(info.frames);
    reader->block_.resize(size_t(kFramesPerBlock) * size_t(info.channels));
    return reader;
}

SoundFileReader::~SoundFileReader() = default;

void SoundFileReader::fill() {
    blockFrames_ = 0;
    blockOffset_ = 0;
    if (ended_) return;
    const sf_count_t read = sf_readf_short(handle_->file, block_.data(), kFramesPerBlock);
    const int status = sf_error(handle_->file);
    blockFrames_ = int(std::clamp<sf_count_t>(read, 0, kFramesPerBlock));
    if (status != SF_ERR_NO_ERROR) errorText_ = QString::fromUtf8(sf_error_number(status));
    // A later read may give more after a short or failed one, and how much
    // depends on the read's size: the sound ends here.
    if (blockFrames_ < kFramesPerBlock || status != SF_ERR_NO_ERROR) ended_ = true;
}

const int16_t* SoundFileReader::readBlock(int* frames) {
    if (blockOffset_ >= blockFrames_) fill();
    const int16_t* data = block_.data() + size_t(blockOffset_) * size_t(channels_);
    *frames = blockFrames_ - blockOffset_;
    blockOffset_ = blockFrames_;
    position_ += *frames;
    return data;
}

int64_t SoundFileReader::skip(int64_t frames) {
    int64_t passed = 0;
    while (passed < frames) {
        if (blockOffset_ >= blockFrames_) fill();
        const int available = blockFrames_ - blockOffset_;
        if (available <= 0) break;
        const int take = int(std::min<int64_t>(available, frames - passed));
        blockOffset_ += take;
        passed += take;
    }
    position_ += passed;
    return passed;
}

}  // namespace audio
