#include "common/color_components.h"

#include <cmath>
#include <vector>

namespace {

int level(double component) {
    const double scaled = component * 255;
    if (!(scaled > 0)) {
        return 0;
    }
    if (scaled >= 255) {
        return 255;
    }
    return static_cast<int>(scaled);
}

}  // namespace

ReadComponents readComponents(const ui::Color& color) {
    const std::vector<double> components = color.components();
    if (components.size() == 4) {
        return {components[0], components[1], components[2], components[3]};
    }
    const double grey = components.empty() ? 0 : components[0];
    const double alpha = components.size() > 1 ? components[1] : 1;
    return {grey, grey, grey, alpha};
}

RGBComponents rgbComponents(const ui::Color& color) {
    const ReadComponents read = readComponents(color);
    return {level(read.red), level(read.green), level(read.blue)};
}

CGFloatComponents cgFloatComponents(const ui::Color& color) {
    const ReadComponents read = readComponents(color);
    return {read.red, read.green, read.blue};
}

HSBAComponents hsbaComponents(const ui::Color& color) {
    HSBAComponents result;
    color.getHue(&result.hue, &result.saturation, &result.brightness, &result.alpha);
    return result;
}

std::optional<QColor> coreImageColor(const ui::Color& color) {
    const QColor converted = color.toQt();
    if (!converted.isValid()) {
        return std::nullopt;
    }
    return converted;
}

quint32 uInt(const ui::Color& color) {
    const RGBComponents levels = rgbComponents(color);
    return static_cast<quint32>(levels.red) * 65536u + static_cast<quint32>(levels.green) * 256u +
           static_cast<quint32>(levels.blue);
}

QString hexString(const ui::Color& color) {
    const RGBComponents levels = rgbComponents(color);
    return QStringLiteral("#%1%2%3")
        .arg(levels.red, 2, 16, QLatin1Char('0'))
        .arg(levels.green, 2, 16, QLatin1Char('0'))
        .arg(levels.blue, 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QString> shortHexString(const ui::Color& color) {
    const QString digits = hexString(color).mid(1);
    if (digits[0] != digits[1] || digits[2] != digits[3] || digits[4] != digits[5]) {
        return std::nullopt;
    }
    return QStringLiteral("#") + digits[0] + digits[2] + digits[4];
}

QString shortHexOrHexString(const ui::Color& color) {
    return shortHexString(color).value_or(hexString(color));
}
