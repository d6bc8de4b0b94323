/*
 * Checks font creation and text measurement by comparing sizes with each other, since exact pixel
 * values depend on the fonts installed.
 */
#include <gtest/gtest.h>

#include "platform/appkit/font.h"

using ui::Font;
using ui::FontWeight;

TEST(Font, SystemFontBySizeAndWeight) {
    const Font f = Font::systemFont(14, FontWeight::semibold);
    EXPECT_EQ(f.pointSize(), 14);
    EXPECT_EQ(f.weight(), FontWeight::semibold);
    EXPECT_EQ(Font::systemFont(12).weight(), FontWeight::regular);
    EXPECT_EQ(Font::boldSystemFont(12).weight(), FontWeight::bold);
}

TEST(Font, OneLineSizeGrowsWithTextAndFont) {
    const Font small = Font::systemFont(12);
    const Font large = Font::systemFont(24);
    // Empty text has no height either, not the height of an empty line.
    EXPECT_EQ(small.sizeOfText(""), ui::Size(0, 0));
    const ui::Size a = small.sizeOfText("Hello");
    const ui::Size b = small.sizeOfText("Hello, world");
    EXPECT_GT(a.width, 0);
    EXPECT_GT(b.width, a.width);
    // The height comes from the font and not from the letters, so a longer text on one line keeps
    // it.
    EXPECT_EQ(a.height, b.height);
    EXPECT_GT(large.sizeOfText("Hello").height, a.height);
    EXPECT_GT(small.sizeOfText("中文").width, 0);
}

TEST(Font, WrappedHeightCountsLines) {
    const Font f = Font::systemFont(14);
    const QString text = "one two three four five six seven eight nine ten";
    const double oneLine = f.boundingHeight(text, 10000);
    // Ten words in a width of 60 must wrap to three lines or more; the 1 subtracted below allows
    // for rounding.
    const double narrow = f.boundingHeight(text, 60);
    EXPECT_GT(oneLine, 0);
    EXPECT_GE(narrow, 3 * oneLine - 1);
    EXPECT_EQ(f.boundingHeight("", 100), 0);
    // A newline starts a line of its own.
    EXPECT_GE(f.boundingHeight("a\nb", 10000), 2 * oneLine - 1);
}
