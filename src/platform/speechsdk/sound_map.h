#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <deque>
#include <utility>
#include <vector>

namespace speech {

// Where a session's audio (16 kHz, 16-bit mono) holds sound and where it is
// quiet, judged by its own level against the session's quiet: audio that is
// quiet needs no answer from the service (a pause), sound is heard only when
// the service says so.
//
// The audio is judged in frames of 20 ms from the session's start, each by
// its RMS level. The session's quiet is the quietest frame of the last 10 s
// (a running floor, so that it follows the room as it changes). A frame is
// sound when it is more than 12 dB above that floor, and in any case when
// its level passes kQuietCeiling (-51 dBFS): a session that is never quiet
// (speech without a pause, a constant tone) has no quiet to measure against,
// and a floor taken from its speech would call the speech itself a pause.
// Digital silence stands for a floor of kMinFloor, so that the faintest
// noise after it is not taken for speech.
class SoundMap {
public:
    static constexpr qint64 kFrameBytes = 640;     // 20 ms
    static constexpr int kFloorFrames = 500;       // 10 s
    static constexpr double kAboveFloor = 4.0;     // 12 dB
    static constexpr double kMinFloor = 2.0;
    static constexpr double kQuietCeiling = 90.0;  // RMS of 16-bit samples, about -51 dBFS

    void reset() { *this = SoundMap(); }
    // New audio, after what was taken.
    void take(const char* data, qint64 size);
    qint64 taken() const { return frames_ * kFrameBytes + partial_.size(); }
    // Bytes of sound in [from, to) (a frame under way is judged as it
    // stands).
    qint64 soundIn(qint64 from, qint64 to) const;

private:
    static double levelOf(const char* data, qint64 size);
    double thresholdWith(double level) const;
    void judgeFrame(const char* data);

    QByteArray partial_;                              // the frame under way
    std::vector<std::pair<qint64, qint64>> sound_;    // [start, end) runs of sound, in order
    std::deque<std::pair<qint64, double>> floor_;     // (frame, level), levels rising: the quietest first
    qint64 frames_ = 0;
};

} // namespace speech
