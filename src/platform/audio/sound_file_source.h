#pragma once

#include "platform/audio/sound_file_reader.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace audio {

// A sound file read in blocks as it plays. Going to a frame reads the file
// again from its start, as a measurement or an export reads it, so that
// every frame is the one they see; the file is opened again as what it was
// opened as (a recording of the program's own is read as it was captured
// after a seek as before it).
class SoundFileSource {
public:
    // `reader` is the file at `path`, already opened as `origin`.
    SoundFileSource(QString path, SoundFileOrigin origin, std::unique_ptr<SoundFileReader> reader);

    // Replaces `out` with the next frames (at most a block); 0 at the end.
    int64_t read(std::vector<int16_t>& out);
    // Goes back (or on) to `frame`. False when given up because `goOn`
    // went false, or when the file cannot be read any more.
    bool seek(int64_t frame, const std::atomic<bool>& goOn);

private:
    QString path_;
    SoundFileOrigin origin_;
    std::unique_ptr<SoundFileReader> reader_;
};

}  // namespace audio
