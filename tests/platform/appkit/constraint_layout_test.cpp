#include <gtest/gtest.h>

#include <QPointer>
#include <memory>

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layout_engine.h"
#include "platform/appkit/view.h"

namespace {

using ui::ConstraintMaker;
using ui::Rect;
using ui::snp;
using ui::View;

// A view with a natural size, like a label or an icon.
class Pill : public View {
public:
    explicit Pill(ui::Size size) : natural_(size) {}
    ui::Size intrinsicContentSize() const override { return natural_; }
    void setNatural(ui::Size size) {
        natural_ = size;
        invalidateIntrinsicContentSize();
    }

private:
    ui::Size natural_;
};

class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

void expectFrame(const View* view, Rect expected) {
    const Rect f = view->frame();
    EXPECT_NEAR(f.origin.x, expected.origin.x, 1e-6);
    EXPECT_NEAR(f.origin.y, expected.origin.y, 1e-6);
    EXPECT_NEAR(f.size.width, expected.size.width, 1e-6);
    EXPECT_NEAR(f.size.height, expected.size.height, 1e-6);
}

struct Fixture : ::testing::Test {
    std::unique_ptr<View> root = std::make_unique<View>(Rect(0, 0, 400, 300));
    View* add(View* parent = nullptr) {
        auto* v = new View();
        (parent ? parent : root.get())->addSubview(v);
        return v;
    }
};

using ConstraintLayout = Fixture;

TEST_F(ConstraintLayout, CentredViewInAppKitCoordinates) {
    View* child = add();
    snp(child).makeConstraints([](ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.size().equalTo(ui::Size(100, 50));
    });
    root->layoutSubtreeIfNeeded();
    expectFrame(child, Rect(150, 125, 100, 50));
}

TEST_F(ConstraintLayout, TopOffsetsMoveDownInFlippedAndUnflippedSuperviews) {
    View* plain = add();
    auto* flipped = new FlippedView(Rect(0, 0, 200, 100));
    root->addSubview(flipped);
    View* inFlipped = add(flipped);
    for (View* v : {plain, inFlipped}) {
        snp(v).makeConstraints([](ConstraintMaker& make) {
            make.top().equalToSuperview().offset(20);
            make.left().equalTo(5);
            make.width().equalTo(50);
            make.height().equalTo(30);
        });
    }
    root->layoutSubtreeIfNeeded();
    expectFrame(plain, Rect(5, 300 - 20 - 30, 50, 30));
    expectFrame(inFlipped, Rect(5, 20, 50, 30));
}

TEST_F(ConstraintLayout, EdgesInsetAndChainedSpacing) {
    View* box = add();
    snp(box).makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview().inset(ui::EdgeInsets(10, 20, 30, 40)); });
    View* a = add(box);
    View* b = add(box);
    View* c = add(box);
    snp(a).makeConstraints([&](ConstraintMaker& make) {
        make.left().top().bottom().equalToSuperview().inset(5);
    });
    snp(b).makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(snp(a).right()).offset(8);
        make.top().bottom().width().equalTo(a);
    });
    snp(c).makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(snp(b).right()).offset(8);
        make.top().bottom().width().equalTo(a);
        make.right().equalToSuperview().inset(5);
    });
    root->layoutSubtreeIfNeeded();
    expectFrame(box, Rect(20, 30, 340, 260));
    // 340 - 2*5 - 2*8 = 314 for three equal widths
    const double w = 314.0 / 3;
    expectFrame(a, Rect(5, 5, w, 250));
    expectFrame(b, Rect(5 + w + 8, 5, w, 250));
    expectFrame(c, Rect(5 + 2 * (w + 8), 5, w, 250));
}

TEST_F(ConstraintLayout, MultipliersAndDivisions) {
    View* half = add();
    View* quarter = add();
    snp(half).makeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.width().equalToSuperview().multipliedBy(0.5);
        make.height().equalToSuperview().dividedBy(3);
    });
    snp(quarter).makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalToSuperview().multipliedBy(0.5);  // a quarter of the way across
        make.top().equalTo(snp(half).bottom());
        make.size().equalTo(ui::Size(20, 10));
    });
    root->layoutSubtreeIfNeeded();
    expectFrame(half, Rect(0, 200, 200, 100));
    expectFrame(quarter, Rect(90, 190, 20, 10));
}

TEST_F(ConstraintLayout, InequalityBecomesActiveWhenTheWindowShrinks) {
    View* bar = add();
    snp(bar).makeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.height().equalTo(10);
        make.width().equalTo(500).priority(ui::LayoutPriority::defaultLow);
        make.right().lessThanOrEqualToSuperview().offset(-20);
    });
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(bar->frame().size.width, 380, 1e-6);
    root->setFrameSize(ui::Size(800, 300));
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(bar->frame().size.width, 500, 1e-6);
    root->setFrameSize(ui::Size(100, 300));
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(bar->frame().size.width, 80, 1e-6);
}

TEST_F(ConstraintLayout, PrioritiesBreakTiesAndUpdateChangesConstants) {
    View* v = add();
    snp(v).makeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.height().equalTo(10);
        make.width().equalTo(80).priority(250);
        make.width().equalTo(120).priorityHigh();
    });
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(v->frame().size.width, 120, 1e-6);
    const auto before = snp(v).madeConstraints().size();
    snp(v).updateConstraints([](ConstraintMaker& make) { make.width().equalTo(60).priority(250); });
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(v->frame().size.width, 120, 1e-6);
    snp(v).updateConstraints([](ConstraintMaker& make) { make.width().equalTo(90).priorityHigh(); });
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(v->frame().size.width, 90, 1e-6);
    EXPECT_EQ(snp(v).madeConstraints().size(), before);  // constants updated in place

    snp(v).remakeConstraints([](ConstraintMaker& make) {
        make.right().bottom().equalToSuperview();
        make.size().equalTo(ui::Size(30, 40));
    });
    root->layoutSubtreeIfNeeded();
    expectFrame(v, Rect(370, 0, 30, 40));
    EXPECT_EQ(snp(v).madeConstraints().size(), 4u);
    snp(v).removeConstraints();
    EXPECT_TRUE(snp(v).madeConstraints().empty());
}

TEST_F(ConstraintLayout, ConflictingRequiredConstraintIsReportedAndLeftOut) {
    View* v = add();
    snp(v).makeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.size().equalTo(ui::Size(100, 20));
    });
    root->layoutSubtreeIfNeeded();
    const int reported = ui::LayoutEngine::diagnosticCount();
    snp(v).makeConstraints([](ConstraintMaker& make) { make.width().equalTo(200); });
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(ui::LayoutEngine::diagnosticCount(), reported + 1);
    EXPECT_NEAR(v->frame().size.width, 100, 1e-6);
    // A window too small for required content is reported once, not at every pass.
    View* wide = add();
    snp(wide).makeConstraints([](ConstraintMaker& make) {
        make.left().right().bottom().equalToSuperview();
        make.width().greaterThanOrEqualTo(300);
        make.height().equalTo(10);
    });
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(ui::LayoutEngine::diagnosticCount(), reported + 1);
    root->setFrameSize(ui::Size(50, 300));
    root->layoutSubtreeIfNeeded();
    root->setNeedsLayout(true);
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(ui::LayoutEngine::diagnosticCount(), reported + 2);
    root->setFrameSize(ui::Size(400, 300));
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(wide->frame().size.width, 400, 1e-6);
    // A constraint whose views do not share a tree waits without complaint.
    View stranger;
    snp(v).makeConstraints([&](ConstraintMaker& make) { make.height().equalTo(&stranger); });
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(ui::LayoutEngine::diagnosticCount(), reported + 2);
}

TEST_F(ConstraintLayout, HuggingAndCompressionResistanceShareTheRow) {
    auto* first = new Pill(ui::Size(60, 20));
    auto* second = new Pill(ui::Size(60, 20));
    View* row = add();
    row->addSubview(first);
    row->addSubview(second);
    snp(row).makeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.width().equalTo(100);
    });
    snp(first).makeConstraints([](ConstraintMaker& make) { make.left().top().bottom().equalToSuperview(); });
    snp(second).makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(snp(first).right());
        make.top().equalToSuperview();
        make.right().equalToSuperview();
    });
    first->setContentCompressionResistancePriority(751, ui::LayoutOrientation::horizontal);
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(first->frame().size.width, 60, 1e-6);
    EXPECT_NEAR(second->frame().size.width, 40, 1e-6);
    EXPECT_NEAR(row->frame().size.height, 20, 1e-6);  // from the first pill's height

    // Room to spare: the pill that hugs less stretches.
    snp(row).updateConstraints([](ConstraintMaker& make) { make.width().equalTo(200); });
    first->setContentHuggingPriority(251, ui::LayoutOrientation::horizontal);
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(first->frame().size.width, 60, 1e-6);
    EXPECT_NEAR(second->frame().size.width, 140, 1e-6);

    // A new natural size reaches the layout.
    first->setNatural(ui::Size(90, 30));
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(first->frame().size.width, 90, 1e-6);
    EXPECT_NEAR(second->frame().size.width, 110, 1e-6);
    EXPECT_NEAR(row->frame().size.height, 30, 1e-6);
}

TEST_F(ConstraintLayout, FrameLaidViewsAnchorConstrainedOnes) {
    // A frame-positioned panel in a flipped container, and a constrained
    // badge pinned to its top-right corner.
    auto* container = new FlippedView(Rect(0, 0, 400, 300));
    root->addSubview(container);
    auto* panel = new View(Rect(50, 40, 100, 60));
    container->addSubview(panel);
    View* badge = add(container);
    snp(badge).makeConstraints([&](ConstraintMaker& make) {
        make.centerX().equalTo(snp(panel).right());
        make.centerY().equalTo(snp(panel).top());
        make.size().equalTo(ui::Size(10, 10));
    });
    root->layoutSubtreeIfNeeded();
    expectFrame(badge, Rect(145, 35, 10, 10));
    panel->setFrameOrigin(ui::Point(70, 80));
    root->layoutSubtreeIfNeeded();
    expectFrame(badge, Rect(165, 75, 10, 10));
}

TEST_F(ConstraintLayout, DestroyedViewTakesItsConstraintsAlong) {
    View* anchor = add();
    View* follower = add();
    snp(anchor).makeConstraints([](ConstraintMaker& make) {
        make.left().top().equalToSuperview();
        make.size().equalTo(ui::Size(50, 50));
    });
    snp(follower).makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(snp(anchor).right());
        make.top().equalToSuperview();
        make.size().equalTo(ui::Size(10, 10));
    });
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(follower->frame().origin.x, 50, 1e-6);
    EXPECT_EQ(ui::LayoutEngine::constraintsAffecting(follower).size(), 4u);
    delete anchor;
    EXPECT_EQ(ui::LayoutEngine::constraintsAffecting(follower).size(), 3u);
    root->layoutSubtreeIfNeeded();
    snp(follower).updateConstraints([](ConstraintMaker& make) { make.left().equalTo(7); });
    root->layoutSubtreeIfNeeded();
    EXPECT_NEAR(follower->frame().origin.x, 7, 1e-6);
}

// The layout system lets go of a view while it is still a View: by the time
// QObject::destroyed fires only the QWidget is left, and reading the
// constraints' views then is undefined behaviour.
TEST_F(ConstraintLayout, ConstraintsGoBeforeTheViewStopsBeingAView) {
    View* anchor = add();
    View* follower = add();
    size_t leftWhenDestroyed = 99;
    QObject::connect(anchor, &QObject::destroyed,
                     [&] { leftWhenDestroyed = ui::LayoutEngine::constraintsAffecting(follower).size(); });
    snp(anchor).makeConstraints([](ConstraintMaker& make) { make.size().equalTo(ui::Size(50, 50)); });
    snp(follower).makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(snp(anchor).right());
        make.top().equalToSuperview();
    });
    root->layoutSubtreeIfNeeded();
    delete anchor;
    EXPECT_EQ(leftWhenDestroyed, 1u) << "only the follower's own top constraint is left";
}

TEST_F(ConstraintLayout, MovingAViewDropsConstraintsToItsOldSurroundings) {
    View* hostA = add();
    View* hostB = add();
    hostA->setFrame(Rect(0, 0, 100, 100));
    hostB->setFrame(Rect(200, 0, 150, 80));
    auto* popup = new View();
    hostA->addSubview(popup);
    View* inner = add(popup);
    snp(popup).makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
    snp(inner).makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview().inset(10); });
    root->layoutSubtreeIfNeeded();
    expectFrame(popup, Rect(0, 0, 100, 100));

    const int reported = ui::LayoutEngine::diagnosticCount();
    popup->removeFromSuperview();
    EXPECT_TRUE(snp(popup).madeConstraints().empty());
    EXPECT_EQ(snp(inner).madeConstraints().size(), 4u);  // inside the subtree: kept
    hostB->addSubview(popup);
    snp(popup).makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview(); });
    root->layoutSubtreeIfNeeded();
    EXPECT_EQ(ui::LayoutEngine::diagnosticCount(), reported);
    expectFrame(popup, Rect(0, 0, 150, 80));
    expectFrame(inner, Rect(10, 10, 130, 60));
}

// A view that throws away a constrained child the first time it is resized,
// in the middle of the engine writing frames.
class Shedding : public View {
public:
    QPointer<View> victim;
    void resizeSubviewsWithOldSize(ui::Size old) override {
        View::resizeSubviewsWithOldSize(old);
        delete victim.data();
    }
};

TEST_F(ConstraintLayout, ViewsDestroyedDuringThePassAreForgotten) {
    auto* shedding = new Shedding();
    root->addSubview(shedding);
    View* child = add(shedding);
    View* other = add(shedding);
    shedding->victim = child;
    snp(shedding).makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview().inset(10); });
    snp(child).makeConstraints([](ConstraintMaker& make) { make.left().top().equalToSuperview(); make.size().equalTo(ui::Size(5, 5)); });
    snp(other).makeConstraints([&](ConstraintMaker& make) {
        make.left().equalTo(snp(child).right());
        make.top().equalToSuperview();
        make.size().equalTo(ui::Size(7, 7));
    });
    root->layoutSubtreeIfNeeded();
    EXPECT_TRUE(shedding->victim.isNull());
    EXPECT_EQ(snp(other).madeConstraints().size(), 3u);
    EXPECT_NEAR(other->frame().size.width, 7, 1e-6);
    EXPECT_NEAR(shedding->frame().size.width, 380, 1e-6);
}

TEST_F(ConstraintLayout, FittingSizeFollowsContent) {
    auto* cell = new View();
    auto* text = new Pill(ui::Size(120, 34));
    cell->addSubview(text);
    snp(text).makeConstraints([](ConstraintMaker& make) { make.edges().equalToSuperview().inset(ui::EdgeInsets(15, 0, 15, 0)); });
    const ui::Size fit = ui::LayoutEngine::fittingSize(cell);
    EXPECT_NEAR(fit.width, 120, 1e-6);
    EXPECT_NEAR(fit.height, 64, 1e-6);
    EXPECT_NEAR(ui::LayoutEngine::fittingSize(cell, 300).width, 300, 1e-6);
    delete cell;
}

}  // namespace
