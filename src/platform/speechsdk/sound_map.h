#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <utility>
#include <vector>

namespace speech {

// Where a session's audio (16 kHz, 16-bit mono) holds sound the service
// should have words for, and where it holds nothing it would answer: audio
// that is quiet, or a steady noise, needs no answer (a pause); sound is heard
// only when the service says so.
//
// The audio is judged in frames of 20 ms from the session's start, each by
// its RMS level, against the frames of the last 10 s (the frame itself
// included, so that the judgement follows the room as it changes):
//   - the room's quiet is the level that a tenth of those frames stay under
//     (one quiet frame, such as a capture's dropout, or the flutter of a
//     room's tone, does not set it);
//   - the talker's level is what the loudest hundredth of them reach (a
//     click does not set it).
// A frame is sound when it is more than 9 dB above the room's quiet (or,
// whatever the quiet, above kSteadyCeiling, -40 dBFS: a session never quiet,
// such as speech without a pause or a loud tone, has no quiet to measure
// against, while a fan or a room's hum stays far below it), and no more than
// 30 dB below the talker's level (a breath, the room after a sentence, the
// click of a key: no service answers those with words, and a talker 18 dB
// quieter than another is still heard).
class SoundMap {
public:
    static constexpr qint64 kFrameBytes = 640;       // 20 ms
    static constexpr int kWindowFrames = 500;        // 10 s
    static constexpr double kAboveQuiet = 2.82;      // 9 dB
    static constexpr double kBelowTalker = 31.62;    // 30 dB
    static constexpr double kMinQuiet = 2.0;
    static constexpr qint64 kSpeechGapBytes = 9600;  // 0.3 s
    static constexpr double kSteadyCeiling = 328.0;  // RMS of 16-bit samples, about -40 dBFS

    void reset() { *this = SoundMap(); }
    // New audio, after what was taken.
    void take(const char* data, qint64 size);
    qint64 taken() const { return frames_ * kFrameBytes + partial_.size(); }
    // Bytes of sound in [from, to) (a frame under way is judged as it
    // stands).
    qint64 soundIn(qint64 from, qint64 to) const;
    // The same, with the quiet between two stretches of sound less than
    // kSpeechGapBytes apart counted with them: how much speech a stretch
    // holds, the pauses between its words and within them included.
    qint64 speechIn(qint64 from, qint64 to) const;
    // Where the first sound in [from, to) begins; -1 when there is none.
    qint64 firstSoundIn(qint64 from, qint64 to) const;
    // What lies before `before` is never asked about again: its runs of
    // sound are dropped, so that the map stays the size of what is open.
    void forget(qint64 before);

private:
    // Levels are kept as bins of 0.5 dB above an RMS of 1; a frame below
    // that (digital silence) is in the first.
    static constexpr int kBins = 200;
    static double levelOf(const char* data, qint64 size);
    static int binOf(double level);
    static double levelOfBin(int bin);
    bool soundWith(double level) const;
    qint64 measure(qint64 from, qint64 to, qint64 gap) const;
    void judgeFrame(const char* data);

    QByteArray partial_;                              // the frame under way
    using Runs = std::vector<std::pair<qint64, qint64>>;
    // The first run of sound not forgotten that ends after `at`.
    Runs::const_iterator firstRunEndingAfter(qint64 at) const;

    Runs sound_;                                      // [start, end) runs of sound, in order
    std::size_t forgotten_ = 0;                       // runs at the front no longer asked about
    std::array<qint16, kWindowFrames> window_{};      // the last frames' bins, by frame % size
    std::array<quint16, kBins> counts_{};             // how many frames of the window each bin holds
    int counted_ = 0;                                 // frames in the window
    qint64 frames_ = 0;
};

} // namespace speech
