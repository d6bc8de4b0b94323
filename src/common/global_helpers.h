#pragma once

// Values and helpers the whole program shares: the main screen's size with
// two scaling helpers, the shared fonts and grey colours, JPEG encoding of
// pictures and an RGB constructor. Each value is computed once, on first use,
// and kept for the life of the process.

#include <QByteArray>
#include <optional>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"

// Size of the main screen's frame when first asked; 0 without a screen.
double kScreenWidth();
double kScreenHeight();

// The system font of 10 … 17 points.
const ui::Font& kFont10();
const ui::Font& kFont11();
const ui::Font& kFont12();
const ui::Font& kFont13();
const ui::Font& kFont14();
const ui::Font& kFont15();
const ui::Font& kFont16();
const ui::Font& kFont17();

// Opaque greys and greens by their hexadecimal value.
const ui::Color& kColor333333();
const ui::Color& kColor666666();
const ui::Color& kColor999999();
const ui::Color& kColorAAAAAA();
const ui::Color& kColorEEEEEE();
const ui::Color& kColorFAFAFA();
const ui::Color& kColorF9F9F9();
const ui::Color& kColorF0F0F0();
const ui::Color& kColor65D6C4();
const ui::Color& kColor19CFAE();

// The picture as JPEG (factor 0...1, 1 the best quality); nothing for an
// empty picture.
std::optional<QByteArray> compressedJPEGData(const ui::Image& image, double factor);

// A length scaled from a 1200 x 700 design to the main screen, truncated
// toward zero; 0 when the result is not a finite number.
double FitWith(double value);
double FitHeight(double value);

// red, green and blue in 0...255, alpha in 0...1.
ui::Color color(double red, double green, double blue, double alpha);
