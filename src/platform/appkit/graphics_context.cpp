/*
 * Draws a view's content through a QPainter in the view's own coordinates. The constructor saves
 * the painter, turns y upwards unless the view is flipped, and makes the context current; the
 * destructor undoes both. Shapes are drawn straight in that space, while text and images pass
 * through upright(), which turns y down again for the one drawing. Fill and stroke colours are
 * kept here, not in the painter.
 */
#include "platform/appkit/graphics_context.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include "platform/appkit/bezier_path.h"
#include "platform/appkit/image.h"

namespace ui {

namespace {

// Each thread has its own current context.
thread_local GraphicsContext* currentContext = nullptr;

Qt::PenCapStyle toQt(LineCap cap) {
    switch (cap) {
    case LineCap::round: return Qt::RoundCap;
    case LineCap::square: return Qt::SquareCap;
    case LineCap::butt: break;
    }
    return Qt::FlatCap;
}

Qt::PenJoinStyle toQt(LineJoin join) {
    switch (join) {
    case LineJoin::round: return Qt::RoundJoin;
    case LineJoin::bevel: return Qt::BevelJoin;
    case LineJoin::miter: break;
    }
    return Qt::MiterJoin;
}

Qt::Alignment toQt(TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::center: return Qt::AlignHCenter;
    case TextAlignment::right: return Qt::AlignRight;
    case TextAlignment::justified: return Qt::AlignJustify;
    case TextAlignment::left:
    case TextAlignment::natural: break;
    }
    return Qt::AlignLeft;
}

}  // namespace

// Contexts nest through the previous pointer, so they must be destroyed in reverse order of
// creation.
GraphicsContext::GraphicsContext(QPainter* painter, double height, bool flipped)
    : painter_(painter), height_(height), flipped_(flipped), previous_(currentContext) {
    painter_->save();
    if (!flipped_) {
        // Moving by the height and then mirroring puts y 0 at the bottom: with height 100, y 30
        // lands at the painter's 70.
        painter_->translate(0, height_);
        painter_->scale(1, -1);
    }
    currentContext = this;
}

GraphicsContext::~GraphicsContext() {
    // This pops a single painter state, so every saveGraphicsState() must have been matched by a
    // restore before the context ends.
    painter_->restore();
    currentContext = previous_;
}

GraphicsContext* GraphicsContext::current() { return currentContext; }

void GraphicsContext::saveGraphicsState() {
    // The colours are saved beside the painter's state because the painter does not know them.
    saved_.push_back({fill_, stroke_});
    painter_->save();
}

void GraphicsContext::restoreGraphicsState() {
    // A restore without a save is ignored; otherwise it would pop the state the constructor saved.
    if (saved_.empty()) return;
    fill_ = saved_.back().fill;
    stroke_ = saved_.back().stroke;
    saved_.pop_back();
    painter_->restore();
}

void GraphicsContext::setColor(const Color& color) {
    fill_ = color;
    stroke_ = color;
}

void GraphicsContext::fill(const BezierPath& path) {
    painter_->fillPath(path.toQt(), fill_.toQt());
}

void GraphicsContext::stroke(const BezierPath& path) {
    QPen pen(stroke_.toQt());
    pen.setWidthF(path.lineWidth());
    pen.setCapStyle(toQt(path.lineCap()));
    pen.setJoinStyle(toQt(path.lineJoin()));
    painter_->strokePath(path.toQt(), pen);
}

void GraphicsContext::fillRect(const Rect& rect) { painter_->fillRect(rect.standardized().toQt(), fill_.toQt()); }

void GraphicsContext::fillRect(const Rect& rect, const Color& color) {
    painter_->fillRect(rect.standardized().toQt(), color.toQt());
}

void GraphicsContext::strokeRect(const Rect& rect, double lineWidth) {
    BezierPath path = BezierPath::rect(rect);
    path.setLineWidth(lineWidth);
    stroke(path);
}

// The new clip only narrows the one in force; to widen it again, restore a graphics state saved
// before.
void GraphicsContext::clip(const Rect& rect) { painter_->setClipRect(rect.standardized().toQt(), Qt::IntersectClip); }

void GraphicsContext::clip(const BezierPath& path) { painter_->setClipPath(path.toQt(), Qt::IntersectClip); }

void GraphicsContext::translate(double dx, double dy) { painter_->translate(dx, dy); }

template <typename F>
void GraphicsContext::upright(const Rect& rect, F&& draw) {
    // For a span of y from 10 to 30 the mirror maps y to 40 - y, swapping 10 and 30. The rectangle
    // keeps its coordinates, so it can be passed on unchanged.
    const Rect r = rect.standardized();
    painter_->save();
    if (!flipped_) {
        // Mirror the rectangle's span of y onto itself so that its high edge is its top.
        painter_->translate(0, r.minY() + r.maxY());
        painter_->scale(1, -1);
    }
    draw(r.toQt());
    // This also drops the font, pen and hints the callback set.
    painter_->restore();
}

void GraphicsContext::drawText(const QString& text, Point at, const TextStyle& style) {
    const Size size = style.font.sizeOfText(text);
    TextStyle oneLine = style;
    oneLine.wraps = false;
    // The box is wider than the text: a measured 40.2 is rounded up to 41, and 1 is added.
    // Newlines still break lines.
    drawText(text, Rect(at.x, at.y, size.width + 1, size.height), oneLine);
}

void GraphicsContext::drawText(const QString& text, const Rect& rect, const TextStyle& style) {
    if (text.isEmpty()) return;
    upright(rect, [&](const QRectF& box) {
        painter_->setFont(style.font.toQt());
        painter_->setPen(style.color.toQt());
        QTextOption option(toQt(style.alignment) | Qt::AlignTop);
        option.setWrapMode(style.wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        painter_->drawText(box, text, option);
    });
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect, double opacity) {
    if (!image.isValid()) return;
    upright(rect, [&](const QRectF& box) {
        const double previous = painter_->opacity();
        // Opacities multiply: 0.5 within a painter already at 0.5 draws at 0.25.
        painter_->setOpacity(previous * opacity);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform);
        painter_->drawImage(box, image.bitmap());
        painter_->setOpacity(previous);
    });
}

}  // namespace ui
