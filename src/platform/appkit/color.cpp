/*
 * Makes colours from components or a QColor and gives them back as stored components, RGB, hue or
 * QColor. The named colours go through rgb and grey, which share one layout: three channels, alpha
 * and a space tag. Conversions go through getRed, which settles the difference between the spaces
 * for getHue, usingRGB and toQt. Values are stored unclamped; toQt limits them on the way out.
 */
#include "platform/appkit/color.h"

#include <algorithm>

namespace ui {

Color::Color() : Color(Space::rgb, 0, 0, 0, 0) {}

Color::Color(Space space, double c0, double c1, double c2, double a)
    : space_(space), c0_(c0), c1_(c1), c2_(c2), alpha_(a) {}

Color Color::rgb(double red, double green, double blue, double alpha) {
    return {Space::rgb, red, green, blue, alpha};
}

// The white level fills the three channels, so the defaulted equality compares greys by level and
// alpha. A grey never equals the RGB colour that looks the same, because the space differs.
Color Color::grey(double white, double alpha) { return {Space::grey, white, white, white, alpha}; }

Color Color::fromQt(const QColor& color) {
    // Converts first, since a QColor may hold HSV, CMYK or another model.
    const QColor c = color.toRgb();
    return rgb(c.redF(), c.greenF(), c.blueF(), c.alphaF());
}

Color Color::clear() { return grey(0, 0); }
Color Color::black() { return grey(0, 1); }
Color Color::white() { return grey(1, 1); }
Color Color::red() { return rgb(1, 0, 0); }
Color Color::green() { return rgb(0, 1, 0); }
Color Color::blue() { return rgb(0, 0, 1); }
Color Color::gray() { return grey(0.5); }
Color Color::lightGray() { return grey(2.0 / 3.0); }
Color Color::darkGray() { return grey(1.0 / 3.0); }
Color Color::yellow() { return rgb(1, 1, 0); }
Color Color::orange() { return rgb(1, 0.5, 0); }
Color Color::systemGray() { return rgb(142 / 255.0, 142 / 255.0, 147 / 255.0); }
Color Color::labelColor() { return grey(0, 0.85); }
Color Color::secondaryLabelColor() { return grey(0, 0.5); }
Color Color::separatorColor() { return grey(0, 0.1); }
Color Color::windowBackgroundColor() { return grey(0.925); }
Color Color::controlBackgroundColor() { return grey(1); }

std::vector<double> Color::components() const {
    if (space_ == Space::grey) return {c0_, alpha_};
    return {c0_, c1_, c2_, alpha_};
}

size_t Color::numberOfComponents() const { return space_ == Space::grey ? 2 : 4; }

double Color::alpha() const { return alpha_; }

void Color::getRed(double* red, double* green, double* blue, double* alpha) const {
    if (red) *red = c0_;
    if (green) *green = space_ == Space::grey ? c0_ : c1_;
    if (blue) *blue = space_ == Space::grey ? c0_ : c2_;
    if (alpha) *alpha = alpha_;
}

void Color::getHue(double* hue, double* saturation, double* brightness, double* alpha) const {
    double r = 0, g = 0, b = 0;
    getRed(&r, &g, &b, nullptr);
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    const double delta = maxC - minC;
    double h = 0;
    // A zero delta is a pure grey without a hue: h stays 0 and the divisions are skipped.
    // Otherwise h counts sixths of the colour circle from red. Orange (1, 0.5, 0) gives 0.5 / 6,
    // about 0.083; (1, 0, 0.5) gives -0.5, wraps to 5.5 and ends near 0.917.
    if (delta > 0) {
        if (maxC == r) {
            h = (g - b) / delta;
            if (h < 0) h += 6;
        } else if (maxC == g) {
            h = (b - r) / delta + 2;
        } else {
            h = (r - g) / delta + 4;
        }
        h /= 6;
    }
    if (hue) *hue = h;
    // Black has maxC 0, so it takes saturation 0 instead of dividing by zero.
    if (saturation) *saturation = maxC > 0 ? delta / maxC : 0;
    if (brightness) *brightness = maxC;
    if (alpha) *alpha = alpha_;
}

Color Color::usingRGB() const {
    double r = 0, g = 0, b = 0, a = 0;
    getRed(&r, &g, &b, &a);
    return rgb(r, g, b, a);
}

Color Color::withAlphaComponent(double alpha) const {
    Color c = *this;
    c.alpha_ = alpha;
    return c;
}

QColor Color::toQt() const {
    double r = 0, g = 0, b = 0, a = 0;
    getRed(&r, &g, &b, &a);
    auto clamp = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(clamp(r), clamp(g), clamp(b), clamp(a));
}

}  // namespace ui
