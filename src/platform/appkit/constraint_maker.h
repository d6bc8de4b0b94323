#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/geometry.h"
#include "platform/appkit/layout_constraint.h"

namespace ui {

class View;

// Sets of attributes, single or composite (edges, size, center).
namespace ConstraintAttributes {
constexpr unsigned left = 1u << 0;
constexpr unsigned top = 1u << 1;
constexpr unsigned right = 1u << 2;
constexpr unsigned bottom = 1u << 3;
constexpr unsigned leading = 1u << 4;
constexpr unsigned trailing = 1u << 5;
constexpr unsigned width = 1u << 6;
constexpr unsigned height = 1u << 7;
constexpr unsigned centerX = 1u << 8;
constexpr unsigned centerY = 1u << 9;
constexpr unsigned edges = left | top | right | bottom;
constexpr unsigned size = width | height;
constexpr unsigned center = centerX | centerY;
}  // namespace ConstraintAttributes

// A view with one or more of its attributes: the other side of a relation,
// as in `make.top().equalTo(snp(header).bottom())`.
struct ConstraintItem {
    View* view = nullptr;
    unsigned attributes = 0;
};

// One line of a constraint closure: which attributes of the view, related to
// what, with which constant, multiplier and priority. Every call returns the
// same line so that calls chain:
//   make.left().right().equalTo(superview).inset(20).priority(750);
class ConstraintDescription {
public:
    explicit ConstraintDescription(View* view, unsigned attributes) : view_(view), attributes_(attributes) {}

    // Further attributes of the same view.
    ConstraintDescription& left() { return add(ConstraintAttributes::left); }
    ConstraintDescription& top() { return add(ConstraintAttributes::top); }
    ConstraintDescription& right() { return add(ConstraintAttributes::right); }
    ConstraintDescription& bottom() { return add(ConstraintAttributes::bottom); }
    ConstraintDescription& leading() { return add(ConstraintAttributes::leading); }
    ConstraintDescription& trailing() { return add(ConstraintAttributes::trailing); }
    ConstraintDescription& width() { return add(ConstraintAttributes::width); }
    ConstraintDescription& height() { return add(ConstraintAttributes::height); }
    ConstraintDescription& centerX() { return add(ConstraintAttributes::centerX); }
    ConstraintDescription& centerY() { return add(ConstraintAttributes::centerY); }
    ConstraintDescription& edges() { return add(ConstraintAttributes::edges); }
    ConstraintDescription& size() { return add(ConstraintAttributes::size); }
    ConstraintDescription& center() { return add(ConstraintAttributes::center); }

    // Relations. A number is a length for width and height and a distance
    // from the superview's same edge for positions; a size, point or insets
    // give one number per attribute.
    ConstraintDescription& equalTo(View* view) { return relate(LayoutRelation::equal, Target::of(view)); }
    ConstraintDescription& equalTo(const ConstraintItem& item) { return relate(LayoutRelation::equal, Target::of(item)); }
    ConstraintDescription& equalTo(double value) { return relate(LayoutRelation::equal, Target::of(value)); }
    ConstraintDescription& equalTo(int value) { return equalTo(double(value)); }
    ConstraintDescription& equalTo(Size value) { return relate(LayoutRelation::equal, Target::of(value)); }
    ConstraintDescription& equalTo(Point value) { return relate(LayoutRelation::equal, Target::of(value)); }
    ConstraintDescription& equalToSuperview() { return relate(LayoutRelation::equal, Target::superview()); }

    ConstraintDescription& lessThanOrEqualTo(View* view) { return relate(LayoutRelation::lessThanOrEqual, Target::of(view)); }
    ConstraintDescription& lessThanOrEqualTo(const ConstraintItem& item) { return relate(LayoutRelation::lessThanOrEqual, Target::of(item)); }
    ConstraintDescription& lessThanOrEqualTo(double value) { return relate(LayoutRelation::lessThanOrEqual, Target::of(value)); }
    ConstraintDescription& lessThanOrEqualTo(int value) { return lessThanOrEqualTo(double(value)); }
    ConstraintDescription& lessThanOrEqualTo(Size value) { return relate(LayoutRelation::lessThanOrEqual, Target::of(value)); }
    ConstraintDescription& lessThanOrEqualToSuperview() { return relate(LayoutRelation::lessThanOrEqual, Target::superview()); }

    ConstraintDescription& greaterThanOrEqualTo(View* view) { return relate(LayoutRelation::greaterThanOrEqual, Target::of(view)); }
    ConstraintDescription& greaterThanOrEqualTo(const ConstraintItem& item) { return relate(LayoutRelation::greaterThanOrEqual, Target::of(item)); }
    ConstraintDescription& greaterThanOrEqualTo(double value) { return relate(LayoutRelation::greaterThanOrEqual, Target::of(value)); }
    ConstraintDescription& greaterThanOrEqualTo(int value) { return greaterThanOrEqualTo(double(value)); }
    ConstraintDescription& greaterThanOrEqualTo(Size value) { return relate(LayoutRelation::greaterThanOrEqual, Target::of(value)); }
    ConstraintDescription& greaterThanOrEqualToSuperview() { return relate(LayoutRelation::greaterThanOrEqual, Target::superview()); }

    // Amounts. An offset is added to every attribute; an inset moves edges
    // inwards (and shrinks sizes by both sides).
    ConstraintDescription& offset(double amount);
    ConstraintDescription& inset(double amount);
    ConstraintDescription& inset(const EdgeInsets& insets);
    ConstraintDescription& multipliedBy(double factor);
    ConstraintDescription& dividedBy(double divisor);
    ConstraintDescription& priority(double priority);
    ConstraintDescription& priorityRequired() { return priority(LayoutPriority::required); }
    ConstraintDescription& priorityHigh() { return priority(LayoutPriority::defaultHigh); }
    ConstraintDescription& priorityMedium() { return priority(500); }
    ConstraintDescription& priorityLow() { return priority(LayoutPriority::defaultLow); }
    ConstraintDescription& labeled(const QString& label);

    // The constraints the line stands for (not active).
    std::vector<LayoutConstraintPtr> constraints() const;

private:
    struct Target {
        enum class Kind { none, view, superview, number, size, point } kind = Kind::none;
        View* view = nullptr;
        unsigned attributes = 0;  // 0: the same attributes as the source
        double number = 0;
        Size sizeValue;
        Point pointValue;

        static Target of(View* v) { Target t; t.kind = Kind::view; t.view = v; return t; }
        static Target of(const ConstraintItem& i) { Target t; t.kind = Kind::view; t.view = i.view; t.attributes = i.attributes; return t; }
        static Target of(double n) { Target t; t.kind = Kind::number; t.number = n; return t; }
        static Target of(Size s) { Target t; t.kind = Kind::size; t.sizeValue = s; return t; }
        static Target of(Point p) { Target t; t.kind = Kind::point; t.pointValue = p; return t; }
        static Target superview() { Target t; t.kind = Kind::superview; return t; }
    };

    ConstraintDescription& add(unsigned attributes) {
        attributes_ |= attributes;
        return *this;
    }
    ConstraintDescription& relate(LayoutRelation relation, const Target& target) {
        relation_ = relation;
        target_ = target;
        return *this;
    }

    View* view_;
    unsigned attributes_;
    LayoutRelation relation_ = LayoutRelation::equal;
    Target target_;
    double offset_ = 0;
    std::optional<EdgeInsets> insets_;
    double multiplier_ = 1;
    double priority_ = LayoutPriority::required;
    QString label_;
};

// What a constraint closure receives: `make.left()` etc. start a line.
class ConstraintMaker {
public:
    explicit ConstraintMaker(View* view) : view_(view) {}
    ConstraintMaker(const ConstraintMaker&) = delete;
    ConstraintMaker& operator=(const ConstraintMaker&) = delete;

    ConstraintDescription& left() { return start(ConstraintAttributes::left); }
    ConstraintDescription& top() { return start(ConstraintAttributes::top); }
    ConstraintDescription& right() { return start(ConstraintAttributes::right); }
    ConstraintDescription& bottom() { return start(ConstraintAttributes::bottom); }
    ConstraintDescription& leading() { return start(ConstraintAttributes::leading); }
    ConstraintDescription& trailing() { return start(ConstraintAttributes::trailing); }
    ConstraintDescription& width() { return start(ConstraintAttributes::width); }
    ConstraintDescription& height() { return start(ConstraintAttributes::height); }
    ConstraintDescription& centerX() { return start(ConstraintAttributes::centerX); }
    ConstraintDescription& centerY() { return start(ConstraintAttributes::centerY); }
    ConstraintDescription& edges() { return start(ConstraintAttributes::edges); }
    ConstraintDescription& size() { return start(ConstraintAttributes::size); }
    ConstraintDescription& center() { return start(ConstraintAttributes::center); }

    View* view() const { return view_; }
    std::vector<LayoutConstraintPtr> constraints() const;

private:
    ConstraintDescription& start(unsigned attributes) {
        lines_.push_back(std::make_unique<ConstraintDescription>(view_, attributes));
        return *lines_.back();
    }

    View* view_;
    std::vector<std::unique_ptr<ConstraintDescription>> lines_;
};

using ConstraintClosure = std::function<void(ConstraintMaker& make)>;

// The constraint operations of one view, and its attributes as targets:
//   snp(label).makeConstraints([&](ConstraintMaker& make) {
//       make.left().equalTo(icon->...).offset(8);
//       make.centerY().equalToSuperview();
//   });
class ConstraintViewDSL {
public:
    explicit ConstraintViewDSL(View* view) : view_(view) {}

    ConstraintItem left() const { return {view_, ConstraintAttributes::left}; }
    ConstraintItem top() const { return {view_, ConstraintAttributes::top}; }
    ConstraintItem right() const { return {view_, ConstraintAttributes::right}; }
    ConstraintItem bottom() const { return {view_, ConstraintAttributes::bottom}; }
    ConstraintItem leading() const { return {view_, ConstraintAttributes::leading}; }
    ConstraintItem trailing() const { return {view_, ConstraintAttributes::trailing}; }
    ConstraintItem width() const { return {view_, ConstraintAttributes::width}; }
    ConstraintItem height() const { return {view_, ConstraintAttributes::height}; }
    ConstraintItem centerX() const { return {view_, ConstraintAttributes::centerX}; }
    ConstraintItem centerY() const { return {view_, ConstraintAttributes::centerY}; }
    ConstraintItem edges() const { return {view_, ConstraintAttributes::edges}; }
    ConstraintItem size() const { return {view_, ConstraintAttributes::size}; }
    ConstraintItem center() const { return {view_, ConstraintAttributes::center}; }

    // The constraints of the closure, not activated and not remembered.
    std::vector<LayoutConstraintPtr> prepareConstraints(const ConstraintClosure& closure) const;
    // Activates the closure's constraints and remembers them for the view.
    void makeConstraints(const ConstraintClosure& closure) const;
    // Removes what the view's closures made, then makes these.
    void remakeConstraints(const ConstraintClosure& closure) const;
    // Takes the new constants into the matching constraints made before (same
    // attributes, relation, target, multiplier and priority); others are added.
    void updateConstraints(const ConstraintClosure& closure) const;
    // Deactivates everything the view's closures made.
    void removeConstraints() const;
    // What the view's closures made and is still active.
    std::vector<LayoutConstraintPtr> madeConstraints() const;

    View* view() const { return view_; }

private:
    View* view_;
};

inline ConstraintViewDSL snp(View* view) { return ConstraintViewDSL(view); }

}  // namespace ui
