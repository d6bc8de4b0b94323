#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// Points, sizes and rectangles in AppKit's convention: a rectangle's origin is
// its lower-left corner and y grows upwards, unless the coordinate system it
// lives in is flipped. Lengths are points (Qt's device-independent pixels).
namespace ui {

struct Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}
    static constexpr Point zero() { return {}; }

    bool operator==(const Point&) const = default;
    QPointF toQt() const { return {x, y}; }
};

struct Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}
    static constexpr Size zero() { return {}; }

    bool operator==(const Size&) const = default;
    QSizeF toQt() const { return {width, height}; }
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;

    constexpr EdgeInsets() = default;
    constexpr EdgeInsets(double t, double l, double b, double r) : top(t), left(l), bottom(b), right(r) {}
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    static constexpr Rect zero() { return {}; }

    bool operator==(const Rect&) const = default;

    // Edges of the standardised rectangle (negative sizes count from the origin backwards).
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;
    double width() const;
    double height() const;

    Rect standardized() const;
    bool isEmpty() const;
    // A point on the min edges is inside, one on the max edges is not.
    bool contains(Point p) const;
    bool contains(const Rect& r) const;
    bool intersects(const Rect& r) const;
    Rect intersection(const Rect& r) const;  // zero rectangle when they do not meet
    Rect united(const Rect& r) const;        // an empty rectangle does not count
    Rect insetBy(double dx, double dy) const;
    Rect inset(const EdgeInsets& insets) const;  // top is the high-y edge unless flipped
    Rect inset(const EdgeInsets& insets, bool flipped) const;
    Rect offsetBy(double dx, double dy) const;
    Rect integral() const;

    // The same rectangle described in a space of the given height whose y axis
    // runs the other way (AppKit lower-left origin <-> Qt upper-left origin).
    Rect flippedIn(double containerHeight) const;

    QRectF toQt() const { return {origin.x, origin.y, size.width, size.height}; }
    static Rect fromQt(const QRectF& r) { return {r.x(), r.y(), r.width(), r.height()}; }
};

}  // namespace ui
