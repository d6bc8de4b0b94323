#pragma once

#include <optional>
#include <vector>

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/geometry.h"

namespace ui {
class View;
}

// The constraint DSL over an array of views: one closure for every view, or a
// whole array laid out in one call as a line, a wrapping flow or a grid. The
// layout operations need at least two views with a common superview (S);
// otherwise they add nothing.
class ConstraintArrayDSL {
public:
    enum class Axis { horizontal, vertical };

    explicit ConstraintArrayDSL(std::vector<ui::View*> array) : array_(std::move(array)) {}

    const std::vector<ui::View*>& array() const { return array_; }

    // The DSL's operation of the same name on every view, in array order.
    std::vector<ui::LayoutConstraintPtr> prepareConstraints(const ui::ConstraintClosure& closure) const;
    void makeConstraints(const ui::ConstraintClosure& closure) const;
    void remakeConstraints(const ui::ConstraintClosure& closure) const;
    void updateConstraints(const ui::ConstraintClosure& closure) const;
    void removeConstraints() const;

    // A row (any axis but vertical) or a column, fixedItemSpacing apart, each
    // view fixedItemLength long when given. The first view starts below
    // topConstrainView when given, else at S's top, moved by the insets.
    void distributeViewsAlong(Axis axisType, double fixedItemSpacing, const ui::EdgeInsets& edgeInset = {},
                              std::optional<double> fixedItemLength = std::nullopt,
                              ui::View* topConstrainView = nullptr) const;
    // Views of the given widths (at most the available width), left to right,
    // wrapped into lines of itemHeight when the next one does not fit within
    // maxWidth less the side insets. Needs one width per view.
    void distributeDetermineWidthViews(double verticalSpacing, double horizontalSpacing, double maxWidth,
                                       const std::vector<double>& determineWidths, double itemHeight,
                                       const ui::EdgeInsets& edgeInset = {},
                                       ui::View* topConstrainView = nullptr) const;
    // A grid of warpCount columns whose cells all take the first cell's size:
    // the width from the first and last columns pinned to S, the height from
    // itemHeight when given, else from the first and last rows pinned to S.
    void distributeSudokuViews(double verticalSpacing, double horizontalSpacing, int warpCount,
                               const ui::EdgeInsets& edgeInset = {}, std::optional<double> itemHeight = std::nullopt,
                               ui::View* topConstrainView = nullptr) const;

    // The closest view that is or contains every view of the array; none for
    // an empty array or views in separate trees.
    ui::View* commonSuperview() const;

private:
    std::vector<ui::View*> array_;
};

// The array DSL of some views: snp({a, b, c}).distributeViewsAlong(...).
inline ConstraintArrayDSL snp(std::vector<ui::View*> views) { return ConstraintArrayDSL(std::move(views)); }
