#include "screen/snip_geometry.h"

#include <gtest/gtest.h>

#include <string>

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
        {onMain, Rect(0, -360, 2560, 1440), Rect(10, -340, 300, 200)},
        {snip::defaultRegion(), Rect(0, 0, 1440, 900), Rect(100, 100, 400, 500)},
        {snip::defaultRegion(), Rect(1440, 0, 1920, 1080), Rect()},
    };
    for (const auto& c : cases) EXPECT_EQ(snip::saveRect(c.region, c.display), c.expected);
}

// Display layouts as the window system gives them (top-left origin, y down),
// with the primary first. Our global frames pivot on the primary's height.
struct Layout {
    const char* name;
    std::vector<QRectF> displays;  // the primary first
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> list = {
        {"one display", {QRectF(0, 0, 1920, 1080)}},
        {"primary right of a lower, smaller display",
         {QRectF(1920, 0, 2560, 1440), QRectF(0, 360, 1920, 1080)}},
        {"primary left, a taller display right", {QRectF(0, 360, 1920, 1080), QRectF(1920, 0, 2560, 1440)}},
        {"primary right, the display at x 0 higher up", {QRectF(2560, 360, 1920, 1080), QRectF(0, 0, 2560, 1440)}},
        {"primary below a display", {QRectF(0, 900, 1440, 900), QRectF(200, 0, 1920, 900)}},
        {"three displays, one left of x 0",
         {QRectF(0, 0, 1440, 900), QRectF(1440, 100, 1280, 1024), QRectF(-1920, -200, 1920, 1080)}},
    };
    return list;
}

Rect ours(const QRectF& topLeft, double primaryHeight) {
    return snip::flip(Rect(topLeft.x(), topLeft.y(), topLeft.width(), topLeft.height()), primaryHeight);
}

TEST(SnipGeometryTest, FlipPivotsOnThePrimaryDisplay) {
    EXPECT_EQ(snip::flipHeight(Rect(1920, 0, 2560, 1440)), 1440);
    EXPECT_EQ(snip::flipHeight(Rect(0, 0, 1280, 1024)), 1024);
    EXPECT_EQ(snip::flip(Rect(10, 20, 100, 50), 1080), Rect(10, 1010, 100, 50));
    EXPECT_EQ(snip::flip(snip::flip(Rect(10, 20, 100, 50), 1080), 1080), Rect(10, 20, 100, 50));
}

TEST(SnipGeometryTest, TheWindowUnderThePointerIsLitOnEveryDisplayOfEveryLayout) {
    for (const Layout& layout : layouts()) {
        const double height = snip::flipHeight(ours(layout.displays.front(), layout.displays.front().height()));
        for (size_t i = 0; i < layout.displays.size(); ++i) {
            const QRectF& d = layout.displays[i];
            const Rect display = ours(d, height);
            // A window 100 points in from the display's top-left corner, and
            // the desktop of that display below it.
            platform::OnScreenWindow window;
            window.bounds = QRectF(d.x() + 100, d.y() + 100, 400, 300);
            platform::OnScreenWindow desktop;
            desktop.bounds = d;
            desktop.layer = platform::WindowLayer::below;
            const std::vector<platform::OnScreenWindow> windows = {window, desktop};
            const Rect lit = ours(window.bounds, height);
            const ui::Point inWindow(lit.origin.x + 200, lit.origin.y + 150);
            SCOPED_TRACE(std::string(layout.name) + ", display " + std::to_string(i));
            EXPECT_EQ(snip::highlightRect(windows, display, inWindow, height), lit);
            // The window starts 100 points below the display's top edge.
            EXPECT_EQ(lit.origin.y + lit.size.height, display.origin.y + display.size.height - 100);
            const ui::Point onDesktop(display.origin.x + display.size.width - 20, display.origin.y + 20);
            EXPECT_EQ(snip::highlightRect(windows, display, onDesktop, height), display);
        }
    }
}

TEST(SnipGeometryTest, ASavedRegionComesBackWhereItWasOnEveryLayout) {
    for (const Layout& layout : layouts()) {
        const double height = layout.displays.front().height();
        for (size_t i = 0; i < layout.displays.size(); ++i) {
            const Rect display = ours(layout.displays[i], height);
            SCOPED_TRACE(std::string(layout.name) + ", display " + std::to_string(i));
            const Rect selection(display.origin.x + 30, display.origin.y + 40, 300, 200);
            const Rect inPanel(30, 40, 300, 200);
            const snip::SavedRegion saved = snip::regionToSave(inPanel, display.origin.x);
            if (!snip::displayHoldsRegion(saved.index, display.origin.x)) continue;  // displays left of x 0
            EXPECT_EQ(snip::saveRect(saved, display), selection);
        }
    }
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
