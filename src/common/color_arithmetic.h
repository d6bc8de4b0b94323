#pragma once

// Colour arithmetic: lighten, darken, blend and the complementary colour.

#include <optional>

#include "platform/appkit/color.h"

// Red, green and blue each min(1, component + amount); alpha unchanged. A
// negative amount darkens, unchecked.
ui::Color lighten(const ui::Color& color, double by);
// Red, green and blue each component - amount, or 0 when that is 0 or less;
// alpha unchanged. A negative amount lightens, unchecked.
ui::Color darken(const ui::Color& color, double by);
// The weighted mean of the two colours (alpha included), each weighted by its
// share of the summed intensities. When the first share is not above 0 (a
// zero sum included) the result is color2; when the second is not, color1.
ui::Color blend(const ui::Color& color1, double intensity1, const ui::Color& color2, double intensity2);
// Each of red, green and blue c becomes sqrt(1 - c²); alpha is 1. A grey is
// first read as the RGB colour (g, g, g).
std::optional<ui::Color> complementary(const ui::Color& color);
