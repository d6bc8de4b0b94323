#include "platform/appkit/box.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/appkit/graphics_context.h"

namespace ui {

Box::Box(const Rect& frame) : View(frame) {
    content_ = new View(bounds());
    addSubview(content_);
}

Box* Box::separator() {
    auto* box = new Box();
    box->setBoxType(BoxType::separator);
    return box;
}

void Box::setBoxType(BoxType type) {
    type_ = type;
    content_->setHidden(type == BoxType::separator);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void Box::setFillColor(std::optional<Color> color) {
    fill_ = color;
    setNeedsDisplay(true);
}

void Box::setBorderColor(const Color& color) {
    borderColor_ = color;
    setNeedsDisplay(true);
}

void Box::setBorderWidth(double width) {
    borderWidth_ = std::max(0.0, width);
    setNeedsDisplay(true);
}

void Box::setCornerRadius(double radius) {
    cornerRadius_ = std::max(0.0, radius);
    setNeedsDisplay(true);
}

void Box::setTransparent(bool transparent) {
    transparent_ = transparent;
    setNeedsDisplay(true);
}

Size Box::intrinsicContentSize() const {
    if (type_ != BoxType::separator) return {noIntrinsicMetric, noIntrinsicMetric};
    // A separator is one point thick across its longer side.
    const Size s = frame().size;
    return s.height > s.width ? Size(1, noIntrinsicMetric) : Size(noIntrinsicMetric, 1);
}

void Box::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    content_->setFrame(Rect(Point(), frame().size));
}

void Box::draw(GraphicsContext& context, const Rect& dirtyRect) {
    if (transparent_) return;
    QPainter* painter = context.painter();
    const Size s = frame().size;
    painter->save();
    if (type_ == BoxType::separator) {
        const QColor color = borderColor_.toQt();
        if (s.height > s.width)
            painter->fillRect(QRectF((s.width - 1) / 2, 0, 1, s.height), color);
        else
            painter->fillRect(QRectF(0, (s.height - 1) / 2, s.width, 1), color);
    } else {
        const double inset = borderWidth_ / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(inset, inset, s.width - borderWidth_, s.height - borderWidth_), cornerRadius_,
                            cornerRadius_);
        if (fill_) painter->fillPath(path, fill_->toQt());
        if (borderWidth_ > 0) {
            painter->setPen(QPen(borderColor_.toQt(), borderWidth_));
            painter->drawPath(path);
        }
    }
    painter->restore();
}

}  // namespace ui
