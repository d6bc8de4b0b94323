/*
 * Checks how a view reports the pointer entering and leaving it. A single tracker lies over the
 * host as a subview, and onHover() and hoverEffects() get their events through it. Clicks on the
 * host and hover events go into the same log, so comparing the log also fixes their order. The
 * host covers 60 by 40 points from (20, 20), which puts (40, 40) inside and (150, 80) outside.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <vector>

#include "platform/appkit/layer.h"
#include "shell/mouse_tracker.h"
#include "test_window.h"

namespace {

using ui::Rect;

// A host that records the clicks it gets, next to the hover events.
class ClickRecorder : public ui::View {
public:
    using ui::View::View;
    // Not owned, and it must be set before the first click, because the handlers use it without a
    // null check.
    std::vector<QString>* log = nullptr;
    void mouseDown(ui::Event&) override { log->push_back("down"); }
    void mouseUp(ui::Event&) override { log->push_back("up"); }
};

QString name(MouseMoveEvent event) { return event == MouseMoveEvent::entered ? "entered" : "exited"; }

struct MouseTrackerTest : ::testing::Test {
    TestWindow window{200, 100};
    std::vector<QString> log;
    ClickRecorder* host = nullptr;

    void SetUp() override {
        window.move({190, 90});  // start outside the host
        host = new ClickRecorder(Rect(20, 20, 60, 40));
        host->log = &log;
        window.content()->addSubview(host);
    }
    void subscribe(MouseTrackOption option = {}) {
        onHover(*host, option, [this](MouseMoveEvent e) { log.push_back(name(e)); });
    }
    // Delivers events that are still queued, such as the exit that follows a press under
    // downAsExit.
    static void settle() { QCoreApplication::processEvents(); }
};

TEST_F(MouseTrackerTest, OneTrackerPerView) {
    const auto before = host->subviews().size();
    MouseTrackable* first = &mouseTracker(*host);
    MouseTrackable* second = &mouseTracker(*host);
    EXPECT_EQ(first, second);
    // Two calls added one subview, so asking for the tracker again does not stack another one on
    // the host.
    EXPECT_EQ(host->subviews().size(), before + 1);
    auto* tracker = dynamic_cast<MouseTracker*>(first);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(host->subviews().back(), tracker);
    EXPECT_EQ(tracker->frame(), host->bounds());
    // 18 is 2 + 16, AppKit's flags for flexible width and height, with which the tracker keeps
    // covering the host when it is resized.
    EXPECT_EQ(tracker->autoresizingMask(), 18u);
}

TEST_F(MouseTrackerTest, EnteringAndLeavingAreReported) {
    subscribe();
    window.move({40, 40});
    window.move({150, 80});
    EXPECT_EQ(log, (std::vector<QString>{"entered", "exited"}));
}

TEST_F(MouseTrackerTest, LayoutWithThePointerOutsideReportsExited) {
    subscribe();
    // The pointer rests at (190, 90), beyond the new right edge at 90. The resize alone causes the
    // report, with no entry before it.
    host->setFrameSize({70, 40});
    EXPECT_EQ(log, std::vector<QString>{"exited"});
    EXPECT_EQ(dynamic_cast<MouseTracker&>(mouseTracker(*host)).event(), MouseMoveEvent::exited);
}

TEST_F(MouseTrackerTest, PointerAlreadyInsideWhenShownReportsEntered) {
    auto* later = new ui::View(Rect(100, 10, 50, 50));
    std::vector<QString> seen;
    onHover(*later, {}, [&](MouseMoveEvent e) { seen.push_back(name(e)); });
    // The cursor is in place before the view is added and does not move afterwards. (120, 30) lies
    // within the view, which spans 100 to 150 across and 10 to 60 down.
    QCursor::setPos(window.window->widget()->mapToGlobal(window.qtPoint({120, 30})));
    window.content()->addSubview(later);
    ASSERT_FALSE(seen.empty());
    // Just the last event counts, since being added to the window may cause more than one report.
    EXPECT_EQ(seen.back(), "entered");
}

TEST_F(MouseTrackerTest, ClickReportsNothingWithoutTheOption) {
    subscribe();
    window.move({40, 40});
    window.click({40, 40});
    settle();
    EXPECT_EQ(log, (std::vector<QString>{"entered", "down", "up"}));
}

TEST_F(MouseTrackerTest, ClickWithDownAsExitReportsExitedAfterTheHostHandledIt) {
    subscribe(MouseTrackOption::downAsExit);
    window.move({40, 40});
    // Press and release are sent separately so that queued events can run in between, which shows
    // the exit arriving after "down" and before "up".
    QTest::mousePress(window.handle(), Qt::LeftButton, {}, window.qtPoint({40, 40}));
    settle();
    QTest::mouseRelease(window.handle(), Qt::LeftButton, {}, window.qtPoint({40, 40}));
    settle();
    EXPECT_EQ(log, (std::vector<QString>{"entered", "down", "exited", "up"}));
}

TEST_F(MouseTrackerTest, ClicksReachTheHostsSubviewsBeneathTheTracker) {
    std::vector<QString> childLog;
    auto* child = new ClickRecorder(Rect(5, 5, 20, 20));
    child->log = &childLog;
    host->addSubview(child);
    subscribe();  // the tracker now lies over the child
    // The child covers 25 to 45 in window coordinates both ways, so this click falls on it and has
    // to pass through the tracker above.
    window.click({30, 30});
    EXPECT_EQ(childLog, (std::vector<QString>{"down", "up"}));
}

TEST_F(MouseTrackerTest, HoverEffectsRoundTheLayerFromTheSecondEntryOn) {
    hoverEffects(*host, {HoverEffect::cornerRadius(8), HoverEffect::background(ui::Color::red())});
    // Registering the effects creates no layer yet; that happens with the first hover event.
    ASSERT_EQ(hoverLayer(*host), nullptr);

    window.move({40, 40});
    ui::View* layer = hoverLayer(*host);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->layer()->backgroundColor(), ui::Color::red());
    // The effects run in list order: the radius comes first and finds no layer, then the
    // background creates one.
    EXPECT_EQ(layer->layer()->cornerRadius(), 0);  // the layer did not exist when the radius came
    EXPECT_EQ(layer->frame(), Rect(0, 0, 60, 40));

    window.move({150, 80});
    // Leaving clears the colour but keeps the layer, so the next entry finds it and the radius
    // takes hold.
    EXPECT_EQ(layer->layer()->backgroundColor(), ui::Color::clear());
    EXPECT_EQ(layer->layer()->cornerRadius(), 0);

    window.move({40, 40});
    EXPECT_EQ(layer->layer()->backgroundColor(), ui::Color::red());
    EXPECT_EQ(layer->layer()->cornerRadius(), 8);
    EXPECT_EQ(hoverLayer(*host), layer);
}

TEST_F(MouseTrackerTest, ExitBeforeAnyEntryMakesAClearHoverLayer) {
    hoverEffects(*host, {HoverEffect::background(ui::Color::red())});
    host->setFrameSize({70, 40});  // a rebuild with the pointer outside
    ui::View* layer = hoverLayer(*host);
    ASSERT_NE(layer, nullptr);
    // The exit creates the layer as well, and in the clear state, so the host does not turn red
    // without the pointer over it.
    EXPECT_EQ(layer->layer()->backgroundColor(), ui::Color::clear());
}

TEST_F(MouseTrackerTest, TransformEffectIsSetOnEntryAndUndoneOnExit) {
    const QTransform grown = QTransform::fromScale(1.1, 1.1);
    hoverEffects(*host, {HoverEffect::transformed(grown)});
    window.move({40, 40});
    // The transform goes to the host's own layer and not to the hover layer; this check comes
    // first because the next line dereferences that layer.
    ASSERT_TRUE(host->wantsLayer());
    EXPECT_EQ(host->layer()->transform(), grown);
    window.move({150, 80});
    EXPECT_TRUE(host->layer()->transform().isIdentity());
}

}  // namespace
