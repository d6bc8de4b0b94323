/*
 * Screen size, fonts and colours are function-local statics, set on the first call and then
 * reused. The scaling helpers work from the stored screen size, and JPEG encoding works on a
 * bitmap reloaded from the picture's TIFF data.
 */
#include "common/global_helpers.h"

#include <cmath>

#include "common/color_from_hex.h"
#include "platform/appkit/screen.h"

namespace {

ui::Size mainScreenSize() {
    const std::optional<ui::Screen> screen = ui::Screen::main();
    return screen ? screen->frame().size : ui::Size{};
}

double truncatedOrZero(double value) {
    // std::trunc passes infinity and NaN through, so they are caught before it.
    return std::isfinite(value) ? std::trunc(value) : 0;
}

}  // namespace

double kScreenWidth() {
    // If the first call finds no screen, 0 is kept, and FitWith() then gives 0 even after a screen
    // appears.
    static const double width = mainScreenSize().width;
    return width;
}

double kScreenHeight() {
    static const double height = mainScreenSize().height;
    return height;
}

#define TOLKARO_SHARED_FONT(points)                                       \
    const ui::Font& kFont##points() {                                     \
        static const ui::Font font = ui::Font::systemFont(points);        \
        return font;                                                      \
    }
// The argument is pasted into the name, so 10 defines kFont10(), which holds systemFont(10).
TOLKARO_SHARED_FONT(10)
TOLKARO_SHARED_FONT(11)
TOLKARO_SHARED_FONT(12)
TOLKARO_SHARED_FONT(13)
TOLKARO_SHARED_FONT(14)
TOLKARO_SHARED_FONT(15)
TOLKARO_SHARED_FONT(16)
TOLKARO_SHARED_FONT(17)
#undef TOLKARO_SHARED_FONT

#define TOLKARO_SHARED_COLOR(hex)                                         \
    const ui::Color& kColor##hex() {                                      \
        static const ui::Color color = colorFromHex(0x##hex, 1);          \
        return color;                                                     \
    }
TOLKARO_SHARED_COLOR(333333)
TOLKARO_SHARED_COLOR(666666)
TOLKARO_SHARED_COLOR(999999)
TOLKARO_SHARED_COLOR(AAAAAA)
TOLKARO_SHARED_COLOR(EEEEEE)
TOLKARO_SHARED_COLOR(FAFAFA)
TOLKARO_SHARED_COLOR(F9F9F9)
TOLKARO_SHARED_COLOR(F0F0F0)
TOLKARO_SHARED_COLOR(65D6C4)
TOLKARO_SHARED_COLOR(19CFAE)
#undef TOLKARO_SHARED_COLOR

std::optional<QByteArray> compressedJPEGData(const ui::Image& image, double factor) {
    const std::optional<QByteArray> tiff = image.tiffRepresentation();
    if (!tiff) {
        return std::nullopt;
    }
    // The encoder works on this reloaded image, not on the one passed in.
    const std::optional<ui::Image> bitmap = ui::Image::fromData(*tiff);
    if (!bitmap) {
        return std::nullopt;
    }
    return bitmap->jpegRepresentation(factor);
}

double FitWith(double value) {
    // On a screen 1440 wide, 33 becomes 1.2 * 33 = 39.6 and so 39; -33 becomes -39.
    return truncatedOrZero(kScreenWidth() / 1200 * value);
}

double FitHeight(double value) {
    return truncatedOrZero(kScreenHeight() / 700 * value);
}

ui::Color color(double red, double green, double blue, double alpha) {
    return ui::Color::rgb(red / 255, green / 255, blue / 255, alpha);
}
