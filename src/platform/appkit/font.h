#pragma once

#include <QFont>
#include <QString>

#include "platform/appkit/geometry.h"

namespace ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// A font of a given point size. One point is one unit of view coordinates, so
// a 14-point font is 14 units from em top to em bottom whatever the screen.
class Font {
public:
    Font();  // the system font of the default size (13)
    explicit Font(const QFont& font);

    static Font systemFont(double size, FontWeight weight = FontWeight::regular);
    static Font boldSystemFont(double size);
    static Font monospacedSystemFont(double size, FontWeight weight = FontWeight::regular);
    static Font named(const QString& family, double size);
    static double systemFontSize() { return 13; }

    double pointSize() const;
    FontWeight weight() const;
    QString familyName() const;

    double ascender() const;
    double descender() const;  // negative, as below the baseline
    double lineHeight() const;

    // The size of the text laid out on one line (no wrapping; newlines break lines).
    Size sizeOfText(const QString& text) const;
    // The height of the text wrapped to the given width (word wrap, long words broken).
    double boundingHeight(const QString& text, double width) const;
    Rect boundingRect(const QString& text, Size constraint) const;

    const QFont& toQt() const { return font_; }
    bool operator==(const Font& other) const { return font_ == other.font_; }

private:
    QFont font_;
};

}  // namespace ui
