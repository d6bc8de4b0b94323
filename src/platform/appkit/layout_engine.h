#pragma once

#include <vector>

#include "platform/appkit/geometry.h"
#include "platform/appkit/layout_constraint.h"

namespace ui {

class View;

// Implemented by views whose natural height follows the width they are
// given, such as wrapping labels: the engine asks again once it knows the width.
class LayoutHeightForWidth {
public:
    virtual ~LayoutHeightForWidth() = default;
    virtual Size intrinsicContentSizeForWidth(double width) const = 0;
};

// Runs the constraints of a view tree: one incremental solver per root view
// (a window's content, or a detached tree), fed with the active constraints
// whose views live in that tree, with the frames of views that keep their
// frames (translatesAutoresizingMaskIntoConstraints) and with the intrinsic
// content sizes of the others. It plugs into the view layer's layout pass,
// solves, and writes the frames of constrained views in their superviews'
// coordinates.
//
// A required constraint that cannot hold is reported in one diagnostic line
// and left out; the rest of the layout goes on.
class LayoutEngine {
public:
    // Plugs the engine into the layout pass. Idempotent; activating a
    // constraint does it.
    static void install();

    // The layout pass for a root view; normally called by the view layer.
    static void layoutPass(View* root);

    // The smallest size the view's constraints allow, its own subtree only.
    // With a width >= 0 the width is fixed and the height follows.
    static Size fittingSize(View* view, double width = -1);

    // Active constraints that mention the view.
    static std::vector<LayoutConstraintPtr> constraintsAffecting(const View* view);

    // Lines reported for constraints left out, since start (for tests).
    static int diagnosticCount();

private:
    friend class LayoutConstraint;
    static void activated(LayoutConstraint* constraint);
    static void deactivated(LayoutConstraint* constraint);
    static void constantChanged(LayoutConstraint* constraint);
    static void priorityChanged(LayoutConstraint* constraint);
};

}  // namespace ui
