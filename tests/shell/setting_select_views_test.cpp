#include <gtest/gtest.h>

#include "common/global_helpers.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/layer.h"
#include "shell/setting_select_btn_view.h"
#include "shell/setting_select_color_view.h"
#include "shell_test_support.h"

namespace {

const ui::Color kAccent = ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0);

TEST(SettingSelectBtnViewTest, SelectionLookOnALayerBackedTile) {
    SettingSelectBtnView tile(ui::Rect(0, 0, 78, 32));
    tile.setWantsLayer(true);
    EXPECT_FALSE(tile.isSelect());
    struct Case {
        bool select;
        std::optional<ui::Color> background;
        ui::Color title;
        bool checkShown;
        double border;
    };
    const Case cases[] = {
        {true, kAccent.withAlphaComponent(0.1), kAccent, true, 0},
        {true, kAccent.withAlphaComponent(0.1), kAccent, true, 0}, // the same value twice: no toggling
        {false, ui::Color::clear(), ui::Color::black(), false, 1},
        {false, ui::Color::clear(), ui::Color::black(), false, 1},
    };
    for (const Case& c : cases) {
        tile.setIsSelect(c.select);
        EXPECT_EQ(tile.isSelect(), c.select);
        EXPECT_EQ(tile.layer()->backgroundColor(), c.background);
        EXPECT_EQ(tile.titleLab()->textColor(), c.title);
        EXPECT_EQ(!tile.iconImg()->isHidden(), c.checkShown);
        EXPECT_EQ(tile.layer()->borderWidth(), c.border);
        EXPECT_EQ(tile.layer()->borderColor(), kColorF0F0F0());
    }
}

TEST(SettingSelectBtnViewTest, TileWithoutLayerChangesOnlyTitleAndCheckMark) {
    SettingSelectBtnView tile;
    tile.setIsSelect(true);
    EXPECT_FALSE(tile.wantsLayer());
    EXPECT_EQ(tile.titleLab()->textColor(), kAccent);
    EXPECT_FALSE(tile.iconImg()->isHidden());
}

TEST(SettingSelectBtnViewTest, PartsArePlacedAndTitleIsCentred13Point) {
    TestWindow host(200, 100);
    auto* tile = new SettingSelectBtnView(ui::Rect(10, 10, 118, 30));
    host.content()->addSubview(tile);
    tile->titleLab()->setStringValue(QStringLiteral("横向排列"));
    tile->layoutSubtreeIfNeeded();
    EXPECT_EQ(tile->iconImg()->frame(), ui::Rect(103, 0, 15, 15));
    EXPECT_EQ(tile->titleLab()->frame().origin.x, 0);
    EXPECT_EQ(tile->titleLab()->frame().size.width, 118);
    EXPECT_DOUBLE_EQ(tile->titleLab()->frame().origin.y + tile->titleLab()->frame().size.height / 2, 15);
    EXPECT_EQ(tile->titleLab()->font().pointSize(), 13);
    EXPECT_EQ(tile->titleLab()->alignment(), ui::TextAlignment::center);
}

TEST(SettingSelectViewsTest, ClicksReachOnlyRecognisersNeverTheViewsBehind) {
    TestWindow host(300, 100);
    int behind = 0;
    auto* back = new ui::View(ui::Rect(0, 0, 300, 100));
    back->addGestureRecognizer(new ui::ClickGestureRecognizer([&](ui::GestureRecognizer*) { ++behind; }));
    host.content()->addSubview(back);
    auto* tile = new SettingSelectBtnView(ui::Rect(10, 10, 78, 32));
    auto* swatch = new SettingSelectColorView(ui::Rect(120, 10, 45, 40));
    back->addSubview(tile);
    back->addSubview(swatch);
    clickView(tile);
    clickView(swatch);
    EXPECT_EQ(behind, 0);
    int taps = 0;
    swatch->addGestureRecognizer(new ui::ClickGestureRecognizer([&](ui::GestureRecognizer*) { ++taps; }));
    clickView(swatch);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(behind, 0);
}

TEST(SettingSelectColorViewTest, PatchIsCentredAndFlagChangesNothingOnScreen) {
    TestWindow host(200, 100);
    auto* swatch = new SettingSelectColorView(ui::Rect(10, 10, 45, 40));
    host.content()->addSubview(swatch);
    swatch->iconImg()->setHidden(true);
    swatch->layoutSubtreeIfNeeded();
    EXPECT_EQ(swatch->colorV()->frame(), ui::Rect(6.5, 10, 32, 20));
    EXPECT_EQ(swatch->iconImg()->frame(), ui::Rect(30, 0, 15, 15));
    swatch->isSelect = true;
    EXPECT_TRUE(swatch->iconImg()->isHidden());
    swatch->setColorHeight(30);
    swatch->layoutSubtreeIfNeeded();
    EXPECT_EQ(swatch->colorV()->frame(), ui::Rect(6.5, 5, 32, 30));
}

} // namespace
