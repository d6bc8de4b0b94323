/*
 * Draws a rounded track with a round knob and flips its state on a click. A press is remembered in
 * mouseDown and becomes a click in mouseUp, which goes through performClick.
 */
#include "platform/appkit/switch_control.h"

#include <QPainter>
#include <QPainterPath>

#include "platform/appkit/event.h"
#include "platform/appkit/graphics_context.h"

namespace ui {

Switch::Switch(const Rect& frame) : View(frame) {}

void Switch::setOn(bool on) {
    on_ = on;
    setNeedsDisplay(true);
}

void Switch::setEnabled(bool enabled) {
    enabled_ = enabled;
    setNeedsDisplay(true);
}

void Switch::performClick() {
    if (!enabled_) return;
    // The state changes before the action runs, so the action reads the new value. setOn by itself
    // doesn't run the action.
    setOn(!on_);
    if (action) action(this);
}

void Switch::draw(GraphicsContext& context, const Rect& dirtyRect) {
    QPainter* painter = context.painter();
    const double w = frame().size.width, h = frame().size.height;
    // The largest track of 1.75 to 1 that fits, centred: a 70 by 20 frame gives a 35 by 20 track
    // starting at x 17.5.
    const double height = std::min(h, w / 1.75);
    const QRectF track((w - height * 1.75) / 2, (h - height) / 2, height * 1.75, height);
    painter->save();
    painter->setOpacity(painter->opacity() * (enabled_ ? 1.0 : 0.5));
    QPainterPath path;
    path.addRoundedRect(track, height / 2, height / 2);
    painter->fillPath(path, on_ ? QColor(0x34, 0xc7, 0x59) : QColor(0xd9, 0xd9, 0xd9));
    const double knob = height - 4;
    const double x = on_ ? track.right() - 2 - knob : track.left() + 2;
    painter->setBrush(Qt::white);
    painter->setPen(QColor(0, 0, 0, 40));
    painter->drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    painter->restore();
}

void Switch::mouseDown(Event& event) { pressed_ = enabled_; }

void Switch::mouseUp(Event& event) {
    if (!pressed_) return;
    // Cleared wherever the button is released; a release outside the switch cancels the click.
    pressed_ = false;
    if (bounds().contains(convertPointFromView(event.locationInWindow(), nullptr))) performClick();
}

}  // namespace ui
