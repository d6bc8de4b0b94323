/*
 * Drives a real window with mouse input synthesised by QTest and checks which views, recognizers,
 * tracking areas and monitors hear of it. Views that write down each event sit one inside the
 * other, so comparing their logs shows where an event landed and how far it was passed up. Input
 * enters at the Qt window as top-down widget points, while expectations are in window or view
 * coordinates with y pointing up. Monitors are counted for the whole process, so a test that adds
 * one must remove it or let its owner die before the count is read.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QPointer>

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/event_monitor.h"
#include "platform/appkit/tracking_area.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

using ui::Event;
using ui::Point;
using ui::Rect;
using ui::View;

namespace {

// Records what reaches it; passes events on unless told to take them.
class Recorder : public View {
public:
    using View::View;
    // When false, an event is still logged and then handed to the base class, which passes it to
    // the superview.
    bool takes = true;
    bool transparent = false;  // hit testing skips it
    std::vector<QString> log;
    // Point of the latest press in this view's own coordinates, not the window's.
    Point lastDown;

    void mouseDown(Event& e) override {
        log.push_back("down");
        lastDown = convertPointFromWindow(e.locationInWindow());
        // Logging comes first, so a view that declines an event still shows that it was asked.
        if (!takes) View::mouseDown(e);
    }
    void mouseUp(Event& e) override {
        log.push_back("up");
        if (!takes) View::mouseUp(e);
    }
    void mouseEntered(Event&) override { log.push_back("entered"); }
    void mouseExited(Event&) override { log.push_back("exited"); }
    // Returning null before the base search also keeps this view's subviews from being hit.
    View* hitTest(Point p) override { return transparent ? nullptr : View::hitTest(p); }
};

// A 200 by 100 content area filled by `back`, with `front` nested in it over x 20 to 80 and y 10
// to 50. Point {30, 20} therefore hits `front` and {150, 80} hits only `back`. The fixture never
// deletes the two recorders itself.
struct Fixture {
    std::unique_ptr<ui::Window> window = std::make_unique<ui::Window>(Rect(100, 100, 200, 100), ui::StyleMask::titled);
    Recorder* back = new Recorder(Rect(0, 0, 200, 100));
    Recorder* front = new Recorder(Rect(20, 10, 60, 40));
    Fixture() {
        // The unique_ptr must stay the sole owner; a window that released itself on closing would
        // be deleted twice.
        window->setReleasedWhenClosed(false);
        window->contentView()->addSubview(back);
        back->addSubview(front);
        window->orderFront();
        // Mouse events need a window that is on screen. A fatal ASSERT can't be used in a
        // constructor, hence EXPECT.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
    }
    // A point of the content given in y-up window coordinates, as Qt's widget point.
    QPoint qtPoint(Point inWindow) const { return QPoint(int(inWindow.x), int(100 - inWindow.y)); }
    // Sends press and release to the QWindow rather than to a widget, so Qt's own delivery picks
    // the way in. Example: {30, 20} becomes Qt point (30, 80), since 100 - 20 = 80.
    void click(Point inWindow) {
        QTest::mouseClick(window->widget()->windowHandle(), Qt::LeftButton, {}, qtPoint(inWindow));
    }
};

}  // namespace

TEST(Events, HitTestFindsTheDeepestVisibleView) {
    Fixture f;
    View* content = f.window->contentView();
    EXPECT_EQ(content->hitTest({30, 20}), f.front);
    EXPECT_EQ(content->hitTest({150, 80}), f.back);
    // x = 300 lies past the content's width of 200, so not even the content view answers.
    EXPECT_EQ(content->hitTest({300, 20}), nullptr);
    f.front->setHidden(true);
    // The same point as in the first check: hiding `front` uncovers the view behind it.
    EXPECT_EQ(content->hitTest({30, 20}), f.back);
}

TEST(Events, ClickGoesToTheViewUnderThePointerInItsCoordinates) {
    Fixture f;
    f.click({30, 20});
    EXPECT_EQ(f.front->log, (std::vector<QString>{"down", "up"}));
    EXPECT_TRUE(f.back->log.empty());
    // 30 - 20 = 10 across and 20 - 10 = 10 up, from the origin of `front`. The tolerance of 1
    // allows for whole-pixel Qt points.
    EXPECT_NEAR(f.front->lastDown.x, 10, 1);
    EXPECT_NEAR(f.front->lastDown.y, 10, 1);  // y up inside the front view
}

TEST(Events, UnhandledClickPassesToTheSuperview) {
    Fixture f;
    f.front->takes = false;
    f.click({30, 20});
    // The release, too, goes to the view the press hit, which passes it on.
    EXPECT_EQ(f.front->log, (std::vector<QString>{"down", "up"}));
    // `back` gets its pair only because `front` forwards each event after logging it.
    EXPECT_EQ(f.back->log, (std::vector<QString>{"down", "up"}));
}

TEST(Events, ViewDecliningHitTestLetsTheClickThrough) {
    Fixture f;
    f.front->transparent = true;
    f.click({30, 20});
    // Unlike a view that declines an event, one skipped by hit testing is never asked, so its log
    // stays empty.
    EXPECT_TRUE(f.front->log.empty());
    EXPECT_EQ(f.back->log, (std::vector<QString>{"down", "up"}));
}

TEST(Events, ClickRecognizerFiresOnReleaseInsideWithTargetAlive) {
    Fixture f;
    int fired = 0;
    Point where;
    // A bare pointer, because the test deletes the target itself while the recognizer is still
    // attached.
    auto* target = new QObject;
    auto* tap = new ui::ClickGestureRecognizer(target, [&](ui::GestureRecognizer* r) {
        ++fired;
        where = r->locationInView(r->view());
    });
    f.front->addGestureRecognizer(tap);
    f.click({30, 20});
    EXPECT_EQ(fired, 1);
    EXPECT_NEAR(where.x, 10, 1);
    EXPECT_NEAR(where.y, 10, 1);
    // The recogniser takes the click: the view itself sees nothing.
    EXPECT_TRUE(f.front->log.empty());
    // A click on a subview that passes it on reaches the recogniser of its superview.
    auto* label = new Recorder(Rect(0, 0, 10, 10));
    // The label covers window x 20 to 30 and y 10 to 20, so the click at {22, 12} lands on its
    // point (2, 2). Were it to take the press, the recognizer on `front` would not be reached.
    label->takes = false;
    f.front->addSubview(label);
    f.click({22, 12});
    EXPECT_EQ(fired, 2);
    // Press inside, release outside: no click.
    QTest::mousePress(f.window->widget()->windowHandle(), Qt::LeftButton, {}, f.qtPoint({30, 20}));
    // {150, 80} is outside `front`, so the press that began there must not count as a click.
    QTest::mouseRelease(f.window->widget()->windowHandle(), Qt::LeftButton, {}, f.qtPoint({150, 80}));
    EXPECT_EQ(fired, 2);
    // A dead target silences the action.
    delete target;
    f.click({30, 20});
    EXPECT_EQ(fired, 2);
}

TEST(Events, DoubleClickRecognizerNeedsTwoClicks) {
    Fixture f;
    int fired = 0;
    auto* tap = new ui::ClickGestureRecognizer([&](ui::GestureRecognizer*) { ++fired; });
    tap->setNumberOfClicksRequired(2);
    f.back->addGestureRecognizer(tap);
    f.click({150, 80});
    // One click is only half of what is required, so the action stays silent.
    EXPECT_EQ(fired, 0);
    // The double click adds exactly one firing, even with a single click just before it.
    QTest::mouseDClick(f.window->widget()->windowHandle(), Qt::LeftButton, {}, f.qtPoint({150, 80}));
    EXPECT_EQ(fired, 1);
}

TEST(Events, TrackingAreaReportsEnterAndExit) {
    Fixture f;
    // The rectangle is empty on purpose: with inVisibleRect the area follows the visible part of
    // `front`.
    auto area = std::make_shared<ui::TrackingArea>(
        Rect(), ui::TrackingArea::mouseEnteredAndExited | ui::TrackingArea::activeInActiveApp |
                    ui::TrackingArea::inVisibleRect,
        f.front);
    f.front->addTrackingArea(area);
    // Starts the pointer outside `front`, so that the next move crosses its edge; this move itself
    // must log nothing.
    QTest::mouseMove(f.window->widget()->windowHandle(), f.qtPoint({150, 80}));
    QTest::mouseMove(f.window->widget()->windowHandle(), f.qtPoint({30, 20}));
    QTest::mouseMove(f.window->widget()->windowHandle(), f.qtPoint({150, 80}));
    EXPECT_EQ(f.front->log, (std::vector<QString>{"entered", "exited"}));
}

TEST(Events, LocalMonitorSeesAndCanSwallowEvents) {
    Fixture f;
    int seen = 0;
    // The mask asks for left presses only, so the release never comes to this monitor.
    const auto token = ui::EventMonitor::addLocalMonitor(ui::eventMaskFor(ui::EventType::leftMouseDown),
                                                         [&](const Event& e) {
                                                             ++seen;
                                                             EXPECT_NEAR(e.locationInWindow().x, 30, 1);
                                                             return false;  // swallow
                                                         });
    f.click({30, 20});
    EXPECT_EQ(seen, 1);
    // The press was swallowed before any view saw it, while the release, outside the mask, still
    // arrived.
    EXPECT_EQ(f.front->log, (std::vector<QString>{"up"}));
    ui::EventMonitor::removeMonitor(token);
    f.click({30, 20});
    EXPECT_EQ(seen, 1);
    // A press that views pass up to their superviews is still one event to a monitor.
    int presses = 0;
    // The comma expression counts the press, then returns true to let it through.
    const auto counting = ui::EventMonitor::addLocalMonitor(ui::eventMaskFor(ui::EventType::leftMouseDown),
                                                            [&](const Event&) { return ++presses, true; });
    f.front->takes = false;
    f.click({30, 20});
    // These two entries are the down and up of this click alone; `front` kept the earlier ones to
    // itself.
    EXPECT_EQ(f.back->log.size(), 2u);
    EXPECT_EQ(presses, 1);
    ui::EventMonitor::removeMonitor(counting);
    {
        // A monitor added with an owner needs no token: it goes when the owner is destroyed at the
        // closing brace. The count of 1 also proves that both earlier monitors were removed.
        auto owner = std::make_unique<QObject>();
        ui::EventMonitor::addLocalMonitor(owner.get(), ui::anyEventMask, [](const Event&) { return true; });
        EXPECT_EQ(ui::EventMonitor::monitorCount(), 1);
    }
    EXPECT_EQ(ui::EventMonitor::monitorCount(), 0);
}

TEST(Events, RecognizerActionMayRemoveItsViewAndRecognizers) {
    Fixture f;
    // Placed clear of `front`, whose right edge is at x = 80, so {120, 30} hits the popup first
    // and `back` once it is gone.
    auto* popup = new Recorder(Rect(100, 10, 50, 50));
    f.back->addSubview(popup);
    QPointer<Recorder> watch = popup;
    // Tears down everything involved in the delivery that is still running, this recognizer
    // included.
    auto* first = new ui::ClickGestureRecognizer([&](ui::GestureRecognizer* r) {
        View* v = r->view();
        for (auto* other : v->gestureRecognizers()) v->removeGestureRecognizer(other);
        v->removeFromSuperview();
        // Deferred, since the view may still be in use further up the call stack while its action
        // runs.
        v->deleteLater();
    });
    popup->addGestureRecognizer(first);
    // A second recognizer on the same view, so the first one's action removes one that could still
    // have its turn to come.
    popup->addGestureRecognizer(new ui::ClickGestureRecognizer([](ui::GestureRecognizer*) {}));
    f.click({120, 30});
    // Deferred deletions wait for the event loop, so they are flushed here before the QPointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    f.click({120, 30});  // now lands on the view beneath
    EXPECT_EQ(f.back->log, (std::vector<QString>{"down", "up"}));
}
