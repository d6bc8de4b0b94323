/*
 * Checks the shared helpers for screen scaling, fonts, colours and JPEG data. The scaling tests
 * take their expected values from the primary screen, so they hold for whatever screen size the
 * tests run on.
 */
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

#include "common/color_components.h"
#include "common/global_helpers.h"

TEST(GlobalHelpers, ScreenSizeAndScaling) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // The lines below read the screen's geometry, so the test stops here if there is none.
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(kScreenWidth(), screen->geometry().width());
    EXPECT_EQ(kScreenHeight(), screen->geometry().height());
    // Widths are scaled from a base of 1200 and heights from one of 700. On a screen 800 wide, 100
    // gives 66.67 and is cut to 66, and -100 gives -66, not -67.
    EXPECT_EQ(FitWith(1200), std::trunc(kScreenWidth()));
    EXPECT_EQ(FitHeight(700), std::trunc(kScreenHeight()));
    EXPECT_EQ(FitWith(100), std::trunc(kScreenWidth() / 12));
    EXPECT_EQ(FitWith(-100), std::trunc(-kScreenWidth() / 12)) << "truncated toward zero";
    // Infinity and NaN give 0, so they cannot reach a layout as sizes.
    EXPECT_EQ(FitWith(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(FitHeight(std::nan("")), 0);
}

TEST(GlobalHelpers, SharedFontsAndColours) {
    const std::pair<const ui::Font& (*)(), double> fonts[] = {
        {kFont10, 10}, {kFont11, 11}, {kFont12, 12}, {kFont13, 13},
        {kFont14, 14}, {kFont15, 15}, {kFont16, 16}, {kFont17, 17},
    };
    for (const auto& [font, size] : fonts) {
        EXPECT_EQ(font().pointSize(), size);
        // The same address twice means that the function returns one shared object and not a new
        // one.
        EXPECT_EQ(&font(), &font()) << "made once";
    }
    const std::pair<const ui::Color& (*)(), const char*> colors[] = {
        {kColor333333, "#333333"}, {kColor666666, "#666666"}, {kColor999999, "#999999"},
        {kColorAAAAAA, "#AAAAAA"}, {kColorEEEEEE, "#EEEEEE"}, {kColorFAFAFA, "#FAFAFA"},
        {kColorF9F9F9, "#F9F9F9"}, {kColorF0F0F0, "#F0F0F0"}, {kColor65D6C4, "#65D6C4"},
        {kColor19CFAE, "#19CFAE"},
    };
    for (const auto& [color, hex] : colors) {
        EXPECT_EQ(hexString(color()), hex);
        EXPECT_EQ(color().alpha(), 1.0);
        EXPECT_EQ(&color(), &color());
    }
    // Inside the loop `color` was the loop's own variable; here it is the function again, which
    // takes levels from 0 to 255 and an alpha from 0 to 1.
    EXPECT_EQ(hexString(color(29, 30, 31, 0.5)), "#1D1E1F");
    EXPECT_EQ(color(29, 30, 31, 0.5).alpha(), 0.5);
}

TEST(GlobalHelpers, JpegEncoding) {
    // An empty image gives no data, not an empty array.
    EXPECT_FALSE(compressedJPEGData(ui::Image(), 1).has_value());

    QImage noise(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) {
            // A fixed pattern with sharp changes from pixel to pixel compresses badly, so the
            // lower quality has detail to drop and its data comes out clearly smaller.
            noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x * 5 + y * 91) % 256));
        }
    }
    const std::optional<QByteArray> best = compressedJPEGData(ui::Image(noise), 1);
    const std::optional<QByteArray> small = compressedJPEGData(ui::Image(noise), 0.25);
    ASSERT_TRUE(best.has_value());
    ASSERT_TRUE(small.has_value());
    EXPECT_TRUE(best->startsWith("\xFF\xD8")) << "JPEG start of image";
    EXPECT_LT(small->size(), best->size());
}
