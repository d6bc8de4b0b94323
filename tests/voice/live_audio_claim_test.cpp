#include "voice/live_audio_claim.h"

#include <gtest/gtest.h>

namespace {

TEST(LiveAudioClaimTest, OnePageAtATimeAndOnlyTheHolderReleases) {
    LiveAudioClaim claim;
    EXPECT_TRUE(claim.isFree());
    EXPECT_TRUE(claim.tryClaim("subtitles"));
    EXPECT_TRUE(claim.tryClaim("subtitles")) << "taking it again is harmless";
    EXPECT_FALSE(claim.tryClaim("meeting"));
    claim.release("meeting");  // a stop without the claim touches nothing
    EXPECT_TRUE(claim.isHeldBy("subtitles"));
    claim.release("subtitles");
    EXPECT_TRUE(claim.isFree());
    EXPECT_TRUE(claim.tryClaim("meeting"));
    EXPECT_EQ(claim.holder(), "meeting");
}

TEST(LiveAudioClaimTest, AnEmptyNameNeverHoldsIt) {
    LiveAudioClaim claim;
    EXPECT_FALSE(claim.tryClaim(""));
    EXPECT_FALSE(claim.isHeldBy(""));
    EXPECT_TRUE(claim.isFree());
}

}  // namespace
