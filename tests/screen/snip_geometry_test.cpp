#include "screen/snip_geometry.h"

#include <gtest/gtest.h>

namespace {

using ui::Point;
using ui::Rect;

TEST(SnipGeometryTest, DragSelectionTakesBothEndPixels) {
    EXPECT_EQ(snip::selectionFromDrag(Point(10.4, 20.7), Point(110.2, 80.1)), Rect(10, 20, 102, 62));
    EXPECT_EQ(snip::selectionFromDrag(Point(110.2, 80.1), Point(10, 20)), Rect(10, 20, 101, 61));
    EXPECT_EQ(snip::selectionFromDrag(Point(5, 5), Point(5, 5)), Rect(5, 5, 1, 1));
}

TEST(SnipGeometryTest, SavedRegionIsRoundedUpWithItsDisplayIndex) {
    struct Case {
        double originX;
        int index;
    };
    for (const Case& c : {Case{0, 0}, Case{1920, 1}, Case{-1440, 0}}) {
        const auto saved = snip::regionToSave(Rect(100.2, 50.5, 300.4, 200.1), c.originX);
        EXPECT_EQ(saved, (snip::SavedRegion{101, 51, 301, 201, c.index})) << c.originX;
    }
}

TEST(SnipGeometryTest, SaveRectPerDisplayLayout) {
    const snip::SavedRegion onMain{10, 20, 300, 200, 0};
    const snip::SavedRegion onSecond{10, 20, 300, 200, 1};
    struct Case {
        snip::SavedRegion region;
        Rect display;
        Rect expected;
    };
    const Case cases[] = {
        {onMain, Rect(0, 0, 1440, 900), Rect(10, 20, 300, 200)},
        {onMain, Rect(1440, 0, 1920, 1080), Rect()},
        {onSecond, Rect(0, 0, 1440, 900), Rect()},
        {onSecond, Rect(1440, 100, 1920, 1080), Rect(1450, 120, 300, 200)},
        {onSecond, Rect(-1920, 0, 1920, 1080), Rect(-1910, 20, 300, 200)},
        {snip::defaultRegion(), Rect(0, 0, 1440, 900), Rect(100, 100, 400, 500)},
        {snip::defaultRegion(), Rect(1440, 0, 1920, 1080), Rect()},
    };
    for (const auto& c : cases) EXPECT_EQ(snip::saveRect(c.region, c.display), c.expected);
}

TEST(SnipGeometryTest, FlipUsesThePrimaryDisplay) {
    const std::vector<Rect> displays = {Rect(1920, 0, 1280, 1024), Rect(0, 0, 1920, 1080)};
    EXPECT_EQ(snip::flipHeight(displays, Rect(1920, 0, 1280, 1024)), 1080);
    EXPECT_EQ(snip::flipHeight({Rect(10, 0, 800, 600)}, Rect(10, 0, 800, 600)), 600);
    EXPECT_EQ(snip::flip(Rect(10, 20, 100, 50), 1080), Rect(10, 1010, 100, 50));
    EXPECT_EQ(snip::flip(snip::flip(Rect(10, 20, 100, 50), 1080), 1080), Rect(10, 20, 100, 50));
}

TEST(SnipGeometryTest, CaptureAtBackingScale) {
    EXPECT_EQ(snip::cropPixels(Rect(0, 0, 200, 100), 100, 2), QRect(0, 0, 400, 200));
    // 100 points high view: a rectangle at y 10 from the bottom starts 40 from the top.
    EXPECT_EQ(snip::cropPixels(Rect(20, 10, 30, 50), 100, 1), QRect(20, 40, 30, 50));
    EXPECT_EQ(snip::cropPixels(Rect(0.5, 0, 10.2, 10), 10, 1), QRect(0, 0, 11, 10));
}

TEST(SnipGeometryTest, HighlightPicksTheFrontmostOrdinaryWindowElseTheSmallestOther) {
    const Rect display(0, 0, 1000, 800);
    auto window = [](double x, double y, double w, double h, int layer) {
        platform::OnScreenWindow info;
        info.bounds = QRectF(x, y, w, h);  // top-left origin
        info.layer = layer;
        return info;
    };
    const std::vector<platform::OnScreenWindow> windows = {
        window(0, 0, 1000, 30, 20),    // a panel along the top
        window(100, 100, 300, 200, 0), // front window
        window(50, 50, 600, 500, 0),   // behind it
        window(0, 0, 1000, 800, -20),  // the desktop
    };
    struct Case {
        Point pointer;  // bottom-left origin
        Rect lit;
    };
    const Case cases[] = {
        {Point(150, 650), Rect(100, 500, 300, 200)},  // over both ordinary windows: the front one
        {Point(600, 300), Rect(50, 250, 600, 500)},
        {Point(500, 790), Rect(0, 770, 1000, 30)},    // the panel: smaller than the display
        {Point(900, 100), display},                   // the desktop never replaces the display
    };
    for (const auto& c : cases) EXPECT_EQ(snip::highlightRect(windows, display, c.pointer, 800), c.lit);
    EXPECT_EQ(snip::highlightRect({}, display, Point(1, 1), 800), display);
}

TEST(SnipGeometryTest, ToolBarStaysInsideTheDisplayAndHandlesNeedSize) {
    const Rect bounds(0, 0, 1000, 800);
    EXPECT_EQ(snip::toolBarFrame(Rect(400, 300, 400, 200), bounds, 340, 40), Rect(460, 260, 340, 40));
    EXPECT_EQ(snip::toolBarFrame(Rect(0, 0, 100, 100), bounds, 340, 40), Rect(0, 0, 340, 40));
    EXPECT_EQ(snip::toolBarFrame(Rect(900, 10, 200, 100), bounds, 340, 40), Rect(660, 0, 340, 40));
    EXPECT_TRUE(snip::showsHandles({6, 6}));
    EXPECT_FALSE(snip::showsHandles({5, 40}));
    EXPECT_FALSE(snip::showsHandles({40, 5}));
}

}  // namespace
