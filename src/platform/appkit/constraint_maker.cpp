/*
 * Turns the lines written in a constraint closure into layout constraints and keeps track of those
 * made for a view. prepareConstraints runs the closure on a local ConstraintMaker, whose lines
 * expand into one constraint per usable attribute, still inactive. The make, update and remove
 * operations then activate, adjust or deactivate them. They share a list stored on the view itself
 * as an associated object, so separate ConstraintViewDSL values for one view see the same
 * constraints.
 */
#include "platform/appkit/constraint_maker.h"

#include <QDebug>
#include <bit>
#include <cmath>

#include "platform/appkit/view.h"

namespace ui {

namespace {

namespace A = ConstraintAttributes;

struct AttributeInfo {
    unsigned bit;
    LayoutAttribute attribute;
};

// The order in which a composite line's constraints are made.
constexpr AttributeInfo attributeTable[] = {
    {A::left, LayoutAttribute::left},         {A::top, LayoutAttribute::top},
    {A::right, LayoutAttribute::right},       {A::bottom, LayoutAttribute::bottom},
    {A::leading, LayoutAttribute::leading},   {A::trailing, LayoutAttribute::trailing},
    {A::width, LayoutAttribute::width},       {A::height, LayoutAttribute::height},
    {A::centerX, LayoutAttribute::centerX},   {A::centerY, LayoutAttribute::centerY},
};

// Expects exactly one bit: a composite mask such as edges matches no entry and gives
// notAnAttribute.
LayoutAttribute attributeOf(unsigned bit) {
    for (const auto& info : attributeTable)
        if (info.bit == bit) return info.attribute;
    return LayoutAttribute::notAnAttribute;
}

// How an inset moves each attribute.
double insetAmount(LayoutAttribute attribute, const EdgeInsets& in) {
    // Left and top gain their inset while right and bottom lose theirs, so positive insets shrink
    // the box. With left 10 and right 30, width changes by -40 and centerX by -10, the middle of
    // what remains.
    switch (attribute) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading: return in.left;
    case LayoutAttribute::top: return in.top;
    case LayoutAttribute::right:
    case LayoutAttribute::trailing: return -in.right;
    case LayoutAttribute::bottom: return -in.bottom;
    case LayoutAttribute::width: return -(in.left + in.right);
    case LayoutAttribute::height: return -(in.top + in.bottom);
    case LayoutAttribute::centerX: return (in.left - in.right) / 2;
    case LayoutAttribute::centerY: return (in.top - in.bottom) / 2;
    case LayoutAttribute::notAnAttribute: break;
    }
    return 0;
}

const void* madeKey() {
    // Only the address matters: a static keeps one address for the whole run, which makes it a
    // unique key.
    static const char key = 0;
    return &key;
}

using MadeList = std::vector<LayoutConstraintPtr>;

std::shared_ptr<MadeList> madeList(View* view, bool create) {
    // The cast is unchecked, so nothing but a MadeList may be stored under this key. Null comes
    // back only when there is no list and create is false.
    auto list = std::static_pointer_cast<MadeList>(view->associatedObject(madeKey()));
    if (!list && create) {
        list = std::make_shared<MadeList>();
        view->setAssociatedObject(madeKey(), list);
    }
    return list;
}

void complain(const QString& what) { qWarning().noquote() << "Constraint not made:" << what; }

}  // namespace

ConstraintDescription& ConstraintDescription::offset(double amount) {
    // Offsets add up: offset(5).offset(3) moves by 8. A NaN or infinite amount is ignored and
    // leaves the line as it was.
    if (std::isfinite(amount)) offset_ += amount;
    return *this;
}

ConstraintDescription& ConstraintDescription::inset(double amount) {
    return inset(EdgeInsets(amount, amount, amount, amount));
}

ConstraintDescription& ConstraintDescription::inset(const EdgeInsets& insets) {
    // Replaces an earlier inset, unlike offset, which accumulates.
    insets_ = insets;
    return *this;
}

ConstraintDescription& ConstraintDescription::multipliedBy(double factor) {
    // Shares one running factor with dividedBy: multipliedBy(3).dividedBy(2) leaves 1.5.
    if (std::isfinite(factor)) multiplier_ *= factor;
    return *this;
}

ConstraintDescription& ConstraintDescription::dividedBy(double divisor) {
    if (std::isfinite(divisor) && divisor != 0) multiplier_ /= divisor;
    return *this;
}

ConstraintDescription& ConstraintDescription::priority(double priority) {
    // Out-of-range values are pulled in rather than refused, so 0 becomes 1.
    if (std::isfinite(priority)) priority_ = std::clamp(priority, 1.0, LayoutPriority::required);
    return *this;
}

ConstraintDescription& ConstraintDescription::labeled(const QString& label) {
    label_ = label;
    return *this;
}

std::vector<LayoutConstraintPtr> ConstraintDescription::constraints() const {
    std::vector<LayoutConstraintPtr> result;
    if (!view_ || target_.kind == Target::Kind::none) return result;
    View* targetView = target_.view;
    if (target_.kind == Target::Kind::superview) {
        targetView = view_->superview();
        if (!targetView) {
            complain(QStringLiteral("%1 has no superview to relate to").arg(view_->metaObject()->className()));
            return result;
        }
    }
    if (target_.kind == Target::Kind::view && !targetView) {
        complain(QStringLiteral("%1 is related to no view").arg(view_->metaObject()->className()));
        return result;
    }
    // One target attribute serves every attribute of the line. With none, each relates to its own
    // counterpart; with several, only the shared ones do, so edges against size yields nothing.
    const bool singleTarget = std::popcount(target_.attributes) == 1;
    for (const auto& info : attributeTable) {
        if (!(attributes_ & info.bit)) continue;
        const LayoutAttribute attribute = info.attribute;
        const bool sized = LayoutConstraint::isSizeAttribute(attribute);
        View* second = nullptr;
        LayoutAttribute secondAttribute = attribute;
        double constant = 0;
        switch (target_.kind) {
        case Target::Kind::view:
        case Target::Kind::superview:
            second = targetView;
            if (singleTarget)
                secondAttribute = attributeOf(target_.attributes);
            else if (target_.attributes != 0 && !(target_.attributes & info.bit))
                continue;  // composite to composite: only the attributes both have
            break;
        case Target::Kind::number:
            constant = target_.number;
            break;
        case Target::Kind::size:
            constant = attribute == LayoutAttribute::width ? target_.sizeValue.width
                       : attribute == LayoutAttribute::height ? target_.sizeValue.height : 0;
            break;
        case Target::Kind::point:
            constant = LayoutConstraint::isHorizontal(attribute) ? target_.pointValue.x : target_.pointValue.y;
            break;
        case Target::Kind::none: break;
        }
        // A number for a position means "this far from the superview's same edge".
        if (!second && !sized) {
            // A width or height skips this and keeps a null second view, which makes its constant
            // an absolute length.
            second = view_->superview();
            if (!second) {
                complain(QStringLiteral("%1.%2 needs a superview")
                             .arg(view_->metaObject()->className(), LayoutConstraint::attributeName(attribute)));
                continue;
            }
        }
        // Offset and inset both count: edges with inset 20 and offset 5 give left 25 and right
        // -15.
        constant += offset_;
        if (insets_) constant += insetAmount(attribute, *insets_);
        // Without a second view there is nothing to multiply, so the factor is 1:
        // width().equalTo(100).multipliedBy(2) still asks for 100.
        auto c = LayoutConstraint::make(view_, attribute, relation_, second, secondAttribute, second ? multiplier_ : 1,
                                        constant);
        c->setPriority(priority_);
        if (!label_.isEmpty()) c->setIdentifier(label_);
        result.push_back(std::move(c));
    }
    return result;
}

std::vector<LayoutConstraintPtr> ConstraintMaker::constraints() const {
    std::vector<LayoutConstraintPtr> result;
    for (const auto& line : lines_) {
        auto made = line->constraints();
        result.insert(result.end(), made.begin(), made.end());
    }
    return result;
}

std::vector<LayoutConstraintPtr> ConstraintViewDSL::prepareConstraints(const ConstraintClosure& closure) const {
    if (!view_ || !closure) return {};
    view_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The maker owns the lines, so a ConstraintDescription reference taken in the closure must not
    // outlive this call.
    ConstraintMaker maker(view_);
    closure(maker);
    return maker.constraints();
}

void ConstraintViewDSL::makeConstraints(const ConstraintClosure& closure) const {
    const auto constraints = prepareConstraints(closure);
    if (constraints.empty()) return;
    auto list = madeList(view_, true);
    // Constraints that lost their other view are inactive: drop them.
    std::erase_if(*list, [](const LayoutConstraintPtr& c) { return !c->isActive(); });
    for (const auto& c : constraints) {
        c->setActive(true);
        list->push_back(c);
    }
}

void ConstraintViewDSL::remakeConstraints(const ConstraintClosure& closure) const {
    // Removal comes first, so the old set is gone even when the closure yields nothing.
    removeConstraints();
    makeConstraints(closure);
}

void ConstraintViewDSL::updateConstraints(const ConstraintClosure& closure) const {
    const auto constraints = prepareConstraints(closure);
    if (constraints.empty()) return;
    auto list = madeList(view_, true);
    for (const auto& c : constraints) {
        LayoutConstraint* match = nullptr;
        // The last match wins. Constraints added by this loop are candidates too, so a repeated
        // line in one closure updates the first instead of adding a twin. Earlier constraints that
        // the closure doesn't mention stay as they are.
        for (const auto& existing : *list)
            if (existing->isActive() && existing->isSimilar(*c)) match = existing.get();
        if (match) {
            match->setConstant(c->constant());
        } else {
            c->setActive(true);
            list->push_back(c);
        }
    }
}

void ConstraintViewDSL::removeConstraints() const {
    if (!view_) return;
    auto list = madeList(view_, false);
    if (!list) return;
    // The local vector keeps the constraints alive during deactivation, while the shared list is
    // already empty for anything that reads it meanwhile.
    const MadeList made = std::move(*list);
    list->clear();
    LayoutConstraint::deactivate(made);
}

std::vector<LayoutConstraintPtr> ConstraintViewDSL::madeConstraints() const {
    std::vector<LayoutConstraintPtr> result;
    if (!view_) return result;
    if (auto list = madeList(view_, false))
        for (const auto& c : *list)
            if (c->isActive()) result.push_back(c);
    return result;
}

}  // namespace ui
