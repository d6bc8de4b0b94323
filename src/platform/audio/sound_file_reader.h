#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace audio {

// Where a file to read comes from. The program's own recordings made before
// it wrote their byte order into them hold the capture's little-endian
// samples under a CAF header that says big-endian (the format's default,
// which that recorder never changed): read as the header says, they are loud
// noise. Every recording it has made since says little-endian, so a
// recording of its own whose CAF header says big-endian 16-bit samples is
// one of those and is read as little-endian; any other file, a big-endian
// CAF from elsewhere included, reads as its header says.
enum class SoundFileOrigin { anyFile, ownRecording };

// Reads the sound of a file (any file libsndfile reads) as interleaved
// 16-bit frames, one block at a time. Playing, measuring and exporting a
// recording all read through it, so that they agree on what a file holds:
// libsndfile gives a damaged stream a different number of frames depending
// on the size of each read, so every read asks for the same `kFramesPerBlock`,
// and the sound ends at the first read that comes back short or with an
// error (nothing after it is read).
//
// The length a header gives is only a claim (0 in a FLAC header means
// "unknown", and a damaged header may claim billions of frames in a few
// bytes): the sound is read to its end, never sized by the claim, and no
// more than one block is held at a time.
class SoundFileReader {
public:
    static constexpr int kFramesPerBlock = 4096;
    static constexpr int kMaxChannels = 32;

    // Null with `error` set when the file cannot be read as sound.
    static std::unique_ptr<SoundFileReader> open(const QString& path, QString* error,
                                                 SoundFileOrigin origin = SoundFileOrigin::anyFile);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    // The length the header claims; none when it says it does not know.
    std::optional<int64_t> claimedFrames() const { return claimedFrames_; }

    // The next block, or fewer frames at the end: `frames` frames of
    // `channels()` samples each, valid until the next call. 0 at the end.
    const int16_t* readBlock(int* frames);
    // Reads on without keeping the sound until `frames` more frames have
    // passed (or the end came); the next readBlock() starts right after
    // them. Returns the frames passed.
    int64_t skip(int64_t frames);
    // The frames given so far.
    int64_t position() const { return position_; }
    // True once the sound has ended, and whether it ended on an error.
    bool atEnd() const { return ended_; }
    bool damaged() const { return !errorText_.isEmpty(); }
    QString errorString() const { return errorText_; }

private:
    SoundFileReader() = default;
    void fill();

    struct Handle;
    std::unique_ptr<Handle> handle_;
    int sampleRate_ = 0;
    int channels_ = 0;
    std::optional<int64_t> claimedFrames_;
    std::vector<int16_t> block_;
    int blockFrames_ = 0;   // frames in block_
    int blockOffset_ = 0;   // of those, frames already given
    int64_t position_ = 0;
    bool ended_ = false;
    bool swapBytes_ = false;  // an own recording whose header misstates its byte order
    QString errorText_;
};

}  // namespace audio
