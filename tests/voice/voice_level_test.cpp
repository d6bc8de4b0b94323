#include "voice/voice_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(VoiceLevel, FromAveragePower) {
    struct Case {
        float db;
        uint64_t level;
    };
    const Case cases[] = {{-50.0f, 0},  {-20.0f, 60}, {0.0f, 100}, {-60.0f, 0},  {-80.0f, 0},   {-10.0f, 80},
                          {-49.6f, 0},  {-49.4f, 1},  {30.0f, 100}, {1e30f, 100}, {-1e30f, 0},
                          {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : cases) EXPECT_EQ(voiceVolumeFromAveragePower(c.db), c.level) << "power " << c.db;
}
