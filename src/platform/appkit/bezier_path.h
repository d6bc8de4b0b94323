#pragma once

#include <QPainterPath>

#include "platform/appkit/geometry.h"

namespace ui {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class WindingRule { nonZero, evenOdd };

// A path in the coordinates of the view that draws it (y up unless the view is
// flipped). Angles of arcs are measured from the positive x axis towards the
// positive y axis, so "anticlockwise" means increasing angles.
class BezierPath {
public:
    BezierPath() = default;

    static BezierPath rect(const Rect& rect);
    static BezierPath oval(const Rect& rect);
    static BezierPath roundedRect(const Rect& rect, double xRadius, double yRadius);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point end, Point control1, Point control2);
    // Arc in degrees; joins the current point to the arc's start with a line.
    void appendArc(Point center, double radius, double startAngle, double endAngle, bool clockwise = false);
    // The same arc with angles in radians.
    void addArcRadians(Point center, double radius, double startAngle, double endAngle, bool clockwise = false);
    void appendRect(const Rect& rect);
    void appendOval(const Rect& rect);
    void appendRoundedRect(const Rect& rect, double xRadius, double yRadius);
    void close();
    void removeAllPoints();

    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width) { lineWidth_ = width; }
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap cap) { lineCap_ = cap; }
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin join) { lineJoin_ = join; }
    WindingRule windingRule() const { return windingRule_; }
    void setWindingRule(WindingRule rule) { windingRule_ = rule; }

    bool isEmpty() const { return path_.elementCount() == 0; }
    Point currentPoint() const;
    Rect bounds() const;
    bool contains(Point p) const;

    // Fill or stroke in the current graphics context (the one a view's draw() runs in).
    void fill() const;
    void stroke() const;

    QPainterPath toQt() const;

private:
    QPainterPath path_;
    double lineWidth_ = 1.0;
    LineCap lineCap_ = LineCap::butt;
    LineJoin lineJoin_ = LineJoin::miter;
    WindingRule windingRule_ = WindingRule::nonZero;
};

}  // namespace ui
