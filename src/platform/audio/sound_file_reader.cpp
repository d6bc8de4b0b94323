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

namespace {

// A CAF header of 16-bit samples that does not say little-endian: libsndfile
// reports a big-endian CAF with no byte order of its own.
bool saysBigEndian16BitCaf(int format) {
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF && (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 &&
           (format & SF_FORMAT_ENDMASK) != SF_ENDIAN_LITTLE;
}

}  // namespace

std::unique_ptr<SoundFileReader> SoundFileReader::open(const QString& path, QString* error, SoundFileOrigin origin) {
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
    // libsndfile turns each sample's two bytes round as a big-endian file
    // needs; the earlier recorder's bytes were little-endian already, so
    // turning them back gives exactly what was captured.
    reader->swapBytes_ = origin == SoundFileOrigin::ownRecording && saysBigEndian16BitCaf(info.format);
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
    if (swapBytes_) {
        const auto end = block_.begin() + std::ptrdiff_t(blockFrames_) * channels_;
        std::transform(block_.begin(), end, block_.begin(),
                       [](int16_t sample) { return int16_t(uint16_t(uint16_t(sample) << 8 | uint16_t(sample) >> 8)); });
    }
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
