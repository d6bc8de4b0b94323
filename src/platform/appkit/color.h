#pragma once

#include <QColor>
#include <vector>

namespace ui {

// A colour in one of two colour spaces, as the drawing system stores it:
// RGB (red, green, blue, alpha) or grey (white level, alpha). Components are
// kept as given (doubles), so a level n made as n / 255 reads back as n.
class Color {
public:
    enum class Space { rgb, grey };

    // Transparent black, like a missing colour drawn.
    Color();

    static Color rgb(double red, double green, double blue, double alpha = 1.0);
    static Color grey(double white, double alpha = 1.0);
    static Color fromQt(const QColor& color);

    static Color clear();
    static Color black();
    static Color white();
    static Color red();
    static Color green();
    static Color blue();
    static Color gray();
    static Color lightGray();
    static Color darkGray();
    static Color yellow();
    static Color orange();
    // The light appearance's semantic colours.
    static Color systemGray();
    static Color labelColor();
    static Color secondaryLabelColor();
    static Color separatorColor();
    static Color windowBackgroundColor();
    static Color controlBackgroundColor();

    Space space() const { return space_; }
    // The stored components: four (r, g, b, a) for RGB, two (w, a) for grey.
    std::vector<double> components() const;
    size_t numberOfComponents() const;
    double alpha() const;

    // Components converted to RGB (a grey w reads as w, w, w).
    void getRed(double* red, double* green, double* blue, double* alpha) const;
    // Hue, saturation and brightness of the RGB form; each in 0...1.
    void getHue(double* hue, double* saturation, double* brightness, double* alpha) const;
    Color usingRGB() const;
    Color withAlphaComponent(double alpha) const;

    QColor toQt() const;
    bool operator==(const Color&) const = default;

private:
    Color(Space space, double c0, double c1, double c2, double a);

    Space space_;
    double c0_;
    double c1_;
    double c2_;
    double alpha_;
};

}  // namespace ui
