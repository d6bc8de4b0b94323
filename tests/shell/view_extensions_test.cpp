#include <gtest/gtest.h>

#include <QImage>

#include "platform/appkit/layer.h"
#include "platform/appkit/view.h"
#include "shell/view_extensions.h"

namespace {

using ui::Rect;

TEST(ViewExtensionsTest, ReadingWithoutALayerGivesNothing) {
    ui::View view(Rect(0, 0, 20, 20));
    EXPECT_EQ(borderWidth(view), 0);
    EXPECT_EQ(cornerRadiusEx(view), 0);
    EXPECT_EQ(borderColor(view), std::nullopt);
    EXPECT_FALSE(view.wantsLayer());
}

TEST(ViewExtensionsTest, WritingTurnsTheLayerOnAndTheBorderIsDrawn) {
    ui::View view(Rect(0, 0, 20, 20));
    setBorderWidth(view, 2);
    ASSERT_TRUE(view.wantsLayer());
    setBorderColor(view, ui::Color::red());
    setCornerRadiusEx(view, 3);
    EXPECT_EQ(borderWidth(view), 2);
    EXPECT_EQ(cornerRadiusEx(view), 3);
    EXPECT_EQ(borderColor(view), ui::Color::red());

    const QImage image = view.grab().toImage();
    EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::red));   // the border along the top edge
    EXPECT_NE(image.pixelColor(10, 10), QColor(Qt::red));  // not inside

    setBorderColor(view, std::nullopt);
    EXPECT_EQ(borderColor(view), std::nullopt);
}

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

}  // namespace
