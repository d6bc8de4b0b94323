/*
 * Builds small view trees, has the array form of snp() lay them out as flows, grids and lines, and
 * compares the solved frames with numbers worked out by hand. The fixture supplies a flipped root
 * of 230 by 300, and addViews() fills it or another parent with 40 by 20 views. Constraints turn
 * into frames in layoutSubtreeIfNeeded(), so that call has to come between a distribute call and
 * the frame checks. Where a layout must be refused, the tests look at madeConstraints() on the
 * views instead.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "shell/constraint_array_dsl.h"

namespace {

using ui::LayoutAttribute;
using ui::Rect;
using ui::View;

// A container with y growing downwards, so that rows read top to bottom.
class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// A view with a natural size, so that rows and columns have some height.
class Pill : public View {
public:
    // HorizontalLine depends on this height: its call fixes only the length of 50 along the axis,
    // so the expected 20 comes from here.
    ui::Size intrinsicContentSize() const override { return {40, 20}; }
};

// The frames are solved in floating point, so each component may differ by 1e-6 instead of having
// to be equal.
void expectFrame(const View* view, Rect expected) {
    const Rect f = view->frame();
    EXPECT_NEAR(f.origin.x, expected.origin.x, 1e-6);
    EXPECT_NEAR(f.origin.y, expected.origin.y, 1e-6);
    EXPECT_NEAR(f.size.width, expected.size.width, 1e-6);
    EXPECT_NEAR(f.size.height, expected.size.height, 1e-6);
}

// Looks only at the first attribute of constraints made through this view. A neighbour's
// constraint that refers to this view does not count.
bool hasAttribute(View* view, LayoutAttribute attribute) {
    for (const auto& c : ui::snp(view).madeConstraints())
        if (c->firstAttribute() == attribute)
            return true;
    return false;
}

struct ConstraintArrayDSLTest : ::testing::Test {
    std::unique_ptr<FlippedView> root = std::make_unique<FlippedView>(Rect(0, 0, 230, 300));

    // With no parent given, the views go into root. The result keeps the order of adding, which
    // the tests use as the layout order; the pointers in it own nothing.
    std::vector<View*> addViews(int count, View* parent = nullptr) {
        std::vector<View*> views;
        for (int i = 0; i < count; ++i) {
            auto* v = new Pill();
            (parent ? parent : root.get())->addSubview(v);
            views.push_back(v);
        }
        return views;
    }
};

TEST_F(ConstraintArrayDSLTest, FlowWrapsWhenTheRunningWidthWouldPassTheAvailableWidth) {
    const auto views = addViews(3);
    // The arguments are the gap between rows (5), the gap between views (10), the available width,
    // one width per view and the height. The second view ends at 210, so a third would start at
    // 220 and end at 320; it wraps to y = 20 + 5.
    snp(views).distributeDetermineWidthViews(5, 10, 230, {100, 100, 100}, 20);
    root->layoutSubtreeIfNeeded();
    expectFrame(views[0], Rect(0, 0, 100, 20));
    expectFrame(views[1], Rect(110, 0, 100, 20));
    expectFrame(views[2], Rect(0, 25, 100, 20));  // 220 + 100 > 230
}

TEST_F(ConstraintArrayDSLTest, FlowGivesAnOverWideViewALineOfItsOwn) {
    const auto views = addViews(3);
    // The 300 wide view is cut to the 230 available and fills its line, so the third view starts
    // another one at y = 2 * (20 + 5) = 50.
    snp(views).distributeDetermineWidthViews(5, 10, 230, {100, 300, 50}, 20, ui::EdgeInsets(0, 0, 0, 0));
    root->layoutSubtreeIfNeeded();
    expectFrame(views[0], Rect(0, 0, 100, 20));
    expectFrame(views[1], Rect(0, 25, 230, 20));
    expectFrame(views[2], Rect(0, 50, 50, 20));
}

TEST_F(ConstraintArrayDSLTest, FlowKeepsInsetsAndHangsBelowTheTopView) {
    auto* header = new View(Rect(0, 0, 230, 30));
    root->addSubview(header);
    const auto views = addViews(2);
    // The first row starts at 30 (header) + 4 (top inset) = 34 and the second at 34 + 20 + 5 = 59.
    // The widths are chosen so that both views would fit in 230 but not in the 214 left between
    // the side insets.
    snp(views).distributeDetermineWidthViews(5, 10, 230, {100, 110}, 20, ui::EdgeInsets(4, 8, 0, 8), header);
    root->layoutSubtreeIfNeeded();
    expectFrame(views[0], Rect(8, 34, 100, 20));
    expectFrame(views[1], Rect(8, 59, 110, 20));  // 110 + 110 > 230 - 16
}

TEST_F(ConstraintArrayDSLTest, LayoutsWithUnmetPreconditionsAddNothing) {
    const auto views = addViews(3);
    snp(views).distributeDetermineWidthViews(5, 10, 230, {100, 100}, 20);  // one width short
    snp(views).distributeSudokuViews(5, 5, 0);                              // no columns
    // One view is too few for a line or a grid, so both calls must leave it without constraints.
    const auto single = addViews(1);
    snp(single).distributeViewsAlong(ConstraintArrayDSL::Axis::horizontal, 10);
    snp(single).distributeSudokuViews(5, 5, 2);
    for (View* v : views)
        EXPECT_TRUE(ui::snp(v).madeConstraints().empty());
    EXPECT_TRUE(ui::snp(single[0]).madeConstraints().empty());

    // The per-view operations still run for a single view.
    int runs = 0;
    snp(single).makeConstraints([&](ui::ConstraintMaker& make) {
        ++runs;
        make.width().equalTo(10);
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ui::snp(single[0]).madeConstraints().size(), 1u);
}

TEST_F(ConstraintArrayDSLTest, GridOfFiveInTwoColumnsTakesTheFirstCellsSize) {
    // The size makes the cells come out whole: (210 - 10) / 2 = 100 wide and (170 - 2 * 10) / 3 =
    // 50 high. The fifth view is alone in its row and still keeps the first cell's width instead
    // of stretching.
    root->setFrameSize({210, 170});
    const auto views = addViews(5);
    snp(views).distributeSudokuViews(10, 10, 2);
    root->layoutSubtreeIfNeeded();
    expectFrame(views[0], Rect(0, 0, 100, 50));
    expectFrame(views[1], Rect(110, 0, 100, 50));
    expectFrame(views[2], Rect(0, 60, 100, 50));
    expectFrame(views[3], Rect(110, 60, 100, 50));
    expectFrame(views[4], Rect(0, 120, 100, 50));

    const struct {
        int index;
        bool left, right, bottom;
    } pins[] = {{0, true, false, false}, {1, false, true, false}, {2, true, false, false},
                {3, false, true, false}, {4, true, false, true}};
    // View 4 is the telling case: it is in the last row, so it has a bottom constraint, but it
    // sits in the first of two columns, so it has no right one.
    for (const auto& p : pins) {
        SCOPED_TRACE(p.index);
        // Every cell has a left constraint (to S or to its neighbour); only
        // the last column is pinned right and only the last row at the bottom.
        EXPECT_TRUE(hasAttribute(views[p.index], LayoutAttribute::left));
        EXPECT_EQ(hasAttribute(views[p.index], LayoutAttribute::right), p.right);
        EXPECT_EQ(hasAttribute(views[p.index], LayoutAttribute::bottom), p.bottom);
    }
}

TEST_F(ConstraintArrayDSLTest, GridWithFixedHeightLeavesRoomBelow) {
    const auto views = addViews(4);
    // The width is still shared out, (230 - 5 - 5 - 10) / 2 = 105, while 30 fixes the height. The
    // second row starts at 5 + 30 + 10 = 45 and ends at 75, far above the root's bottom at 300.
    snp(views).distributeSudokuViews(10, 10, 2, ui::EdgeInsets(5, 5, 5, 5), 30.0);
    root->layoutSubtreeIfNeeded();
    expectFrame(views[0], Rect(5, 5, 105, 30));
    expectFrame(views[1], Rect(120, 5, 105, 30));
    expectFrame(views[3], Rect(120, 45, 105, 30));
}

TEST_F(ConstraintArrayDSLTest, HorizontalLine) {
    const auto views = addViews(3);
    // Each view starts 50 + 10 after the one before: 5, 65, 125. The line ends at 175 and is not
    // stretched to the right inset.
    snp(views).distributeViewsAlong(ConstraintArrayDSL::Axis::horizontal, 10, ui::EdgeInsets(5, 5, 5, 5), 50.0);
    root->layoutSubtreeIfNeeded();
    expectFrame(views[0], Rect(5, 5, 50, 20));
    expectFrame(views[1], Rect(65, 5, 50, 20));
    expectFrame(views[2], Rect(125, 5, 50, 20));
}

TEST_F(ConstraintArrayDSLTest, VerticalLineSidesAreThePriority750Relations) {
    const auto views = addViews(2);
    snp(views).distributeViewsAlong(ConstraintArrayDSL::Axis::vertical, 10, ui::EdgeInsets(5, 5, 5, 5), 30.0);
    root->layoutSubtreeIfNeeded();
    expectFrame(views[0], Rect(5, 5, 220, 30));
    expectFrame(views[1], Rect(5, 45, 220, 30));
    for (View* v : views) {
        for (const auto& c : ui::snp(v).madeConstraints()) {
            // Left and right give way to a required constraint that disagrees with them, such as a
            // fixed width. Whatever else the layout makes for these views is required, at 1000.
            const bool side = c->firstAttribute() == LayoutAttribute::left || c->firstAttribute() == LayoutAttribute::right;
            EXPECT_EQ(c->priority(), side ? 750 : 1000);
        }
    }
}

TEST_F(ConstraintArrayDSLTest, CommonSuperview) {
    const auto siblings = addViews(2);
    auto* box = new View(Rect(0, 0, 50, 50));
    root->addSubview(box);
    const auto inner = addViews(1, box);
    // Never added to a parent, so it shares no ancestor with the views under root.
    View alone;

    EXPECT_EQ(snp(siblings).commonSuperview(), root.get());
    EXPECT_EQ(snp({siblings[0], inner[0]}).commonSuperview(), root.get());
    // A view counts as its own ancestor here: box holds the other view, so the answer is box and
    // not root.
    EXPECT_EQ(snp({box, inner[0]}).commonSuperview(), box);
    EXPECT_EQ(snp({siblings[0], &alone}).commonSuperview(), nullptr);
    EXPECT_EQ(snp(std::vector<View*>{}).commonSuperview(), nullptr);
}

TEST_F(ConstraintArrayDSLTest, ViewsInDifferentWindowsGetNoConstraints) {
    ui::Window first(Rect(0, 0, 100, 100), 0);
    ui::Window second(Rect(0, 0, 100, 100), 0);
    auto* a = new View();
    auto* b = new View();
    first.contentView()->addSubview(a);
    second.contentView()->addSubview(b);
    // The two views sit in separate trees and have no common superview. The other conditions are
    // met (two views, two widths, two columns), so the missing ancestor is what must stop all
    // three layouts.
    const std::vector<View*> views{a, b};
    snp(views).distributeViewsAlong(ConstraintArrayDSL::Axis::vertical, 10);
    snp(views).distributeDetermineWidthViews(5, 10, 100, {10, 10}, 20);
    snp(views).distributeSudokuViews(5, 5, 2);
    EXPECT_TRUE(ui::snp(a).madeConstraints().empty());
    EXPECT_TRUE(ui::snp(b).madeConstraints().empty());
}

}  // namespace
