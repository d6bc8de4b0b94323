#include "common/color_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/color_components.h"

ui::Color lighten(const ui::Color& color, double by) {
    double red = 0, green = 0, blue = 0, alpha = 0;
    color.getRed(&red, &green, &blue, &alpha);
    return ui::Color::rgb(std::min(1.0, red + by), std::min(1.0, green + by), std::min(1.0, blue + by), alpha);
}

ui::Color darken(const ui::Color& color, double by) {
    double red = 0, green = 0, blue = 0, alpha = 0;
    color.getRed(&red, &green, &blue, &alpha);
    const auto lowered = [by](double component) {
        const double difference = component - by;
        return difference > 0 ? difference : 0.0;
    };
    return ui::Color::rgb(lowered(red), lowered(green), lowered(blue), alpha);
}

ui::Color blend(const ui::Color& color1, double intensity1, const ui::Color& color2, double intensity2) {
    const double total = intensity1 + intensity2;
    const double share1 = intensity1 / total;
    const double share2 = intensity2 / total;
    if (!(share1 > 0)) {
        return color2;
    }
    if (!(share2 > 0)) {
        return color1;
    }
    const ReadComponents first = readComponents(color1);
    const ReadComponents second = readComponents(color2);
    return ui::Color::rgb(first.red * share1 + second.red * share2, first.green * share1 + second.green * share2,
                          first.blue * share1 + second.blue * share2,
                          color1.alpha() * share1 + color2.alpha() * share2);
}

std::optional<ui::Color> complementary(const ui::Color& color) {
    const ui::Color rgb =
        color.space() == ui::Color::Space::grey ? ui::Color::rgb(color.components()[0], color.components()[0],
                                                                 color.components()[0], color.alpha())
                                                : color;
    const std::vector<double> components = rgb.components();
    if (components.size() < 3) {
        return std::nullopt;
    }
    const auto opposite = [](double component) {
        const double scaled = 255 * component;
        return std::sqrt(std::max(0.0, 65025 - scaled * scaled)) / 255;
    };
    return ui::Color::rgb(opposite(components[0]), opposite(components[1]), opposite(components[2]), 1);
}
