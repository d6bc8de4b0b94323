#pragma once

#include <cstdint>

// The input level shown to callers, 0 to 100, from a meter's average power:
// -50 dB gives 0, -20 dB gives 60, 0 dB and above give 100. A power that is
// not a number reads as silence.
uint64_t voiceVolumeFromAveragePower(float averagePowerDb);
