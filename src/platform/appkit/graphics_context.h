#pragma once

#include <QString>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/geometry.h"

class QPainter;

namespace ui {

class BezierPath;
class Image;

enum class TextAlignment { left, center, right, justified, natural };

// Attributes of drawn text.
struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::natural;
    bool wraps = true;
};

// The drawing state a view's draw() works in. Coordinates are the view's own:
// origin lower left and y up, or upper left and y down when the view is flipped.
// Text and images are always drawn upright.
class GraphicsContext {
public:
    // height: height of the drawing space; flipped: whether y already points down.
    GraphicsContext(QPainter* painter, double height, bool flipped);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    // The innermost context being drawn in, or none outside drawing.
    static GraphicsContext* current();

    bool isFlipped() const { return flipped_; }
    double height() const { return height_; }
    QPainter* painter() const { return painter_; }

    void saveGraphicsState();
    void restoreGraphicsState();

    void setFillColor(const Color& color) { fill_ = color; }
    void setStrokeColor(const Color& color) { stroke_ = color; }
    // Sets both the fill and the stroke colour.
    void setColor(const Color& color);
    Color fillColor() const { return fill_; }
    Color strokeColor() const { return stroke_; }

    void fill(const BezierPath& path);
    void stroke(const BezierPath& path);
    void fillRect(const Rect& rect);
    void fillRect(const Rect& rect, const Color& color);
    void strokeRect(const Rect& rect, double lineWidth = 1.0);
    void clip(const Rect& rect);
    void clip(const BezierPath& path);
    void translate(double dx, double dy);

    // Text whose lower-left corner (upper-left when flipped) is at the point, on one line.
    void drawText(const QString& text, Point at, const TextStyle& style);
    // Text laid out from the top of the rectangle, wrapped to its width when the style wraps.
    void drawText(const QString& text, const Rect& rect, const TextStyle& style);
    void drawImage(const Image& image, const Rect& rect, double opacity = 1.0);

private:
    struct State {
        Color fill;
        Color stroke;
    };
    // Runs the painter in an upright (y down) space that covers the rectangle.
    template <typename F>
    void upright(const Rect& rect, F&& draw);

    QPainter* painter_;
    double height_;
    bool flipped_;
    Color fill_ = Color::black();
    Color stroke_ = Color::black();
    std::vector<State> saved_;
    GraphicsContext* previous_;
};

}  // namespace ui
