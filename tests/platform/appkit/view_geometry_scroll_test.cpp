#include "platform/appkit/clip_view.h"
#include "platform/appkit/graphics_context.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A flipped document that grows itself, as a table does when rows come in.
class GrowingDocument : public ui::View {
public:
    bool isFlipped() const override { return true; }
};

// A white page, flipped or not, four times as long as its scroll view.
class Page : public ui::View {
public:
    explicit Page(bool flipped) : flipped_(flipped) {}
    bool isFlipped() const override { return flipped_; }
    void draw(ui::GraphicsContext& context, const ui::Rect&) override { context.fillRect(bounds(), ui::Color::white()); }

private:
    bool flipped_;
};

constexpr double kSide = 200;
constexpr double kLength = 800;
constexpr double kScrollable = kLength - kSide;

enum class Axis { vertical, horizontal };
// Where in the document the scroll view shows: its start (top, left), the
// middle, its end (bottom, right).
enum class Place { start, middle, end };

const char* name(Axis axis) { return axis == Axis::vertical ? "vertical" : "horizontal"; }
const char* name(Place place) { return place == Place::start ? "start" : place == Place::middle ? "middle" : "end"; }

// A scroll view over a white page that scrolls along one axis, in a shown window.
struct ScrolledPage {
    ui::Window window{ui::Rect{0, 0, kSide, kSide}, ui::StyleMask::borderless};
    ui::ScrollView* scroll = new ui::ScrollView(ui::Rect{0, 0, kSide, kSide});
    Page* page;
    Axis axis;

    ScrolledPage(Axis along, bool flipped) : page(new Page(flipped)), axis(along) {
        window.setReleasedWhenClosed(false);
        window.contentView()->addSubview(scroll);
        page->setFrame(along == Axis::vertical ? ui::Rect{0, 0, kSide, kLength} : ui::Rect{0, 0, kLength, kSide});
        scroll->setDocumentView(page);
        scroll->setHasVerticalScroller(along == Axis::vertical);
        scroll->setHasHorizontalScroller(along == Axis::horizontal);
        window.orderFront();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    }

    QScrollBar* bar() const { return axis == Axis::vertical ? scroll->verticalScroller() : scroll->horizontalScroller(); }

    // The clip view's origin that shows the document from `fromStart` points
    // past its start: a page that is not flipped starts at its top, the
    // largest y.
    ui::Point originFor(double fromStart) const {
        if (axis == Axis::horizontal) return {fromStart, 0};
        return {0, page->isFlipped() ? fromStart : kScrollable - fromStart};
    }
    // How far past the document's start the scroll view shows it.
    double shownFromStart() const {
        const ui::Rect shown = scroll->documentVisibleRect();
        if (axis == Axis::horizontal) return shown.minX();
        return page->isFlipped() ? shown.minY() : kLength - shown.maxY();
    }

    // The handle as a user sees it: the longest run of the bar, along its
    // length, that stands out from the white page under it (first and last
    // pixel from the bar's top or left end; none when nothing stands out).
    std::pair<int, int> drawnHandle() const {
        const QImage shot = window.widget()->grab().toImage();
        const QRect at = bar()->geometry().translated(scroll->mapTo(window.widget(), QPoint()));
        const int length = axis == Axis::vertical ? at.height() : at.width();
        const int across = axis == Axis::vertical ? at.width() : at.height();
        auto standsOut = [&](int i) {
            double shade = 0;
            for (int j = 0; j < across; ++j)
                shade += qGray(shot.pixel(axis == Axis::vertical ? at.topLeft() + QPoint(j, i)
                                                                 : at.topLeft() + QPoint(i, j)));
            return shade / across < 255 - 20;
        };
        std::pair<int, int> longest{-1, -1};
        int longestLength = 0;
        for (int i = 0; i < length;) {
            if (!standsOut(i)) {
                ++i;
                continue;
            }
            const int first = i;
            while (i < length && standsOut(i)) ++i;
            if (i - first > longestLength) {
                longestLength = i - first;
                longest = {first, i - 1};
            }
        }
        return longest;
    }
};

} // namespace

// A document resized while its clip view is scrolled keeps its frame in the
// clip's coordinates: scrolling moves the clip, never the document.
TEST(ViewGeometryScrollTest, ADocumentResizedWhileScrolledStaysAtItsOrigin) {
    ui::Window window(ui::Rect{0, 0, 200, 200}, ui::StyleMask::borderless);
    auto* scroll = new ui::ScrollView(ui::Rect{0, 0, 200, 127.5});
    window.contentView()->addSubview(scroll);
    window.orderFront();
    auto* document = new GrowingDocument;
    document->setFrame({0, 0, 200, 300});
    scroll->setDocumentView(document);
    scroll->contentView()->scrollToPoint({0, 172.5});
    ASSERT_DOUBLE_EQ(scroll->contentView()->bounds().origin.y, 172.5);
    // Qt resizes the widget (as a layout or a rounding would).
    document->QWidget::resize(200, 351);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(document->frame().origin.y, 0);
    EXPECT_DOUBLE_EQ(document->frame().size.height, 351);
}

// The scroller's value and the handle as it is drawn follow where the
// document is shown, along both axes and for flipped and unflipped pages: the
// top of a page shown puts the handle at the top of its bar, whichever way
// the page counts its y.
TEST(ViewGeometryScrollTest, AScrollersHandleIsDrawnWhereTheDocumentIsShown) {
    struct Case {
        Axis axis;
        bool flipped;
        Place place;
    };
    std::vector<Case> cases;
    for (Axis axis : {Axis::vertical, Axis::horizontal})
        for (bool flipped : {true, false})
            for (Place place : {Place::start, Place::middle, Place::end}) cases.push_back({axis, flipped, place});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name(c.axis) << (c.flipped ? " flipped" : " unflipped") << " page at its "
                                        << name(c.place));
        ScrolledPage view(c.axis, c.flipped);
        const double fromStart = c.place == Place::start ? 0 : c.place == Place::middle ? kScrollable / 2 : kScrollable;
        view.scroll->contentView()->scrollToPoint(view.originFor(fromStart));
        ASSERT_DOUBLE_EQ(view.shownFromStart(), fromStart);
        ASSERT_TRUE(view.bar()->isVisible());
        EXPECT_EQ(view.bar()->value(), int(fromStart));
        EXPECT_EQ(view.bar()->maximum(), int(kScrollable));

        const auto [first, last] = view.drawnHandle();
        ASSERT_GE(first, 0) << "no handle drawn";
        const int length = c.axis == Axis::vertical ? view.bar()->height() : view.bar()->width();
        // A quarter of the page is in sight: the handle is about a quarter of the bar.
        EXPECT_NEAR(last - first + 1, length / 4.0, 6);
        switch (c.place) {
        case Place::start:
            EXPECT_LE(first, 3) << "the handle is not at the start of its bar";
            break;
        case Place::middle:
            EXPECT_NEAR((first + last) / 2.0, length / 2.0, 3) << "the handle is not in the middle of its bar";
            break;
        case Place::end:
            EXPECT_GE(last, length - 4) << "the handle is not at the end of its bar";
            break;
        }
    }
}

// Moving a scroller shows the part of the document it points at: its value
// set (as the keyboard and clicks in its track do) or its handle dragged by
// the mouse from one end of the bar to the other.
TEST(ViewGeometryScrollTest, MovingAScrollerScrollsTheDocumentItsWay) {
    enum class Move { toStart, toMiddle, toEnd, dragToEnd, dragBackToStart };
    const char* const moveNames[] = {"value to the start", "value to the middle", "value to the end",
                                     "handle dragged to the end", "handle dragged back to the start"};
    struct Case {
        Axis axis;
        bool flipped;
        Move move;
        double shownFromStart;
    };
    std::vector<Case> cases;
    for (Axis axis : {Axis::vertical, Axis::horizontal})
        for (bool flipped : {true, false}) {
            cases.push_back({axis, flipped, Move::toStart, 0});
            cases.push_back({axis, flipped, Move::toMiddle, kScrollable / 2});
            cases.push_back({axis, flipped, Move::toEnd, kScrollable});
            cases.push_back({axis, flipped, Move::dragToEnd, kScrollable});
            cases.push_back({axis, flipped, Move::dragBackToStart, 0});
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << name(c.axis) << (c.flipped ? " flipped" : " unflipped") << " page, "
                                        << moveNames[int(c.move)]);
        ScrolledPage view(c.axis, c.flipped);
        QScrollBar* bar = view.bar();
        // Each move starts away from where it goes.
        const double startAt = c.shownFromStart == 0 ? kScrollable : c.move == Move::toEnd ? 0 : kScrollable / 4;
        view.scroll->contentView()->scrollToPoint(view.originFor(startAt));
        ASSERT_DOUBLE_EQ(view.shownFromStart(), startAt);
        switch (c.move) {
        case Move::toStart:
        case Move::toMiddle:
        case Move::toEnd:
            bar->setValue(int(c.shownFromStart));
            break;
        case Move::dragToEnd:
        case Move::dragBackToStart: {
            const auto [first, last] = view.drawnHandle();
            ASSERT_GE(first, 0) << "no handle drawn";
            const int grip = (first + last) / 2;
            const int across = (c.axis == Axis::vertical ? bar->width() : bar->height()) / 2;
            const int to = c.move == Move::dragToEnd ? (c.axis == Axis::vertical ? bar->height() : bar->width()) + 50
                                                     : -50;
            auto at = [&](int along) { return c.axis == Axis::vertical ? QPointF(across, along) : QPointF(along, across); };
            auto send = [&](QEvent::Type type, int along, Qt::MouseButtons buttons) {
                QMouseEvent event(type, at(along), bar->mapToGlobal(at(along)), Qt::LeftButton, buttons, Qt::NoModifier);
                QApplication::sendEvent(bar, &event);
            };
            send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
            send(QEvent::MouseMove, (grip + to) / 2, Qt::LeftButton);
            send(QEvent::MouseMove, to, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, to, Qt::NoButton);
            break;
        }
        }
        EXPECT_DOUBLE_EQ(view.shownFromStart(), c.shownFromStart);
        EXPECT_EQ(bar->value(), int(c.shownFromStart));
    }
}
