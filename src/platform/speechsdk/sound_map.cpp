/*
 * Marks which stretches of a 16-bit audio stream hold sound and answers how much, or where the
 * first, lies in a byte range. take cuts the bytes into frames, and judgeFrame adds each frame's
 * level to a histogram of the recent window and judges it against that window. Frames found to be
 * sound become runs of byte offsets counted from the stream's start, sorted and not overlapping,
 * which the queries search. Bytes short of a full frame are judged afresh at each query.
 */
#include "platform/speechsdk/sound_map.h"

#include <algorithm>
#include <cmath>

namespace speech {

double SoundMap::levelOf(const char* data, qint64 size) {
    const qint64 samples = size / 2;
    if (samples == 0)
        return 0;
    double sum = 0;
    for (qint64 i = 0; i < samples; ++i) {
        // Low byte first. The quint8 casts stop a negative char from spreading its sign into the
        // high byte: 0x38 0xFF gives 0xFF38, which is -200.
        const qint16 s = qint16(quint16(quint8(data[2 * i])) | quint16(quint8(data[2 * i + 1])) << 8);
        sum += double(s) * double(s);
    }
    return std::sqrt(sum / double(samples));
}

// Forty bins to a factor of ten, half a decibel each: level 100 falls in bin 80, whose middle
// levelOfBin gives as about 102.9. Levels under 1 go to bin 0, as the logarithm of 0 has no finite
// value.
int SoundMap::binOf(double level) {
    if (level < 1.0)
        return 0;
    return std::min(kBins - 1, int(40.0 * std::log10(level)));
}

double SoundMap::levelOfBin(int bin) { return std::pow(10.0, (double(bin) + 0.5) / 40.0); }

// Whether a frame of `level` is sound, against the window as it stands.
bool SoundMap::soundWith(double level) const {
    if (level < 1.0)
        return false;
    double quiet = level, talker = level;
    if (counted_ > 0) {
        // The quiet: the bin a tenth of the frames stay under.
        int below = counted_ / 10;
        int bin = 0;
        for (; bin < kBins; ++bin) {
            if (below < counts_[std::size_t(bin)])
                break;
            below -= counts_[std::size_t(bin)];
        }
        quiet = std::min(level, levelOfBin(bin));
        // The talker: what the loudest hundredth reach.
        int above = counted_ / 100;
        for (bin = kBins - 1; bin > 0; --bin) {
            if (above < counts_[std::size_t(bin)])
                break;
            above -= counts_[std::size_t(bin)];
        }
        talker = std::max(level, levelOfBin(bin));
    }
    // The ceiling lets a loud level pass even when steady loud sound fills the window and has
    // raised the quiet itself.
    const double threshold = std::min(std::max(quiet, kMinQuiet) * kAboveQuiet, kSteadyCeiling);
    return level > threshold && level * kBelowTalker >= talker;
}

void SoundMap::take(const char* data, qint64 size) {
    while (size > 0) {
        // Whole frames are judged in place; once bytes are left over, the next ones must fill that
        // frame first. Frame borders thus don't depend on how the audio was cut into calls.
        if (partial_.isEmpty() && size >= kFrameBytes) {
            judgeFrame(data);
            data += kFrameBytes;
            size -= kFrameBytes;
            continue;
        }
        const qint64 part = std::min<qint64>(size, kFrameBytes - partial_.size());
        partial_.append(data, qsizetype(part));
        data += part;
        size -= part;
        if (partial_.size() == kFrameBytes) {
            judgeFrame(partial_.constData());
            partial_.clear();
        }
    }
}

void SoundMap::judgeFrame(const char* data) {
    const double level = levelOf(data, kFrameBytes);
    // The frame joins the window before it is judged: the window holds the
    // last 10 s, this frame's included.
    const std::size_t slot = std::size_t(frames_ % kWindowFrames);
    if (frames_ >= kWindowFrames) {
        --counts_[std::size_t(window_[slot])];
        --counted_;
    }
    const int bin = binOf(level);
    window_[slot] = qint16(bin);
    ++counts_[std::size_t(bin)];
    ++counted_;
    const bool sound = soundWith(level);
    const qint64 start = frames_ * kFrameBytes;
    ++frames_;
    if (!sound)
        return;
    // A run already forgotten is not extended, since the searches start after it and would miss
    // the new sound.
    if (sound_.size() > forgotten_ && sound_.back().second == start)
        sound_.back().second = start + kFrameBytes;
    else
        sound_.emplace_back(start, start + kFrameBytes);
}

void SoundMap::forget(qint64 before) {
    while (forgotten_ < sound_.size() && sound_[forgotten_].second <= before)
        ++forgotten_;
    // Dropped in bulk, so that forgetting costs nothing per frame.
    if (forgotten_ >= 64 && forgotten_ * 2 >= sound_.size()) {
        sound_.erase(sound_.begin(), sound_.begin() + std::ptrdiff_t(forgotten_));
        forgotten_ = 0;
    }
}

SoundMap::Runs::const_iterator SoundMap::firstRunEndingAfter(qint64 at) const {
    // Ends rise with the runs, so a binary search works. A run ending exactly at `at` is passed
    // over, as its end is exclusive.
    return std::upper_bound(sound_.begin() + std::ptrdiff_t(forgotten_), sound_.end(), at,
                            [](qint64 end, const std::pair<qint64, qint64>& run) { return end < run.second; });
}

qint64 SoundMap::soundIn(qint64 from, qint64 to) const { return measure(from, to, 0); }

qint64 SoundMap::speechIn(qint64 from, qint64 to) const { return measure(from, to, kSpeechGapBytes); }

// Sound in [from, to), with the quiet between two stretches less than `gap`
// apart counted as sound.
qint64 SoundMap::measure(qint64 from, qint64 to, qint64 gap) const {
    to = std::min(to, taken());
    if (to <= from)
        return 0;
    qint64 total = 0;
    qint64 lastEnd = -1;
    const auto add = [&](qint64 start, qint64 end) {
        start = std::max(from, start);
        end = std::min(to, end);
        if (end <= start)
            return;
        // Runs [0,100) and [150,200) measure 200 with a gap of 60, but 150 with a gap of 50 or 0.
        // The quiet before the first run is never counted, as lastEnd is still -1.
        if (lastEnd >= 0 && start - lastEnd < gap)
            total += start - lastEnd;
        total += end - start;
        lastEnd = end;
    };
    auto it = firstRunEndingAfter(from);
    for (; it != sound_.end() && it->first < to; ++it)
        add(it->first, it->second);
    const qint64 partialStart = frames_ * kFrameBytes;
    // The unfinished frame is weighed without joining the window, so its verdict may change as
    // more bytes come.
    if (!partial_.isEmpty() && to > partialStart && soundWith(levelOf(partial_.constData(), partial_.size())))
        add(partialStart, to);
    return total;
}

// Gives `from` itself when sound is already under way there, and -1 when the range is empty or
// quiet.
qint64 SoundMap::firstSoundIn(qint64 from, qint64 to) const {
    to = std::min(to, taken());
    if (to <= from)
        return -1;
    auto it = firstRunEndingAfter(from);
    if (it != sound_.end() && it->first < to)
        return std::max(from, it->first);
    const qint64 partialStart = frames_ * kFrameBytes;
    if (!partial_.isEmpty() && to > partialStart && soundWith(levelOf(partial_.constData(), partial_.size())))
        return std::max(from, partialStart);
    return -1;
}

} // namespace speech
