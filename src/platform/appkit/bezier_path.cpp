#include "platform/appkit/bezier_path.h"

#include <cmath>
#include <numbers>

#include "platform/appkit/graphics_context.h"

namespace ui {

BezierPath BezierPath::rect(const Rect& r) {
    BezierPath p;
    p.appendRect(r);
    return p;
}

BezierPath BezierPath::oval(const Rect& r) {
    BezierPath p;
    p.appendOval(r);
    return p;
}

BezierPath BezierPath::roundedRect(const Rect& r, double xRadius, double yRadius) {
    BezierPath p;
    p.appendRoundedRect(r, xRadius, yRadius);
    return p;
}

void BezierPath::moveTo(Point p) { path_.moveTo(p.x, p.y); }
void BezierPath::lineTo(Point p) { path_.lineTo(p.x, p.y); }
void BezierPath::curveTo(Point end, Point c1, Point c2) { path_.cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y); }

void BezierPath::appendArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    double sweep = 0;
    if (clockwise) {
        sweep = std::fmod(startAngle - endAngle, 360.0);
        if (sweep < 0) sweep += 360;
        sweep = -sweep;
    } else {
        sweep = std::fmod(endAngle - startAngle, 360.0);
        if (sweep < 0) sweep += 360;
        if (sweep == 0 && endAngle != startAngle) sweep = 360;
    }
    const double rad = startAngle * std::numbers::pi / 180.0;
    const QPointF start(center.x + radius * std::cos(rad), center.y + radius * std::sin(rad));
    if (path_.elementCount() == 0)
        path_.moveTo(start);
    else
        path_.lineTo(start);
    // Qt measures angles with y pointing down; our y points up, so angles change sign.
    const QRectF box(center.x - radius, center.y - radius, 2 * radius, 2 * radius);
    path_.arcTo(box, -startAngle, -sweep);
}

void BezierPath::addArcRadians(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
    const double k = 180.0 / std::numbers::pi;
    appendArc(center, radius, startAngle * k, endAngle * k, clockwise);
}

void BezierPath::appendRect(const Rect& r) { path_.addRect(r.standardized().toQt()); }
void BezierPath::appendOval(const Rect& r) { path_.addEllipse(r.standardized().toQt()); }

void BezierPath::appendRoundedRect(const Rect& r, double xRadius, double yRadius) {
    path_.addRoundedRect(r.standardized().toQt(), xRadius, yRadius);
}

void BezierPath::close() { path_.closeSubpath(); }
void BezierPath::removeAllPoints() { path_.clear(); }

Point BezierPath::currentPoint() const {
    const QPointF p = path_.currentPosition();
    return {p.x(), p.y()};
}

Rect BezierPath::bounds() const { return Rect::fromQt(path_.boundingRect()); }

bool BezierPath::contains(Point p) const { return toQt().contains(p.toQt()); }

QPainterPath BezierPath::toQt() const {
    QPainterPath p = path_;
    p.setFillRule(windingRule_ == WindingRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    return p;
}

void BezierPath::fill() const {
    if (GraphicsContext* context = GraphicsContext::current()) context->fill(*this);
}

void BezierPath::stroke() const {
    if (GraphicsContext* context = GraphicsContext::current()) context->stroke(*this);
}

}  // namespace ui
