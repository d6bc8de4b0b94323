/*
 * Lays out panes in a row or a column with dividers between them, and lets the mouse move the
 * dividers. panes_ and sizes_ run in parallel, and sizes_, not the panes' frames, decides the
 * layout. A new length, style or direction goes through adjustSubviews, which rescales sizes_ to
 * fit, while a moved divider goes through setPositionOfDivider, which trades length between its
 * two neighbours. Both end in applyPositions, which sets the frames and tells the delegate.
 */
#include "platform/appkit/split_view.h"

#include <algorithm>
#include <numeric>

#include "platform/appkit/event.h"
#include "platform/appkit/graphics_context.h"

namespace ui {

SplitView::SplitView(const Rect& frame) : View(frame) {}

// sizes_ still holds lengths along the old axis here. adjustSubviews takes them as weights, so the
// panes keep their proportions when the split turns.
void SplitView::setVertical(bool vertical) {
    vertical_ = vertical;
    adjustSubviews();
}

void SplitView::setDividerStyle(SplitViewDividerStyle style) {
    style_ = style;
    adjustSubviews();
}

double SplitView::dividerThickness() const {
    switch (style_) {
    case SplitViewDividerStyle::thin: return 1;
    case SplitViewDividerStyle::paneSplitter: return 10;
    case SplitViewDividerStyle::thick: break;
    }
    return 9;
}

void SplitView::setDividerColor(std::optional<Color> color) {
    dividerColor_ = color;
    setNeedsDisplay(true);
}

double SplitView::length() const { return vertical_ ? frame().size.width : frame().size.height; }

void SplitView::addArrangedSubview(View* view) {
    if (!view) return;
    addSubview(view);
    panes_.emplace_back(view);
    const Size s = view->frame().size;
    // The view's present length is its weight against the other panes. In a split 309 long with
    // 9-point dividers, a pane of 309 joined by one of 103 gives 300 to share, so they become 225
    // and 75.
    sizes_.push_back(vertical_ ? s.width : s.height);
    adjustSubviews();
}

std::vector<View*> SplitView::arrangedSubviews() const {
    std::vector<View*> views;
    for (const auto& p : panes_)
        if (p) views.push_back(p);
    return views;
}

void SplitView::adjustSubviews() {
    // Forget panes that went away.
    for (size_t i = panes_.size(); i-- > 0;) {
        // Going from the back keeps the indexes still to be visited valid after an erase; both
        // vectors lose the same index to stay in step.
        if (!panes_[i]) {
            panes_.erase(panes_.begin() + long(i));
            sizes_.erase(sizes_.begin() + long(i));
        }
    }
    if (panes_.empty()) return;
    const double available = std::max(0.0, length() - dividerThickness() * double(panes_.size() - 1));
    const double total = std::accumulate(sizes_.begin(), sizes_.end(), 0.0);
    // Lengths that add up to nothing carry no proportions, so the panes then get equal shares.
    for (double& s : sizes_) s = total > 0 ? s * available / total : available / double(sizes_.size());
    applyPositions();
}

void SplitView::applyPositions() {
    double at = 0;
    for (size_t i = 0; i < panes_.size(); ++i) {
        const double size = std::max(0.0, sizes_[i]);
        const Rect f = vertical_ ? Rect(at, 0, size, frame().size.height) : Rect(0, at, frame().size.width, size);
        if (panes_[i] && !(panes_[i]->frame() == f)) panes_[i]->setFrame(f);
        at += size + dividerThickness();
    }
    setNeedsDisplay(true);
    // The delegate hears of each pass, even one in which no frame changed.
    if (delegate_) delegate_->splitViewDidResizeSubviews(this);
}

double SplitView::positionOfDivider(int divider) const {
    if (divider < 0 || divider + 1 >= int(panes_.size())) return 0;
    double at = 0;
    for (int i = 0; i <= divider; ++i) at += sizes_[i] + (i < divider ? dividerThickness() : 0);
    return at;
}

void SplitView::setPositionOfDivider(double position, int divider) {
    if (divider < 0 || divider + 1 >= int(panes_.size())) return;
    // The divider stays between its neighbours...
    const double before = divider == 0 ? 0 : positionOfDivider(divider - 1) + dividerThickness();
    // The far end of the pane after the divider. It stays put, so only the two neighbours change
    // and the sum of sizes_ is kept.
    const double after = positionOfDivider(divider) + dividerThickness() + sizes_[divider + 1];
    double lo = before, hi = after - dividerThickness();
    // ...and within the delegate's limits.
    if (delegate_) {
        // Taking the larger minimum here, and the smaller maximum below, means the delegate can
        // narrow the range but not widen it.
        lo = std::max(lo, delegate_->splitViewConstrainMinCoordinate(this, lo, divider));
        hi = std::min(hi, delegate_->splitViewConstrainMaxCoordinate(this, hi, divider));
    }
    // std::clamp needs its upper bound not to be below the lower one, which the delegate's limits
    // could cause; the minimum wins then.
    const double p = std::clamp(position, lo, std::max(lo, hi));
    // With panes of 100 and 200 and a 9-point divider, before is 0 and after is 309, so a position
    // of 150 gives 150 and 150.
    sizes_[divider] = p - before;
    sizes_[divider + 1] = after - p - dividerThickness();
    applyPositions();
}

int SplitView::dividerAt(Point p) const {
    const double along = vertical_ ? p.x : p.y;
    for (int d = 0; d + 1 < int(panes_.size()); ++d) {
        const double start = positionOfDivider(d);
        // Thin dividers get a few points of grip either side.
        const double grip = std::max(0.0, (5 - dividerThickness()) / 2);
        // A thin divider at 100 has a grip of 2 and is hit from 98 to 103; from 5 points of
        // thickness on, the grip is 0.
        if (along >= start - grip && along <= start + dividerThickness() + grip) return d;
    }
    return -1;
}

void SplitView::draw(GraphicsContext& context, const Rect& dirtyRect) {
    const Color color = dividerColor_.value_or(Color::grey(0.85));
    for (int d = 0; d + 1 < int(panes_.size()); ++d) {
        const double at = positionOfDivider(d);
        const Rect r = vertical_ ? Rect(at, 0, dividerThickness(), frame().size.height)
                                 : Rect(0, at, frame().size.width, dividerThickness());
        context.fillRect(r, color);
    }
}

void SplitView::mouseDown(Event& event) {
    const Point p = convertPointFromView(event.locationInWindow(), nullptr);
    dragging_ = dividerAt(p);
    if (dragging_ < 0) {
        event.passToNextResponder();
        return;
    }
    // Remembers where on the divider it was grabbed, so that it doesn't jump to the pointer.
    // Pressed at 103 with the divider at 100, the offset is 3, and a drag to 153 asks for 150.
    dragOffset_ = (vertical_ ? p.x : p.y) - positionOfDivider(dragging_);
}

void SplitView::mouseDragged(Event& event) {
    if (dragging_ < 0) return;
    const Point p = convertPointFromView(event.locationInWindow(), nullptr);
    setPositionOfDivider((vertical_ ? p.x : p.y) - dragOffset_, dragging_);
}

void SplitView::mouseUp(Event& event) { dragging_ = -1; }

void SplitView::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    adjustSubviews();
}

}  // namespace ui
