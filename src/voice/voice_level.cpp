/*
 * Maps decibels linearly to a whole level, clamped at both ends.
 */
#include "voice/voice_level.h"

#include <cmath>

uint64_t voiceVolumeFromAveragePower(float averagePowerDb) {
    if (!std::isfinite(averagePowerDb)) return 0;
    // Cuts off fractions: -20.3 dB gives 59.4, so 59.
    double level = std::trunc((double(averagePowerDb) + 50.0) * 2.0);
    if (level < 1.0) return 0;
    if (level > 100.0) return 100;
    return uint64_t(level);
}
