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
        const qint16 s = qint16(quint16(quint8(data[2 * i])) | quint16(quint8(data[2 * i + 1])) << 8);
        sum += double(s) * double(s);
    }
    return std::sqrt(sum / double(samples));
}

// The level above which a frame of `level` is sound, with the floor of the
// frames before it and its own.
double SoundMap::thresholdWith(double level) const {
    double floor = floor_.empty() ? level : std::min(floor_.front().second, level);
    floor = std::max(floor, kMinFloor);
    return std::min(floor * kAboveFloor, kQuietCeiling);
}

void SoundMap::take(const char* data, qint64 size) {
    while (size > 0) {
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
    const bool sound = level > thresholdWith(level);
    while (!floor_.empty() && floor_.back().second >= level)
        floor_.pop_back();
    floor_.emplace_back(frames_, level);
    while (floor_.front().first <= frames_ - kFloorFrames)
        floor_.pop_front();
    const qint64 start = frames_ * kFrameBytes;
    ++frames_;
    if (!sound)
        return;
    if (!sound_.empty() && sound_.back().second == start)
        sound_.back().second = start + kFrameBytes;
    else
        sound_.emplace_back(start, start + kFrameBytes);
}

qint64 SoundMap::soundIn(qint64 from, qint64 to) const {
    to = std::min(to, taken());
    if (to <= from)
        return 0;
    qint64 total = 0;
    // The first run that ends after `from`.
    auto it = std::upper_bound(sound_.begin(), sound_.end(), from,
                               [](qint64 at, const std::pair<qint64, qint64>& run) { return at < run.second; });
    for (; it != sound_.end() && it->first < to; ++it)
        total += std::min(to, it->second) - std::max(from, it->first);
    const qint64 partialStart = frames_ * kFrameBytes;
    if (!partial_.isEmpty() && to > partialStart) {
        const double level = levelOf(partial_.constData(), partial_.size());
        if (level > thresholdWith(level))
            total += to - std::max(from, partialStart);
    }
    return total;
}

} // namespace speech
