#include "api/home_item_model.h"

#include <gtest/gtest.h>

TEST(HomeItemModelTest, TilesComeFromTheTable) {
    const HomeItemModel live(HomeItemStyle::zbfy);
    EXPECT_EQ(live.imageStr, QStringLiteral("home_zbfy"));
    EXPECT_EQ(live.titleStr, QStringLiteral("直播翻译"));
    EXPECT_EQ(live.index, 12);
    EXPECT_EQ(live.bgImgStr, "zbfy_bg");

    const HomeItemModel headphones(HomeItemStyle::ejfy);
    const HomeItemModel appRealtime(HomeItemStyle::yyssfy);
    EXPECT_EQ(headphones.imageStr, appRealtime.imageStr);
    EXPECT_NE(headphones.titleStr, appRealtime.titleStr);
    EXPECT_EQ(headphones.index, 14);
    EXPECT_EQ(appRealtime.index, 1);
    EXPECT_EQ(HomeItemModel(HomeItemStyle::yysb).imageStr, QStringLiteral("home_yythtc"));
}

TEST(HomeItemModelTest, EveryStyleHasAnIconAndATitleAndNoSubtitle) {
    for (int raw = int(HomeItemStyle::cjtc); raw <= int(HomeItemStyle::hyfy); ++raw) {
        const HomeItemModel tile(static_cast<HomeItemStyle>(raw));
        ASSERT_TRUE(tile.imageStr && tile.titleStr) << raw;
        EXPECT_FALSE(tile.imageStr->isEmpty()) << raw;
        EXPECT_FALSE(tile.titleStr->isEmpty()) << raw;
        EXPECT_TRUE(tile.subtileStr.isEmpty()) << raw;
    }
}
