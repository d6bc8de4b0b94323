#pragma once

// Making colours from hexadecimal text, integers and 8-bit levels. Every
// colour written as "#1D1E1F", "1d1e1f", "0x1D1E1F" or "#abc" becomes a colour
// here. transparency is the alpha, limited to 0...1.

#include <QString>
#include <optional>

#include "platform/appkit/color.h"

// "#" or "0x"/"0X" prefixes are removed wherever they occur in the text; three
// digits are doubled ("abc" → "aabbcc"); the rest is read as a signed 64-bit
// hexadecimal number whose lowest 24 bits are red, green and blue. Nothing for
// text that is not such a number (blanks are not trimmed).
std::optional<ui::Color> colorFromHexString(const QString& hexString, double transparency = 1);
// Red from bits 16-23, green from bits 8-15, blue from bits 0-7.
ui::Color colorFromHex(qint64 hex, double transparency = 1);
// Nothing when a level lies outside 0...255.
std::optional<ui::Color> colorFromRed(int red, int green, int blue, double transparency = 1);
// Independent uniform levels 0...255, opaque; a new colour at every call.
ui::Color randomColor();
// The complementary colour of the given one (see complementary()).
std::optional<ui::Color> colorComplementaryFor(const ui::Color& color);
