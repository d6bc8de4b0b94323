#include <gtest/gtest.h>

#include <cmath>

#include "platform/appkit/color.h"

using ui::Color;

TEST(Color, ComponentsByColourSpace) {
    const Color rgb = Color::rgb(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(rgb.components(), (std::vector<double>{0.1, 0.2, 0.3, 0.4}));
    EXPECT_EQ(rgb.space(), Color::Space::rgb);
    const Color grey = Color::grey(0.5, 0.25);
    EXPECT_EQ(grey.components(), (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(grey.alpha(), 0.25);
    double r = 0, g = 0, b = 0, a = 0;
    grey.getRed(&r, &g, &b, &a);
    EXPECT_EQ(r, 0.5);
    EXPECT_EQ(g, 0.5);
    EXPECT_EQ(b, 0.5);
    EXPECT_EQ(a, 0.25);
}

TEST(Color, EightBitLevelsSurviveTheRoundTrip) {
    for (int n = 0; n <= 255; ++n) {
        const Color c = Color::rgb(n / 255.0, n / 255.0, n / 255.0);
        EXPECT_EQ(static_cast<int>(c.components()[0] * 255), n) << n;
    }
}

TEST(Color, HueSaturationBrightness) {
    struct Case {
        Color color;
        double h, s, v;
    };
    const Case cases[] = {
        {Color::rgb(1, 0, 0), 0, 1, 1},
        {Color::rgb(0, 1, 0), 1.0 / 3, 1, 1},
        {Color::rgb(0, 0, 1), 2.0 / 3, 1, 1},
        {Color::grey(0.5), 0, 0, 0.5},
    };
    for (const Case& c : cases) {
        double h = -1, s = -1, v = -1, a = -1;
        c.color.getHue(&h, &s, &v, &a);
        EXPECT_NEAR(h, c.h, 1e-9);
        EXPECT_NEAR(s, c.s, 1e-9);
        EXPECT_NEAR(v, c.v, 1e-9);
        EXPECT_EQ(a, 1);
    }
}

TEST(Color, ToQtClampsExtendedRange) {
    const QColor q = Color::rgb(1.5, -0.5, 0.5, 1).toQt();
    EXPECT_EQ(q.red(), 255);
    EXPECT_EQ(q.green(), 0);
    EXPECT_EQ(q.blue(), 128);
}
