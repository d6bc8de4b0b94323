#pragma once

#include <QPointer>

#include "platform/appkit/geometry.h"

namespace ui {

class View;

// Changes made through a view's animator run as animations of the current
// animation group (see AnimationContext), or at once outside any group.
class ViewAnimator {
public:
    explicit ViewAnimator(View* view) : view_(view) {}

    void setAlphaValue(double alpha);
    void setFrame(const Rect& frame);
    void setFrameOrigin(Point origin);

private:
    QPointer<View> view_;
};

}  // namespace ui
