/*
 * Checks the view helpers at two levels: the border and corner values they keep on a view's layer
 * and the title rectangle they compute, read back as numbers, and the drawing itself, read from
 * grabbed images. The label test needs no known font metrics: inkRows finds the rows that hold
 * text, and the test compares the space above and below them.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <optional>
#include <utility>

#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/view_extensions.h"

namespace {

using ui::Rect;

TEST(ViewExtensionsTest, ReadingWithoutALayerGivesNothing) {
    ui::View view(Rect(0, 0, 20, 20));
    EXPECT_EQ(borderWidth(view), 0);
    EXPECT_EQ(cornerRadiusEx(view), 0);
    EXPECT_EQ(borderColor(view), std::nullopt);
    // Checked after the three reads, because reading must not turn the layer on as writing does.
    EXPECT_FALSE(view.wantsLayer());
}

TEST(ViewExtensionsTest, WritingTurnsTheLayerOnAndTheBorderIsDrawn) {
    ui::View view(Rect(0, 0, 20, 20));
    // The first write on a view without a layer; it must turn the layer on by itself.
    setBorderWidth(view, 2);
    ASSERT_TRUE(view.wantsLayer());
    setBorderColor(view, ui::Color::red());
    setCornerRadiusEx(view, 3);
    EXPECT_EQ(borderWidth(view), 2);
    EXPECT_EQ(cornerRadiusEx(view), 3);
    EXPECT_EQ(borderColor(view), ui::Color::red());

    const QImage image = view.grab().toImage();
    // With a border 2 wide, row 0 lies within it and (10, 10) is the middle of the view.
    EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::red));   // the border along the top edge
    EXPECT_NE(image.pixelColor(10, 10), QColor(Qt::red));  // not inside

    setBorderColor(view, std::nullopt);
    EXPECT_EQ(borderColor(view), std::nullopt);
}

// A text 17 high in 40 leaves 23, half above: y = 11.5. A text of 60 would start at -10, so the
// rectangle stays at the bounds, 40 high from y = 0; a text of exactly 40 gives the same.
TEST(ViewExtensionsTest, TitleRectIsCentredOnShortText) {
    const struct {
        double textHeight;
        Rect expected;
    } cases[] = {
        {17, Rect(2, 11.5, 96, 17)},
        {60, Rect(2, 0, 96, 40)},
        {40, Rect(2, 0, 96, 40)},
    };
    for (const auto& c : cases) {
        const Rect r = titleRectForBounds(Rect(2, 0, 96, 40), c.textHeight);
        EXPECT_EQ(r, c.expected) << c.textHeight;
    }
}


// The first and last rows of a grab that hold dark text pixels; none when blank.
std::optional<std::pair<int, int>> inkRows(const QImage& image) {
    // A pixel has to be mostly opaque as well as dark, since a transparent background can read as
    // black.
    std::optional<std::pair<int, int>> rows;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 128 && image.pixelColor(x, y).lightness() < 128) {
                // Keeps the first row and moves the last: ink on rows 5, 6 and 9 gives (5, 9).
                rows = rows ? std::make_pair(rows->first, y) : std::make_pair(y, y);
                break;
            }
    return rows;
}

// Labels taller than their text draw it in their vertical middle; text that
// fills the label keeps to the top.
TEST(ViewExtensionsTest, LabelsDrawShortTextInTheirVerticalMiddle) {
    const struct {
        const char* name;
        ui::TextField* label;
        double height;
        bool centred;
    } cases[] = {
        {"one line", ui::TextField::labelWithString("Hg"), 60, true},
        {"one line cut short", ui::TextField::labelWithString(QString("Hg").repeated(40)), 60, true},
        {"wrapping", ui::TextField::wrappingLabelWithString("Hg Hg"), 60, true},
        {"wrapping overflow", ui::TextField::wrappingLabelWithString(QString("Hg ").repeated(60)), 60, false},
    };
    for (const auto& c : cases) {
        // The table holds plain pointers; each label is owned from here on and deleted at the end
        // of its round.
        std::unique_ptr<ui::TextField> label(c.label);
        label->setFont(ui::Font::systemFont(14));
        label->setFrame(Rect(0, 0, 100, c.height));
        const auto rows = inkRows(label->grab().toImage().convertToFormat(QImage::Format_ARGB32));
        ASSERT_TRUE(rows) << c.name;
        const int above = rows->first;
        // Rows count from 0: in a label 60 high, ink on rows 22 to 37 leaves 22 above and 60 - 1 -
        // 37 = 22 below.
        const int below = int(c.height) - 1 - rows->second;
        // The ink does not fill its line evenly, so centred text is allowed a difference of 8
        // rows.
        if (c.centred)
            EXPECT_NEAR(above, below, 8) << c.name;
        else
            EXPECT_LT(above, 6) << c.name;
    }
}

}  // namespace
