#include "platform/audio/sound_file_source.h"

#include <algorithm>

namespace audio {

SoundFileSource::SoundFileSource(QString path, SoundFileOrigin origin, std::unique_ptr<SoundFileReader> reader)
    : path_(std::move(path)), origin_(origin), reader_(std::move(reader)) {}

int64_t SoundFileSource::read(std::vector<int16_t>& out) {
    out.clear();
    if (!reader_) return 0;
    int frames = 0;
    const int16_t* block = reader_->readBlock(&frames);
    out.assign(block, block + size_t(frames) * size_t(reader_->channels()));
    return frames;
}

bool SoundFileSource::seek(int64_t frame, const std::atomic<bool>& goOn) {
    reader_ = SoundFileReader::open(path_, nullptr, origin_);
    if (!reader_) return false;
    while (reader_->position() < frame && !reader_->atEnd()) {
        if (!goOn) return false;
        reader_->skip(std::min<int64_t>(SoundFileReader::kFramesPerBlock, frame - reader_->position()));
    }
    return true;
}

}  // namespace audio
