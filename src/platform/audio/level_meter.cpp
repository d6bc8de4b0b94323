#include "platform/audio/level_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace audio {

LevelMeterState measureLevel(const char* data, std::size_t size) {
    const std::size_t samples = size / 2;
    double sumSquares = 0;
    int peak = 0;
    for (std::size_t i = 0; i < samples; ++i) {
        int16_t s;
        std::memcpy(&s, data + 2 * i, 2);
        sumSquares += double(s) * double(s);
        peak = std::max(peak, std::abs(int(s)));
    }
    auto toDb = [](double amplitude) {
        return amplitude <= 0 ? -120.0f : std::max(-120.0f, float(20.0 * std::log10(amplitude / 32768.0)));
    };
    double rms = samples ? std::sqrt(sumSquares / double(samples)) : 0.0;
    return {toDb(rms), toDb(peak)};
}

}  // namespace audio
