#include "ai/overlay_view.h"

ui::View* OverlayView::hitTest(ui::Point pointInSuperview) {
    if (ui::View* hit = ui::View::hitTest(pointInSuperview)) return hit;
    return this;
}

void OverlayView::mouseDown(ui::Event&) {}
