#pragma once

// Reading a colour back as levels, fractions, hue and saturation, an integer
// or hexadecimal text.
//
// Components are read as stored: four are red, green, blue and alpha; any
// other count is a grey and alpha (red = green = blue = the grey). An 8-bit
// level is the component x 255 truncated toward zero (limited to 0...255),
// so a colour made from level n reads back as n.

#include <QColor>
#include <QString>
#include <optional>

#include "platform/appkit/color.h"

struct RGBComponents {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const RGBComponents&) const = default;
};

struct CGFloatComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const CGFloatComponents&) const = default;
};

struct HSBAComponents {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
    double alpha = 0;
};

RGBComponents rgbComponents(const ui::Color& color);
CGFloatComponents cgFloatComponents(const ui::Color& color);
HSBAComponents hsbaComponents(const ui::Color& color);
// The colour as the drawing system's own colour value.
std::optional<QColor> coreImageColor(const ui::Color& color);
// (R x 65536) + (G x 256) + B of the 8-bit levels.
quint32 uInt(const ui::Color& color);
// "#" and two upper-case hexadecimal digits each of red, green and blue.
QString hexString(const ui::Color& color);
// "#FA0" for "#FFAA00"; nothing unless every pair is a doubled digit.
std::optional<QString> shortHexString(const ui::Color& color);
QString shortHexOrHexString(const ui::Color& color);

// The components under the reading rule: red, green, blue and alpha.
struct ReadComponents {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};
ReadComponents readComponents(const ui::Color& color);
