/*
 * Lays out a row of page dots in a small test window and moves its highlight, either through
 * setCurrentPage or by clicks sent through the window. Frames and colours show where the highlight
 * went, and a recording delegate shows which page was reported. The last test drives a tap
 * recognizer that prints a marker line and calls the closure its owner has set.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <vector>

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "shell/block_tap.h"
#include "shell/pagination_view.h"
#include "test_window.h"

namespace {

using ui::Rect;

class RecordingDelegate : public QObject, public PaginationViewDelegate {
public:
    std::vector<int> pages;
    int currentSeen = -1;
    void paginationView(PaginationView* view, int page) override {
        pages.push_back(page);
        currentSeen = view->currentPage();  // the dots have moved before the call
    }
};

struct PaginationFixture : ::testing::Test {
    TestWindow window{200, 100};
    PaginationView* dots = nullptr;

    void make(int pages) {
        dots = new PaginationView(pages);
        window.content()->addSubview(dots);
        ui::snp(dots).makeConstraints([](ui::ConstraintMaker& make) {
            make.left().equalToSuperview().offset(10);
            make.top().equalToSuperview().offset(10);
        });
        window.content()->layoutSubtreeIfNeeded();
    }
    // The radius of 4 is half the height, so an 8-wide dot is a circle and the 24-wide current one
    // a capsule.
    void expectDot(int index, double x, double width, const ui::Color& color) {
        SCOPED_TRACE(index);
        const Rect f = dots->dotViews()[index]->frame();
        EXPECT_DOUBLE_EQ(f.origin.x, x);
        EXPECT_DOUBLE_EQ(f.origin.y, 0);
        EXPECT_DOUBLE_EQ(f.size.width, width);
        EXPECT_DOUBLE_EQ(f.size.height, 8);
        EXPECT_EQ(dots->dotViews()[index]->layer()->backgroundColor(), color);
        EXPECT_EQ(dots->dotViews()[index]->layer()->cornerRadius(), 4);
    }
    // A click at the middle of a dot.
    void clickDot(int index) {
        // The frame is in the row's own coordinates while the click needs window ones; a null
        // target view stands for the window.
        const Rect f = dots->dotViews()[index]->frame();
        const ui::Point inWindow = dots->convertPointToView({f.midX(), f.midY()}, nullptr);
        window.click(inWindow);
    }
};

TEST_F(PaginationFixture, TwoPagesMoveTheHighlight) {
    make(2);
    // The current dot is 24 wide, the other 8, with a gap of 8: 24 + 8 + 8 = 40. Moving the
    // highlight swaps the widths, so dot 1 goes from x 32 to 16 and the total stays 40.
    EXPECT_EQ(dots->frame().size, ui::Size(40, 8));
    expectDot(0, 0, 24, PaginationView::primaryGreen());
    expectDot(1, 32, 8, PaginationView::inactiveColor());
    EXPECT_EQ(dots->dotViews()[1]->identifier(), "1");

    dots->setCurrentPage(1, false);
    expectDot(0, 0, 8, PaginationView::inactiveColor());
    expectDot(1, 16, 24, PaginationView::primaryGreen());
    EXPECT_EQ(dots->frame().size, ui::Size(40, 8));

    // With two pages the valid indexes are 0 and 1. Others are ignored, not clamped: clamping -1
    // would have moved the highlight to 0.
    for (int outside : {2, -1}) {
        dots->setCurrentPage(outside, false);
        EXPECT_EQ(dots->currentPage(), 1);
        expectDot(1, 16, 24, PaginationView::primaryGreen());
    }
}

TEST_F(PaginationFixture, ZeroPagesIsEightPointsWide) {
    make(0);
    EXPECT_TRUE(dots->dotViews().empty());
    EXPECT_EQ(dots->frame().size, ui::Size(8, 8));
}

TEST_F(PaginationFixture, ClickingADotMovesTheHighlightThenTellsTheDelegate) {
    make(3);
    RecordingDelegate delegate;
    dots->setDelegate(&delegate);

    clickDot(2);
    EXPECT_EQ(delegate.pages, std::vector<int>{2});
    EXPECT_EQ(delegate.currentSeen, 2);
    EXPECT_EQ(dots->currentPage(), 2);

    clickDot(2);  // the current dot: still told
    EXPECT_EQ(delegate.pages, (std::vector<int>{2, 2}));
}

TEST_F(PaginationFixture, ClickWithoutDelegateOnlyMovesTheHighlight) {
    make(2);
    {
        // The delegate dies at the end of this block while still set. The view must then report
        // null, or the click below would reach a destroyed object.
        RecordingDelegate gone;
        dots->setDelegate(&gone);
    }
    EXPECT_EQ(dots->delegate(), nullptr);
    clickDot(1);
    EXPECT_EQ(dots->currentPage(), 1);
}

TEST(BlockTapTest, RunsItsClosureAfterAMarkerLine) {
    TestWindow window;
    auto* target = new ui::View(Rect(10, 10, 50, 50));
    window.content()->addSubview(target);
    auto* tap = new BlockTap();
    target->addGestureRecognizer(tap);
    ui::GestureRecognizer* seen = nullptr;
    tap->tapAction = [&](ui::GestureRecognizer* sender) { seen = sender; };

    testing::internal::CaptureStdout();
    window.click({30, 30});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "111111111\n");
    EXPECT_EQ(seen, tap);

    BlockTap1 plain;
    testing::internal::CaptureStdout();
    plain.didTap(tap);  // without a closure: only the marker line
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "111111111\n");
}

}  // namespace
