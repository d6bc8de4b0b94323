/*
 * Wraps a QFont and measures text with it. The factory methods set the size in Qt pixels, which
 * serve as the layer's points, and translate the weight; the accessors translate both back.
 * Measuring takes two paths: sizeOfText adds up unwrapped lines from the font metrics, while
 * boundingRect lets QTextLayout break paragraphs to a width. Both round their results up to whole
 * units and give zero for empty text.
 */
#include "platform/appkit/font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace ui {

namespace {

// weight() maps back by the same pairs, so a change here has to be made there too.
QFont::Weight toQtWeight(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight: return QFont::ExtraLight;
    case FontWeight::thin: return QFont::Thin;
    case FontWeight::light: return QFont::Light;
    case FontWeight::regular: return QFont::Normal;
    case FontWeight::medium: return QFont::Medium;
    case FontWeight::semibold: return QFont::DemiBold;
    case FontWeight::bold: return QFont::Bold;
    case FontWeight::heavy: return QFont::ExtraBold;
    case FontWeight::black: return QFont::Black;
    }
    return QFont::Normal;
}

// Pixel sizes are whole numbers in Qt; fonts of the layer are whole point sizes in practice.
void applySize(QFont& font, double size) {
    // Halves round away from zero, so 12.5 becomes 13; the lower bound turns 0.3 into 1, as Qt
    // wants a pixel size above zero.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
}

}  // namespace

Font::Font() : Font(systemFont(systemFontSize())) {}

Font::Font(const QFont& font) : font_(font) {}

Font Font::systemFont(double size, FontWeight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    applySize(font, size);
    font.setWeight(toQtWeight(weight));
    return Font(font);
}

Font Font::boldSystemFont(double size) { return systemFont(size, FontWeight::bold); }

Font Font::monospacedSystemFont(double size, FontWeight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    applySize(font, size);
    font.setWeight(toQtWeight(weight));
    return Font(font);
}

Font Font::named(const QString& family, double size) {
    QFont font(family);
    applySize(font, size);
    return Font(font);
}

// Qt reports a pixel size of -1 for a font that was set up in points, as one passed to the QFont
// constructor may be; then the point size is used.
double Font::pointSize() const { return font_.pixelSize() > 0 ? font_.pixelSize() : font_.pointSizeF(); }

FontWeight Font::weight() const {
    // Qt's weights lie 100 apart, and each bound is halfway to the next: 449 reads as regular, 450
    // as medium. The tests must stay in ascending order.
    const int w = font_.weight();
    if (w < QFont::Thin + 50) return FontWeight::thin;
    if (w < QFont::ExtraLight + 50) return FontWeight::ultraLight;
    if (w < QFont::Light + 50) return FontWeight::light;
    if (w < QFont::Normal + 50) return FontWeight::regular;
    if (w < QFont::Medium + 50) return FontWeight::medium;
    if (w < QFont::DemiBold + 50) return FontWeight::semibold;
    if (w < QFont::Bold + 50) return FontWeight::bold;
    if (w < QFont::ExtraBold + 50) return FontWeight::heavy;
    return FontWeight::black;
}

QString Font::familyName() const { return font_.family(); }

double Font::ascender() const { return QFontMetricsF(font_).ascent(); }
double Font::descender() const { return -QFontMetricsF(font_).descent(); }
double Font::lineHeight() const { return QFontMetricsF(font_).height(); }

Size Font::sizeOfText(const QString& text) const {
    const QFontMetricsF metrics(font_);
    if (text.isEmpty()) return {0, 0};
    double width = 0;
    // Splitting keeps empty parts, so a trailing newline counts as one more line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    return {std::ceil(width), std::ceil(metrics.height() * lines.size())};
}

double Font::boundingHeight(const QString& text, double width) const {
    // Only the width of the constraint is used, so the height of 0 limits nothing.
    return boundingRect(text, {width, 0}).size.height;
}

Rect Font::boundingRect(const QString& text, Size constraint) const {
    if (text.isEmpty()) return {};
    const QFontMetricsF metrics(font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double height = 0;
    double widest = 0;
    // A width of zero or less means no limit; the huge number then keeps lines from wrapping.
    const double width = constraint.width > 0 ? constraint.width : 1e7;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font_);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width decides how much text this line takes, so it must be set before the next
            // line is created.
            line.setLineWidth(width);
            widest = std::max(widest, line.naturalTextWidth());
            any = true;
        }
        layout.endLayout();
        // An empty paragraph still takes one line. Heights are summed before rounding: three lines
        // of 15.5 give 46.5, returned as 47.
        height += any ? layout.lineCount() * metrics.height() : metrics.height();
    }
    return {0, 0, std::ceil(widest), std::ceil(height)};
}

}  // namespace ui
