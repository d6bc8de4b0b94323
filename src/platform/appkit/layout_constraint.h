#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

namespace ui {

class View;

enum class LayoutAttribute {
    notAnAttribute,
    left,
    right,
    top,
    bottom,
    leading,
    trailing,
    width,
    height,
    centerX,
    centerY,
};

enum class LayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

// Layout priorities: a constraint at `required` must hold; lower ones are
// preferences, the higher the stronger.
namespace LayoutPriority {
constexpr double required = 1000;
constexpr double defaultHigh = 750;
constexpr double dragThatCanResizeWindow = 510;
constexpr double windowSizeStayPut = 500;
constexpr double defaultLow = 250;
constexpr double fittingSizeCompression = 50;
}  // namespace LayoutPriority

// One linear relation between two views' attributes:
//   first.attribute  RELATION  multiplier * second.attribute + constant
// Without a second item, a size attribute relates to the constant alone and
// a position attribute to the first item's superview.
//
// Edges are measured with y growing downwards (top < bottom) whatever the
// superview's flipping, so that a positive offset of `top` moves a view down.
// Active constraints are kept alive by the layout system; a constraint is
// dropped when one of its views is destroyed.
class LayoutConstraint : public std::enable_shared_from_this<LayoutConstraint> {
public:
    static std::shared_ptr<LayoutConstraint> make(View* first, LayoutAttribute firstAttribute,
                                                  LayoutRelation relation, View* second,
                                                  LayoutAttribute secondAttribute, double multiplier = 1,
                                                  double constant = 0);
    ~LayoutConstraint();
    LayoutConstraint(const LayoutConstraint&) = delete;
    LayoutConstraint& operator=(const LayoutConstraint&) = delete;

    View* firstItem() const { return first_; }
    LayoutAttribute firstAttribute() const { return firstAttribute_; }
    LayoutRelation relation() const { return relation_; }
    View* secondItem() const { return second_; }
    LayoutAttribute secondAttribute() const { return secondAttribute_; }
    double multiplier() const { return multiplier_; }

    double constant() const { return constant_; }
    // Takes effect at the next layout pass without rebuilding the system.
    void setConstant(double constant);
    double priority() const { return priority_; }
    void setPriority(double priority);

    bool isActive() const { return active_; }
    void setActive(bool active);
    static void activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
    static void deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);

    QString identifier() const { return identifier_; }
    void setIdentifier(const QString& identifier) { identifier_ = identifier; }

    // "label.left == box.right * 1 + 8 @750" for diagnostics.
    QString description() const;

    // Whether two constraints relate the same things in the same way, so that
    // one can take the other's constant.
    bool isSimilar(const LayoutConstraint& other) const;

    static const char* attributeName(LayoutAttribute attribute);
    static bool isSizeAttribute(LayoutAttribute attribute) {
        return attribute == LayoutAttribute::width || attribute == LayoutAttribute::height;
    }
    static bool isHorizontal(LayoutAttribute attribute);

private:
    friend class LayoutEngine;
    friend struct LayoutEngineAccess;
    LayoutConstraint() = default;

    QPointer<View> first_;
    QPointer<View> second_;
    LayoutAttribute firstAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutAttribute secondAttribute_ = LayoutAttribute::notAnAttribute;
    LayoutRelation relation_ = LayoutRelation::equal;
    double multiplier_ = 1;
    double constant_ = 0;
    double priority_ = LayoutPriority::required;
    bool active_ = false;
    QString identifier_;
};

using LayoutConstraintPtr = std::shared_ptr<LayoutConstraint>;

}  // namespace ui
