#include "shell/constraint_array_dsl.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/view.h"

using ui::ConstraintItem;
using ui::ConstraintMaker;
using ui::View;

namespace {

constexpr double kSidePriority = 750;

// The top the first row hangs from: the top view's bottom, or S's top.
ConstraintItem topAnchor(View* superview, View* topView) {
    return topView ? ui::snp(topView).bottom() : ui::snp(superview).top();
}

}  // namespace

std::vector<ui::LayoutConstraintPtr> ConstraintArrayDSL::prepareConstraints(const ui::ConstraintClosure& closure) const {
    std::vector<ui::LayoutConstraintPtr> all;
    for (View* view : array_) {
        auto made = ui::snp(view).prepareConstraints(closure);
        all.insert(all.end(), made.begin(), made.end());
    }
    return all;
}

void ConstraintArrayDSL::makeConstraints(const ui::ConstraintClosure& closure) const {
    for (View* view : array_)
        ui::snp(view).makeConstraints(closure);
}

void ConstraintArrayDSL::remakeConstraints(const ui::ConstraintClosure& closure) const {
    for (View* view : array_)
        ui::snp(view).remakeConstraints(closure);
}

void ConstraintArrayDSL::updateConstraints(const ui::ConstraintClosure& closure) const {
    for (View* view : array_)
        ui::snp(view).updateConstraints(closure);
}

void ConstraintArrayDSL::removeConstraints() const {
    for (View* view : array_)
        ui::snp(view).removeConstraints();
}

View* ConstraintArrayDSL::commonSuperview() const {
    if (array_.empty())
        return nullptr;
    View* candidate = array_.front();
    for (std::size_t i = 1; i < array_.size() && candidate; ++i) {
        View* other = array_[i];
        View* found = nullptr;
        for (View* up = candidate; up; up = up->superview()) {
            if (other == up || other->isDescendantOf(up)) {
                found = up;
                break;
            }
        }
        candidate = found;
    }
    return candidate;
}

void ConstraintArrayDSL::distributeViewsAlong(Axis axisType, double fixedItemSpacing, const ui::EdgeInsets& edgeInset,
                                              std::optional<double> fixedItemLength, View* topConstrainView) const {
    if (array_.size() < 2)
        return;
    View* superview = commonSuperview();
    if (!superview)
        return;
    const ui::EdgeInsets& in = edgeInset;
    View* previous = nullptr;
    for (View* view : array_) {
        ui::snp(view).makeConstraints([&](ConstraintMaker& make) {
            if (axisType == Axis::vertical) {
                if (fixedItemLength)
                    make.height().equalTo(*fixedItemLength);
                if (!previous) {
                    make.top().equalTo(topAnchor(superview, topConstrainView)).offset(in.top);
                    make.centerX().equalTo(ui::snp(superview).centerX());
                    make.left().equalTo(ui::snp(superview).left()).offset(in.left).priority(kSidePriority);
                    make.right().equalTo(ui::snp(superview).right()).offset(-in.right).priority(kSidePriority);
                } else {
                    make.top().equalTo(ui::snp(previous).bottom()).offset(fixedItemSpacing);
                    make.centerX().equalTo(ui::snp(superview).centerX());
                    make.left().equalTo(ui::snp(previous).left()).priority(kSidePriority);
                    make.right().equalTo(ui::snp(previous).right()).priority(kSidePriority);
                }
            } else {
                if (fixedItemLength)
                    make.width().equalTo(*fixedItemLength);
                if (!previous) {
                    make.top().equalTo(topAnchor(superview, topConstrainView)).offset(in.top);
                    make.left().equalTo(ui::snp(superview).left()).offset(in.left);
                } else {
                    make.top().equalTo(ui::snp(previous).top());
                    make.left().equalTo(ui::snp(previous).right()).offset(fixedItemSpacing);
                }
                make.right().lessThanOrEqualTo(ui::snp(superview).right()).offset(-in.right);
            }
            make.bottom().lessThanOrEqualTo(ui::snp(superview).bottom()).offset(-in.bottom);
        });
        previous = view;
    }
}

void ConstraintArrayDSL::distributeDetermineWidthViews(double verticalSpacing, double horizontalSpacing,
                                                       double maxWidth, const std::vector<double>& determineWidths,
                                                       double itemHeight, const ui::EdgeInsets& edgeInset,
                                                       View* topConstrainView) const {
    if (array_.size() < 2 || determineWidths.size() != array_.size())
        return;
    View* superview = commonSuperview();
    if (!superview)
        return;
    const ui::EdgeInsets& in = edgeInset;
    const double available = maxWidth - in.left - in.right;
    double lineWidth = 0;  // what the current line holds, with the spacing after each view
    View* previous = nullptr;
    for (std::size_t i = 0; i < array_.size(); ++i) {
        View* view = array_[i];
        const double width = std::min(available, determineWidths[i]);
        ui::snp(view).makeConstraints([&](ConstraintMaker& make) {
            make.width().equalTo(width);
            make.height().equalTo(itemHeight);
            make.bottom().lessThanOrEqualTo(ui::snp(superview).bottom()).offset(-in.bottom);
            if (!previous) {
                make.top().equalTo(topAnchor(superview, topConstrainView)).offset(in.top);
                make.left().equalTo(ui::snp(superview).left()).offset(in.left);
                lineWidth = width + horizontalSpacing;
                return;
            }
            make.right().lessThanOrEqualTo(ui::snp(superview).right()).offset(-in.right);
            if (lineWidth + width <= available) {
                make.top().equalTo(ui::snp(previous).top());
                make.left().equalTo(ui::snp(previous).right()).offset(horizontalSpacing);
                lineWidth += width + horizontalSpacing;
            } else {
                make.top().equalTo(ui::snp(previous).bottom()).offset(verticalSpacing);
                make.left().equalTo(ui::snp(superview).left()).offset(in.left);
                lineWidth = width + horizontalSpacing;
            }
        });
        previous = view;
    }
}

void ConstraintArrayDSL::distributeSudokuViews(double verticalSpacing, double horizontalSpacing, int warpCount,
                                               const ui::EdgeInsets& edgeInset, std::optional<double> itemHeight,
                                               View* topConstrainView) const {
    if (array_.size() < 2 || warpCount < 1)
        return;
    View* superview = commonSuperview();
    if (!superview)
        return;
    const ui::EdgeInsets& in = edgeInset;
    const int count = static_cast<int>(array_.size());
    const int columns = warpCount;
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        View* view = array_[i];
        const int row = i / columns;
        const int column = i % columns;
        ui::snp(view).makeConstraints([&](ConstraintMaker& make) {
            if (i > 0) {
                make.width().equalTo(ui::snp(array_[i - 1]).width());
                make.height().equalTo(ui::snp(array_[i - 1]).height());
            }
            if (row == 0) {
                make.top().equalTo(topAnchor(superview, topConstrainView)).offset(in.top);
                if (itemHeight)
                    make.height().equalTo(*itemHeight);
            } else {
                make.top().equalTo(ui::snp(array_[i - columns]).bottom()).offset(verticalSpacing);
            }
            if (row == rows - 1) {
                if (itemHeight)
                    make.bottom().lessThanOrEqualTo(ui::snp(superview).bottom()).offset(-in.bottom);
                else
                    make.bottom().equalTo(ui::snp(superview).bottom()).offset(-in.bottom);
            }
            if (column == 0)
                make.left().equalTo(ui::snp(superview).left()).offset(in.left);
            else
                make.left().equalTo(ui::snp(array_[i - 1]).right()).offset(horizontalSpacing);
            if (column == columns - 1)
                make.right().equalTo(ui::snp(superview).right()).offset(-in.right);
        });
    }
}
