/*
 * Pins down the rectangle arithmetic that layout and hit testing build on, using small exact
 * numbers.
 */
#include <gtest/gtest.h>

#include "platform/appkit/geometry.h"

using ui::EdgeInsets;
using ui::Point;
using ui::Rect;

TEST(Geometry, EdgesOfStandardAndNegativeRects) {
    const Rect r(10, 20, 30, 40);
    EXPECT_EQ(r.minX(), 10);
    EXPECT_EQ(r.maxX(), 40);
    EXPECT_EQ(r.midY(), 40);
    // Negative sizes reach back from the origin: 40 - 30 = 10 and 60 - 40 = 20, the corner of `r`.
    const Rect negative(40, 60, -30, -40);
    EXPECT_EQ(negative.standardized(), r);
    EXPECT_EQ(negative.minY(), 20);
}

TEST(Geometry, ContainsIsHalfOpen) {
    const Rect r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(Point(0, 0)));
    EXPECT_TRUE(r.contains(Point(9.99, 9.99)));
    EXPECT_FALSE(r.contains(Point(10, 5)));
    // Without width there is no inside, so even the origin is not contained.
    EXPECT_FALSE(Rect(0, 0, 0, 10).contains(Point(0, 0)));
}

TEST(Geometry, IntersectionAndUnion) {
    const Rect a(0, 0, 10, 10);
    const Rect b(5, 5, 10, 10);
    EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
    EXPECT_EQ(a.intersection(Rect(20, 20, 1, 1)), Rect());
    EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5)));  // touching edges do not meet
    EXPECT_EQ(a.united(b), Rect(0, 0, 15, 15));
    // An empty rect adds nothing; if its origin counted, the result would be (0, 0, 15, 15).
    EXPECT_EQ(Rect().united(b), b);
}

TEST(Geometry, InsetsFollowTheAxisDirection) {
    const Rect r(0, 0, 100, 50);
    const EdgeInsets insets(1, 2, 3, 4);  // top, left, bottom, right
    // Width 100 - 2 - 4 = 94, height 50 - 1 - 3 = 46; only y depends on the axis.
    EXPECT_EQ(r.inset(insets), Rect(2, 3, 94, 46));        // y up: bottom is the low edge
    EXPECT_EQ(r.inset(insets, true), Rect(2, 1, 94, 46));  // flipped: top is the low edge
    EXPECT_EQ(r.insetBy(5, 5), Rect(5, 5, 90, 40));
}

TEST(Geometry, FlippingIntoAContainer) {
    // New y is 100 - 20 - 40 = 40; flipping again gives 100 - 40 - 40 = 20.
    EXPECT_EQ(Rect(10, 20, 30, 40).flippedIn(100), Rect(10, 40, 30, 40));
    EXPECT_EQ(Rect(10, 20, 30, 40).flippedIn(100).flippedIn(100), Rect(10, 20, 30, 40));
}
