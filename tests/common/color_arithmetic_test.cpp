/*
 * Checks the arithmetic on ui::Color: shifting the levels up or down, mixing two colours by
 * weight, and finding a colour's opposite. Results are read back through readComponents, within a
 * tolerance of 1e-9, or as hex text. Grey colours go through the same functions as RGB ones and
 * must come out as if their three levels were equal.
 */
#include <gtest/gtest.h>

#include "common/color_arithmetic.h"
#include "common/color_components.h"
#include "common/color_from_hex.h"

namespace {

void expectComponents(const ui::Color& color, double red, double green, double blue, double alpha) {
    const ReadComponents read = readComponents(color);
    EXPECT_NEAR(read.red, red, 1e-9);
    EXPECT_NEAR(read.green, green, 1e-9);
    EXPECT_NEAR(read.blue, blue, 1e-9);
    EXPECT_NEAR(read.alpha, alpha, 1e-9);
}

}  // namespace

TEST(ColorArithmetic, LightenAndDarken) {
    const ui::Color color = ui::Color::rgb(0.8, 0.2, 0.1, 0.6);
    // The amount is added to the three levels and alpha is left alone: 0.8 + 0.5 is cut to 1.0,
    // while 0.2 becomes 0.7.
    expectComponents(lighten(color, 0.5), 1.0, 0.7, 0.6, 0.6);
    expectComponents(darken(color, 0.5), 0.3, 0, 0, 0.6);
    expectComponents(lighten(color, -0.15), 0.65, 0.05, -0.05, 0.6);  // no lower limit
    expectComponents(darken(color, -0.5), 1.3, 0.7, 0.6, 0.6);        // no upper limit
    expectComponents(lighten(ui::Color::grey(0.2), 0.1), 0.3, 0.3, 0.3, 1);
}

TEST(ColorArithmetic, Blend) {
    const ui::Color first = ui::Color::rgb(1, 0, 0, 1);
    const ui::Color second = ui::Color::rgb(0, 0, 1, 0.5);
    const struct {
        double intensity1;
        double intensity2;
        std::optional<ui::Color> same;  // the very colour given back, if any
        double red, blue, alpha;
    } cases[] = {
        {1, 1, std::nullopt, 0.5, 0.5, 0.75},
        {3, 1, std::nullopt, 0.75, 0.25, 0.875},
        {0, 0, second, 0, 1, 0.5},
        {1, 0, first, 1, 0, 1},
        {0, 1, second, 0, 1, 0.5},
        {-1, 2, second, 0, 1, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.intensity1) + "/" + std::to_string(c.intensity2));
        const ui::Color blended = blend(first, c.intensity1, second, c.intensity2);
        if (c.same) {
            // Exact equality, because here the colour is handed back and not computed.
            EXPECT_EQ(blended, *c.same);
        }
        expectComponents(blended, c.red, 0, c.blue, c.alpha);
    }
    // One colour is grey and the other RGB, so the two kinds must mix.
    const ui::Color greyBlend = blend(ui::Color::grey(1, 1), 1, ui::Color::rgb(0, 0, 0, 1), 1);
    expectComponents(greyBlend, 0.5, 0.5, 0.5, 1);
}

TEST(ColorArithmetic, Complementary) {
    const struct {
        ui::Color color;
        const char* hex;
    } cases[] = {
        {*colorFromHexString("#99CC00"), "#CC99FF"},
        {*colorFromHexString("#000000", 0.3), "#FFFFFF"},
        {*colorFromHexString("#FFFFFF"), "#000000"},
        {ui::Color::grey(0, 0.5), "#FFFFFF"},
        {ui::Color::grey(1), "#000000"},
    };
    for (const auto& c : cases) {
        const std::optional<ui::Color> opposite = complementary(c.color);
        ASSERT_TRUE(opposite.has_value());
        EXPECT_EQ(hexString(*opposite), c.hex);
        // Opaque even where the input's alpha was 0.3 or 0.5.
        EXPECT_EQ(opposite->alpha(), 1.0);
        EXPECT_EQ(colorComplementaryFor(c.color), opposite);
    }
}
