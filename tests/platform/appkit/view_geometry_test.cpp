#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

using ui::Point;
using ui::Rect;
using ui::View;

namespace {

struct Tree {
    std::unique_ptr<View> root = std::make_unique<View>(Rect(0, 0, 200, 100));
    View* child = new View(Rect(10, 20, 50, 30));
    View* grandchild = new View(Rect(5, 5, 10, 10));
    Tree(bool rootFlipped, bool childFlipped) {
        root->setFlipped(rootFlipped);
        child->setFlipped(childFlipped);
        root->addSubview(child);
        child->addSubview(grandchild);
    }
};

}  // namespace

TEST(ViewGeometry, FrameBecomesQtGeometryByFlipping) {
    Tree plain(false, false);
    // y up: a child 20 above the bottom of a 100-high parent has its top 50 below the parent's top.
    EXPECT_EQ(plain.child->geometry(), QRect(10, 50, 50, 30));
    EXPECT_EQ(plain.grandchild->geometry(), QRect(5, 15, 10, 10));
    Tree flipped(true, true);
    EXPECT_EQ(flipped.child->geometry(), QRect(10, 20, 50, 30));
    EXPECT_EQ(flipped.grandchild->geometry(), QRect(5, 5, 10, 10));
}

TEST(ViewGeometry, ConversionBetweenViews) {
    struct Case {
        bool rootFlipped, childFlipped;
        Point inGrandchild, inRoot;
    };
    const Case cases[] = {
        {false, false, {0, 0}, {15, 25}},
        {false, false, {10, 10}, {25, 35}},
        {true, true, {0, 0}, {15, 35}},   // grandchild itself is y up: origin at its lower left
        {true, false, {0, 0}, {15, 45}},  // child y up: grandchild's origin at its lower left
        {false, true, {0, 0}, {15, 35}},  // child flipped inside an unflipped root
    };
    for (const Case& c : cases) {
        Tree tree(c.rootFlipped, c.childFlipped);
        const Point inRoot = tree.grandchild->convertPointToView(c.inGrandchild, tree.root.get());
        EXPECT_NEAR(inRoot.x, c.inRoot.x, 1e-9);
        EXPECT_NEAR(inRoot.y, c.inRoot.y, 1e-9) << c.rootFlipped << c.childFlipped;
        const Point back = tree.grandchild->convertPointFromView(inRoot, tree.root.get());
        EXPECT_NEAR(back.x, c.inGrandchild.x, 1e-9);
        EXPECT_NEAR(back.y, c.inGrandchild.y, 1e-9);
    }
}

TEST(ViewGeometry, SuperviewResizeKeepsAppKitFrames) {
    Tree tree(false, false);
    tree.root->setFrameSize({200, 150});
    // The frame in y-up terms stays; only the Qt geometry moves.
    EXPECT_EQ(tree.child->frame(), Rect(10, 20, 50, 30));
    EXPECT_EQ(tree.child->geometry(), QRect(10, 100, 50, 30));
}

TEST(ViewGeometry, AutoresizingMask) {
    View root(Rect(0, 0, 100, 100));
    auto* fill = new View(Rect(10, 10, 80, 80));
    fill->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    auto* centred = new View(Rect(40, 40, 20, 20));
    centred->setAutoresizingMask(ui::AutoresizingMask::minXMargin | ui::AutoresizingMask::maxXMargin |
                                 ui::AutoresizingMask::minYMargin | ui::AutoresizingMask::maxYMargin);
    root.addSubview(fill);
    root.addSubview(centred);
    root.setFrameSize({200, 150});
    EXPECT_EQ(fill->frame(), Rect(10, 10, 180, 130));
    EXPECT_EQ(centred->frame(), Rect(90, 65, 20, 20));
}

TEST(ViewGeometry, HierarchyOrderAndRemoval) {
    View root(Rect(0, 0, 100, 100));
    auto* a = new View;
    auto* b = new View;
    auto* c = new View;
    root.addSubview(a);
    root.addSubview(b);
    root.addSubview(c, View::Ordered::below, a);
    EXPECT_EQ(root.subviews(), (std::vector<View*>{c, a, b}));
    root.addSubview(c);  // adding again brings it to the front
    EXPECT_EQ(root.subviews().back(), c);
    b->removeFromSuperview();
    EXPECT_EQ(b->superview(), nullptr);
    EXPECT_EQ(root.subviews().size(), 2u);
    delete b;
}

TEST(ViewGeometry, WindowAndScreenCoordinates) {
    ui::Window window(Rect(100, 100, 200, 100), ui::StyleMask::borderless);
    window.setReleasedWhenClosed(false);
    auto* flipped = new View(Rect(20, 10, 50, 40));
    flipped->setFlipped(true);
    window.contentView()->addSubview(flipped);
    // The flipped view's top-left corner is its origin; in window terms that is (20, 50), y up.
    const Point inWindow = flipped->convertPointToView({0, 0}, nullptr);
    EXPECT_NEAR(inWindow.x, 20, 1e-9);
    EXPECT_NEAR(inWindow.y, 50, 1e-9);
    const Point back = flipped->convertPointFromWindow(inWindow);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
    const ui::Rect r = flipped->convertRectToView(Rect(0, 0, 10, 5), window.contentView());
    EXPECT_EQ(r, Rect(20, 45, 10, 5));
    // Window to screen: the window's lower-left corner is its frame origin.
    const Point onScreen = window.convertPointToScreen({0, 0});
    EXPECT_NEAR(onScreen.x, window.frame().origin.x, 1e-9);
    EXPECT_NEAR(onScreen.y, window.frame().origin.y, 1e-9);
    EXPECT_EQ(window.convertPointFromScreen(onScreen), Point(0, 0));
}
