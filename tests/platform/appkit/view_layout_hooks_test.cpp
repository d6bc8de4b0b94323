/*
 * Checks when views are laid out and who is told of it. A change to a view only marks it and posts
 * a pass. That pass runs from the event loop, on an explicit call for a subtree, or just before a
 * window is shown or painted. The tests tell these paths apart by when they send posted events,
 * and read the outcome from layout counts and from the roots handed to a static pass handler.
 * Because that handler is shared by all views, each test that sets one also clears it.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

using ui::Rect;
using ui::View;

namespace {

class Counting : public View {
public:
    using View::View;
    int layouts = 0;
    void layout() override {
        ++layouts;
        // Places its first subview to fill it, as a hand-written layout would.
        if (!subviews().empty()) subviews().front()->setFrame(bounds().insetBy(5, 5));
    }
};

// The handler captures this object's address, so the scope must stay where it was built. Declared
// first in a test, it is destroyed after the views and still records passes they cause while going
// away.
struct HandlerScope {
    std::vector<View*> roots;
    HandlerScope() {
        View::setLayoutPassHandler([this](View* root) { roots.push_back(root); });
    }
    ~HandlerScope() { View::setLayoutPassHandler({}); }
};

}  // namespace

TEST(ViewLayoutHooks, OnePostedPassForManyChanges) {
    HandlerScope handler;
    auto root = std::make_unique<Counting>(Rect(0, 0, 100, 100));
    auto* child = new Counting(Rect(0, 0, 10, 10));
    root->addSubview(child);
    child->addSubview(new View);
    // Runs whatever building the tree posted, so the counts below belong to the three requests
    // alone. The child already has its 90 by 90 frame by then, and laying out the root again does
    // not resize it.
    QCoreApplication::sendPostedEvents();
    handler.roots.clear();
    root->layouts = child->layouts = 0;

    child->setNeedsLayout(true);
    child->invalidateIntrinsicContentSize();
    root->setNeedsLayout(true);
    EXPECT_TRUE(handler.roots.empty());  // nothing runs on the change itself
    QCoreApplication::sendPostedEvents();
    ASSERT_FALSE(handler.roots.empty());
    for (View* r : handler.roots) EXPECT_EQ(r, root.get());  // always the root, never each changed view
    EXPECT_EQ(root->layouts, 1);
    EXPECT_EQ(child->layouts, 1);
    EXPECT_FALSE(child->needsLayout());
    // One pass settled it: nothing more is posted.
    handler.roots.clear();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(handler.roots.empty());
}

TEST(ViewLayoutHooks, LayoutSubtreeIfNeededRunsNowAndSizeChangesAskForLayout) {
    HandlerScope handler;
    Counting root(Rect(0, 0, 100, 100));
    auto* filler = new View;
    root.addSubview(filler);
    root.layoutSubtreeIfNeeded();
    EXPECT_EQ(filler->frame(), Rect(5, 5, 90, 90));
    root.setFrameSize({200, 50});
    EXPECT_TRUE(root.needsLayout());
    root.layoutSubtreeIfNeeded();
    // The inset takes 5 from each side: 200 by 50 leaves 190 by 40.
    EXPECT_EQ(filler->frame(), Rect(5, 5, 190, 40));
    // Moving without resizing needs no layout.
    root.setFrameOrigin({7, 7});
    EXPECT_FALSE(root.needsLayout());
}

TEST(ViewLayoutHooks, WindowLaysOutBeforeShowing) {
    HandlerScope handler;
    ui::Window window(Rect(0, 0, 120, 80), ui::StyleMask::titled);
    // The window is a local variable, so closing it must not release it.
    window.setReleasedWhenClosed(false);
    handler.roots.clear();
    window.contentView()->addSubview(new View);
    // No posted events are sent by the test, so the root must be recorded during these calls
    // themselves.
    window.orderFront();
    ASSERT_FALSE(handler.roots.empty());
    EXPECT_EQ(handler.roots.front(), window.contentView());
}

TEST(ViewLayoutHooks, IntrinsicSizeInvalidationAndAttachedData) {
    View view;
    EXPECT_EQ(view.intrinsicContentSize(), ui::Size(View::noIntrinsicMetric, View::noIntrinsicMetric));
    std::vector<View*> invalidated;
    View::setIntrinsicContentSizeInvalidationHandler([&](View* v) { invalidated.push_back(v); });
    view.invalidateIntrinsicContentSize();
    // The handler refers to a local vector and must not outlive it.
    View::setIntrinsicContentSizeInvalidationHandler({});
    EXPECT_EQ(invalidated, (std::vector<View*>{&view}));

    // The key is its address; the value is never read.
    static const char key = 0;
    auto data = std::make_shared<int>(42);
    std::weak_ptr<int> watch = data;
    view.setAssociatedObject(&key, data);
    // Leaves the view as sole owner, so the weak pointer expires only if clearing the entry drops
    // the object.
    data.reset();
    EXPECT_EQ(*std::static_pointer_cast<int>(view.associatedObject(&key)), 42);
    view.setAssociatedObject(&key, nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(view.contentHuggingPriority(ui::LayoutOrientation::horizontal), 250);
    EXPECT_EQ(view.contentCompressionResistancePriority(ui::LayoutOrientation::vertical), 750);
}

TEST(ViewLayoutHooks, PendingPassRunsBeforeTheWindowPaints) {
    HandlerScope handler;
    ui::Window window(Rect(0, 0, 120, 80), ui::StyleMask::titled);
    window.setReleasedWhenClosed(false);
    window.orderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
    QCoreApplication::sendPostedEvents();
    handler.roots.clear();
    window.contentView()->setNeedsLayout(true);
    EXPECT_TRUE(window.contentView()->hasPendingLayoutPass());
    // Painting now (before the posted pass) lays out first.
    QEvent request(QEvent::UpdateRequest);
    // sendEvent delivers at once, without running posted events first, so the pass must come from
    // the update request.
    QCoreApplication::sendEvent(window.widget(), &request);
    EXPECT_FALSE(window.contentView()->hasPendingLayoutPass());
    EXPECT_EQ(handler.roots.size(), 1u);
}
