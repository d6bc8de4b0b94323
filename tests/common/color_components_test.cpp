/*
 * Checks the ways a ui::Color is read out: hex text, one integer, whole levels, fractions, hue and
 * a QColor. Colours are made from text or from components, and the forms must agree with one
 * another. Fractions become levels by truncation, within 0 to 255.
 */
#include <gtest/gtest.h>

#include "common/color_components.h"
#include "common/color_from_hex.h"

TEST(ColorComponents, TextAndIntegerForms) {
    const struct {
        const char* text;
        const char* hex;
        std::optional<QString> shortHex;
        quint32 integer;
    } cases[] = {
        {"#1d1e1f", "#1D1E1F", std::nullopt, 0x1D1E1F},
        {"#FFAA00", "#FFAA00", QStringLiteral("#FA0"), 0xFFAA00},
        {"#FFAA01", "#FFAA01", std::nullopt, 0xFFAA01},
        {"#000", "#000000", QStringLiteral("#000"), 0},
        {"#0a0b0c", "#0A0B0C", std::nullopt, 0x0A0B0C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ui::Color color = *colorFromHexString(c.text);
        EXPECT_EQ(hexString(color), c.hex);
        EXPECT_EQ(shortHexString(color), c.shortHex);
        // Falls back to the six-digit text when there is no short one.
        EXPECT_EQ(shortHexOrHexString(color), c.shortHex.value_or(c.hex));
        EXPECT_EQ(uInt(color), c.integer);
    }
    // 29 * 65536 + 30 * 256 + 31, so red takes the highest byte.
    EXPECT_EQ(uInt(*colorFromHexString("#1d1e1f")), 1908255u);
}

TEST(ColorComponents, GreyReadsAsEqualLevels) {
    const ui::Color grey = ui::Color::grey(0.5, 0.25);
    // 0.5 * 255 is 127.5, cut to 127 and not rounded to 128.
    EXPECT_EQ(rgbComponents(grey), (RGBComponents{127, 127, 127}));
    EXPECT_EQ(cgFloatComponents(grey), (CGFloatComponents{0.5, 0.5, 0.5}));
    EXPECT_EQ(hexString(grey), "#7F7F7F");
    EXPECT_EQ(readComponents(grey).alpha, 0.25);
}

TEST(ColorComponents, FractionsHueAndDrawingColour) {
    const ui::Color red = *colorFromHexString("#FF0000", 0.5);
    EXPECT_EQ(cgFloatComponents(red), (CGFloatComponents{1, 0, 0}));
    const HSBAComponents hsba = hsbaComponents(red);
    EXPECT_DOUBLE_EQ(hsba.hue, 0);
    EXPECT_DOUBLE_EQ(hsba.saturation, 1);
    EXPECT_DOUBLE_EQ(hsba.brightness, 1);
    EXPECT_DOUBLE_EQ(hsba.alpha, 0.5);
    const std::optional<QColor> drawn = coreImageColor(red);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(drawn->red(), 255);
    // The QColor holds 128 for an alpha of 0.5, where truncation as in rgbComponents would give
    // 127.
    EXPECT_EQ(drawn->alpha(), 128);
}

TEST(ColorComponents, OutOfRangeComponentsStayTwoDigits) {
    const ui::Color extended = ui::Color::rgb(1.5, -0.2, 0.5);
    // 1.5 and -0.2 are limited before the conversion; otherwise the hex text could need more than
    // two digits or a sign.
    EXPECT_EQ(rgbComponents(extended), (RGBComponents{255, 0, 127}));
    EXPECT_EQ(hexString(extended), "#FF007F");
}
