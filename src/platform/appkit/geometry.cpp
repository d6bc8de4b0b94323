/*
 * Does the arithmetic of rectangles whose sizes may be negative. Most operations first go through
 * standardized(), directly or by way of the edge methods, so they work on the covered area however
 * it was described. The results are new values; no method changes its rectangle.
 */
#include "platform/appkit/geometry.h"

#include <algorithm>
#include <cmath>

namespace ui {

// A negative size moves the origin back: x 10 with width -4 becomes x 6 with width 4.
Rect Rect::standardized() const {
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return standardized().origin.x; }
double Rect::maxX() const { const Rect r = standardized(); return r.origin.x + r.size.width; }
double Rect::midX() const { return (minX() + maxX()) / 2; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxY() const { const Rect r = standardized(); return r.origin.y + r.size.height; }
double Rect::midY() const { return (minY() + maxY()) / 2; }
double Rect::width() const { return std::abs(size.width); }
double Rect::height() const { return std::abs(size.height); }

// Only a size of exactly zero is empty; a negative one still covers an area.
bool Rect::isEmpty() const { return size.width == 0 || size.height == 0; }

bool Rect::contains(Point p) const {
    if (isEmpty()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
    if (isEmpty() || r.isEmpty()) return false;
    // Edges may coincide here, so a non-empty rectangle contains itself, although a point on its
    // max edges is outside.
    return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

Rect Rect::intersection(const Rect& r) const {
    const double x0 = std::max(minX(), r.minX());
    const double x1 = std::min(maxX(), r.maxX());
    const double y0 = std::max(minY(), r.minY());
    const double y1 = std::min(maxY(), r.maxY());
    // Rectangles that merely share an edge count as not meeting, so intersects() is false for
    // them.
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::united(const Rect& r) const {
    if (isEmpty()) return r.standardized();
    if (r.isEmpty()) return standardized();
    const double x0 = std::min(minX(), r.minX());
    const double x1 = std::max(maxX(), r.maxX());
    const double y0 = std::min(minY(), r.minY());
    const double y1 = std::max(maxY(), r.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::insetBy(double dx, double dy) const {
    // Negative amounts grow the rectangle: x 10 and width 20 inset by -5 give x 5 and width 30.
    const Rect r = standardized();
    return {r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
}

Rect Rect::inset(const EdgeInsets& in) const { return inset(in, false); }

Rect Rect::inset(const EdgeInsets& in, bool flipped) const {
    const Rect r = standardized();
    // The origin moves by the inset at the low-y edge, which is the top one when y points down;
    // the height loses both either way.
    const double low = flipped ? in.top : in.bottom;
    return {r.origin.x + in.left, r.origin.y + low, r.size.width - in.left - in.right,
            r.size.height - in.top - in.bottom};
}

Rect Rect::offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }

Rect Rect::integral() const {
    if (isEmpty()) return {};
    // Edges are rounded outwards, not the size: x 1.2 with width 2 ends at 3.2, giving x 1 and
    // width 3.
    const double x0 = std::floor(minX());
    const double y0 = std::floor(minY());
    return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
}

Rect Rect::flippedIn(double containerHeight) const {
    const Rect r = standardized();
    // With height 100, y 10 and height 20 give y 70; flipping again gives 10.
    return {r.origin.x, containerHeight - r.origin.y - r.size.height, r.size.width, r.size.height};
}

}  // namespace ui
