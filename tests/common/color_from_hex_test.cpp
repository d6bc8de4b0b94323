/*
 * Checks how colours are made from text, from an integer, from three levels and at random. Text is
 * cleaned of its prefixes, three remaining characters are doubled, and the result is read as a
 * signed 64-bit hexadecimal number whose low 24 bits are the colour. Text that fails and levels
 * out of range give no colour, while an alpha out of range is limited.
 */
#include <QSet>
#include <gtest/gtest.h>

#include "common/color_components.h"
#include "common/color_from_hex.h"

namespace {

struct Levels {
    int red;
    int green;
    int blue;
};

}  // namespace

TEST(ColorFromHex, ParseTable) {
    const struct {
        const char* text;
        std::optional<Levels> levels;
    } cases[] = {
        {"#1D1E1F", Levels{0x1D, 0x1E, 0x1F}},
        {"#1d1e1f", Levels{0x1D, 0x1E, 0x1F}},
        {"1D1E1F", Levels{0x1D, 0x1E, 0x1F}},
        {"0x1D1E1F", Levels{0x1D, 0x1E, 0x1F}},
        {"0X1D1E1F", Levels{0x1D, 0x1E, 0x1F}},
        {"#abc", Levels{0xAA, 0xBB, 0xCC}},
        {"abc", Levels{0xAA, 0xBB, 0xCC}},
        {"#abcd", Levels{0x00, 0xAB, 0xCD}},
        {"#12#34#56", Levels{0x12, 0x34, 0x56}},
        {"#FF00FF80", Levels{0x00, 0xFF, 0x80}},
        {"-1", Levels{0xFF, 0xFF, 0xFF}},
        {"+1000", Levels{0x00, 0x10, 0x00}},
        {"+10", std::nullopt},  // three characters are doubled first: "++1100"
        {"7FFFFFFFFFFFFFFF", Levels{0xFF, 0xFF, 0xFF}},
        {"-8000000000000000", Levels{0x00, 0x00, 0x00}},
        {"000000000000000001", Levels{0x00, 0x00, 0x01}},
        {"0x0xabc", Levels{0xAA, 0xBB, 0xCC}},  // every "0x" removed, then three digits doubled
        {"", std::nullopt},
        {"#", std::nullopt},
        {"0x", std::nullopt},
        {"#GG0000", std::nullopt},
        {" #FFFFFF", std::nullopt},
        {"#FFFFFF ", std::nullopt},
        {"#FFFFFF\n", std::nullopt},
        {"8000000000000000", std::nullopt},
        {"-8000000000000001", std::nullopt},
        {"#0x12", std::nullopt},  // "0x" inside a "#" text stays and is not a digit
        {"+", std::nullopt},
        {"#-", std::nullopt},
        {"中文", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<ui::Color> color = colorFromHexString(QString::fromUtf8(c.text), 1);
        // Asserted so that the levels below are read only when both sides have a value.
        ASSERT_EQ(color.has_value(), c.levels.has_value());
        if (color) {
            EXPECT_EQ(rgbComponents(*color), (RGBComponents{c.levels->red, c.levels->green, c.levels->blue}));
            EXPECT_EQ(color->alpha(), 1.0);
        }
    }
}

TEST(ColorFromHex, TransparencyIsLimitedToZeroToOne) {
    const struct {
        double transparency;
        double alpha;
    } cases[] = {{-0.5, 0}, {0, 0}, {0.25, 0.25}, {1, 1}, {1.7, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(colorFromHexString("#123456", c.transparency)->alpha(), c.alpha) << c.transparency;
        EXPECT_EQ(colorFromHex(0x123456, c.transparency).alpha(), c.alpha) << c.transparency;
        EXPECT_EQ(colorFromRed(1, 2, 3, c.transparency)->alpha(), c.alpha) << c.transparency;
    }
    EXPECT_EQ(colorFromHexString("#123456")->alpha(), 1.0) << "the text-only form is opaque";
}

TEST(ColorFromHex, IntegersAndLevels) {
    EXPECT_EQ(rgbComponents(colorFromHex(0x1D1E1F)), (RGBComponents{0x1D, 0x1E, 0x1F}));
    // The top byte, 0x7F, is dropped and does not become the alpha.
    EXPECT_EQ(rgbComponents(colorFromHex(0x7F1D1E1F)), (RGBComponents{0x1D, 0x1E, 0x1F}));
    EXPECT_EQ(rgbComponents(colorFromHex(-1)), (RGBComponents{0xFF, 0xFF, 0xFF}));

    const struct {
        int red, green, blue;
        bool made;
    } cases[] = {{0, 128, 255, true}, {256, 0, 0, false}, {0, -1, 0, false}, {0, 0, 256, false}, {-1, -1, -1, false}};
    // Levels are refused, not limited: 256 or -1 in one place is enough to give no colour.
    for (const auto& c : cases) {
        const std::optional<ui::Color> color = colorFromRed(c.red, c.green, c.blue);
        ASSERT_EQ(color.has_value(), c.made) << c.red << "," << c.green << "," << c.blue;
        if (color) {
            EXPECT_EQ(rgbComponents(*color), (RGBComponents{c.red, c.green, c.blue}));
        }
    }
}

// Levels are held as fractions and read back by truncation, so a fraction a little too small would
// return one level less. All 256 levels are tried because such an error could hit just a few.
TEST(ColorFromHex, EveryLevelReadsBackUnchanged) {
    for (int level = 0; level <= 255; ++level) {
        const ui::Color color = colorFromHex((qint64(level) << 16) | (qint64(level) << 8) | level);
        ASSERT_EQ(rgbComponents(color), (RGBComponents{level, level, level})) << level;
    }
}

TEST(ColorFromHex, RandomColoursAreOpaqueAndVary) {
    // The test fails if all twenty colours are the same, so a few repeats do no harm.
    QSet<quint32> seen;
    for (int i = 0; i < 20; ++i) {
        const ui::Color color = randomColor();
        EXPECT_EQ(color.alpha(), 1.0);
        seen.insert(uInt(color));
    }
    EXPECT_GT(seen.size(), 1);
}
