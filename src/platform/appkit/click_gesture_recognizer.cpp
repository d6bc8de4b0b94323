/*
 * Turns button presses and releases into one action per completed click. handleEvent drops events
 * of buttons outside the mask, remembers a press and judges the release against the view's bounds.
 * Completed presses add up in clicks_ until enough have come, and then the action runs.
 */
#include "platform/appkit/click_gesture_recognizer.h"

#include "platform/appkit/view.h"

namespace ui {

bool ClickGestureRecognizer::wants(const Event& event) const {
    switch (event.type()) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
        return buttonMask_ & 0x1;
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
        return buttonMask_ & 0x2;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
        return buttonMask_ & 0x4;
    default:
        return false;
    }
}

bool ClickGestureRecognizer::handleEvent(const Event& event) {
    if (!isEnabled() || !wants(event)) return false;
    const bool down = event.type() == EventType::leftMouseDown || event.type() == EventType::rightMouseDown ||
                      event.type() == EventType::otherMouseDown;
    setLastLocation(event.locationInWindow());
    if (down) {
        pressed_ = true;
        // A first press starts the count over, so two slow single clicks never pass for a double
        // click.
        if (event.clickCount() <= 1) clicks_ = 0;
        return delaysPrimaryMouseButtonEvents();
    }
    if (!pressed_) return false;
    pressed_ = false;
    View* host = view();
    const bool inside = host && host->bounds().contains(host->convertPointFromWindow(event.locationInWindow()));
    if (!inside) {
        clicks_ = 0;
        setState(State::failed);
        reset();
        return delaysPrimaryMouseButtonEvents();
    }
    if (++clicks_ >= clicksRequired_) {
        clicks_ = 0;
        setState(State::ended);
        performAction();
        reset();
    }
    return delaysPrimaryMouseButtonEvents();
}

// Leaves clicks_ as it is: handleEvent zeroes it itself wherever the sequence ends.
void ClickGestureRecognizer::reset() {
    GestureRecognizer::reset();
    pressed_ = false;
}

}  // namespace ui
