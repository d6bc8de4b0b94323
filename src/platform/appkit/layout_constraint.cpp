#include "platform/appkit/layout_constraint.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/layout_engine.h"
#include "platform/appkit/view.h"

namespace ui {

std::shared_ptr<LayoutConstraint> LayoutConstraint::make(View* first, LayoutAttribute firstAttribute,
                                                         LayoutRelation relation, View* second,
                                                         LayoutAttribute secondAttribute, double multiplier,
                                                         double constant) {
    std::shared_ptr<LayoutConstraint> c(new LayoutConstraint());
    c->first_ = first;
    c->firstAttribute_ = firstAttribute;
    c->relation_ = relation;
    c->second_ = second;
    c->secondAttribute_ = second ? secondAttribute : LayoutAttribute::notAnAttribute;
    c->multiplier_ = std::isfinite(multiplier) ? multiplier : 1.0;
    c->constant_ = std::isfinite(constant) ? constant : 0.0;
    return c;
}

LayoutConstraint::~LayoutConstraint() = default;

void LayoutConstraint::setConstant(double constant) {
    if (!std::isfinite(constant) || constant == constant_) return;
    constant_ = constant;
    if (active_) LayoutEngine::constantChanged(this);
}

void LayoutConstraint::setPriority(double priority) {
    if (!std::isfinite(priority)) return;
    priority = std::clamp(priority, 1.0, LayoutPriority::required);
    if (priority == priority_) return;
    priority_ = priority;
    if (active_) LayoutEngine::priorityChanged(this);
}

void LayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    if (active) {
        if (!first_ || firstAttribute_ == LayoutAttribute::notAnAttribute) return;
        active_ = true;
        LayoutEngine::activated(this);
    } else {
        active_ = false;
        LayoutEngine::deactivated(this);
    }
}

void LayoutConstraint::activate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
    for (const auto& c : constraints)
        if (c) c->setActive(false);
}

const char* LayoutConstraint::attributeName(LayoutAttribute attribute) {
    switch (attribute) {
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    case LayoutAttribute::notAnAttribute: break;
    }
    return "none";
}

bool LayoutConstraint::isHorizontal(LayoutAttribute attribute) {
    switch (attribute) {
    case LayoutAttribute::left:
    case LayoutAttribute::right:
    case LayoutAttribute::leading:
    case LayoutAttribute::trailing:
    case LayoutAttribute::width:
    case LayoutAttribute::centerX: return true;
    default: return false;
    }
}

namespace {

QString viewName(const View* view) {
    if (!view) return QStringLiteral("(gone)");
    QString name = view->objectName();
    if (name.isEmpty()) name = view->identifier();
    if (name.isEmpty()) name = QString::fromLatin1(view->metaObject()->className());
    return QStringLiteral("%1(0x%2)").arg(name).arg(quintptr(view), 0, 16);
}

}  // namespace

QString LayoutConstraint::description() const {
    static const char* relations[] = {"<=", "==", ">="};
    QString text = viewName(first_) + QLatin1Char('.') + QLatin1String(attributeName(firstAttribute_)) +
                   QLatin1Char(' ') + QLatin1String(relations[int(relation_) + 1]) + QLatin1Char(' ');
    if (second_) {
        text += viewName(second_) + QLatin1Char('.') + QLatin1String(attributeName(secondAttribute_));
        if (multiplier_ != 1) text += QStringLiteral(" * %1").arg(multiplier_);
        if (constant_ != 0) text += QStringLiteral(" %1 %2").arg(constant_ < 0 ? "-" : "+").arg(std::abs(constant_));
    } else {
        text += QString::number(constant_);
    }
    if (priority_ < LayoutPriority::required) text += QStringLiteral(" @%1").arg(priority_);
    if (!identifier_.isEmpty()) text += QStringLiteral(" [%1]").arg(identifier_);
    return text;
}

bool LayoutConstraint::isSimilar(const LayoutConstraint& other) const {
    return first_ == other.first_ && firstAttribute_ == other.firstAttribute_ && relation_ == other.relation_ &&
           second_ == other.second_ && secondAttribute_ == other.secondAttribute_ &&
           multiplier_ == other.multiplier_ && priority_ == other.priority_;
}

}  // namespace ui
