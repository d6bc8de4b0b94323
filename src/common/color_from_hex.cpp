#include "common/color_from_hex.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "common/color_arithmetic.h"
#include "common/string_conversions.h"

namespace {

double limitedAlpha(double transparency) {
    if (std::isnan(transparency)) {
        return 1;
    }
    return std::clamp(transparency, 0.0, 1.0);
}

ui::Color fromLevels(int red, int green, int blue, double transparency) {
    return ui::Color::rgb(red / 255.0, green / 255.0, blue / 255.0, limitedAlpha(transparency));
}

}  // namespace

std::optional<ui::Color> colorFromHexString(const QString& hexString, double transparency) {
    QString prefix;
    if (hexString.toLower().startsWith(QLatin1String("0x"))) {
        prefix = hexString.left(2);
    } else if (hexString.startsWith(QLatin1Char('#'))) {
        prefix = QStringLiteral("#");
    }
    QString digits = hexString;
    if (!prefix.isEmpty()) {
        digits.remove(prefix, Qt::CaseSensitive);
    }
    const QStringList characters = charactersArray(digits);
    if (characters.size() == 3) {
        digits = characters[0] + characters[0] + characters[1] + characters[1] + characters[2] + characters[2];
    }
    // \z, not $: "$" would also accept a trailing line feed.
    static const QRegularExpression hexNumber(QStringLiteral("^[+-]?[0-9A-Fa-f]+\\z"));
    if (!hexNumber.match(digits).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return colorFromHex(value, transparency);
}

ui::Color colorFromHex(qint64 hex, double transparency) {
    return fromLevels(static_cast<int>((hex >> 16) & 0xFF), static_cast<int>((hex >> 8) & 0xFF),
                      static_cast<int>(hex & 0xFF), transparency);
}

std::optional<ui::Color> colorFromRed(int red, int green, int blue, double transparency) {
    const auto inRange = [](int level) { return level >= 0 && level <= 255; };
    if (!inRange(red) || !inRange(green) || !inRange(blue)) {
        return std::nullopt;
    }
    return fromLevels(red, green, blue, transparency);
}

ui::Color randomColor() {
    QRandomGenerator* generator = QRandomGenerator::system();
    const auto level = [generator] { return static_cast<int>(generator->bounded(256)); };
    const int red = level();
    const int green = level();
    const int blue = level();
    return fromLevels(red, green, blue, 1);
}

std::optional<ui::Color> colorComplementaryFor(const ui::Color& color) {
    return complementary(color);
}
