/*
 * Holds what concrete recognisers share: the action with its optional target, the state and the
 * last location in window coordinates.
 */
#include "platform/appkit/gesture_recognizer.h"

#include "platform/appkit/view.h"

namespace ui {

GestureRecognizer::GestureRecognizer(Action action) : action_(std::move(action)) {}

GestureRecognizer::GestureRecognizer(QObject* target, Action action)
    : action_(std::move(action)), target_(target), hasTarget_(target != nullptr) {}

// The view is found through the QObject parent; null when that is no View.
View* GestureRecognizer::view() const { return qobject_cast<View*>(parent()); }

void GestureRecognizer::setAction(QObject* target, Action action) {
    target_ = target;
    hasTarget_ = target != nullptr;
    action_ = std::move(action);
}

Point GestureRecognizer::locationInView(const View* view) const {
    if (!view) return location_;
    return view->convertPointFromWindow(location_);
}

void GestureRecognizer::reset() { state_ = State::possible; }

void GestureRecognizer::performAction() {
    // A target that has died silences the action; without a target it runs regardless.
    if (hasTarget_ && !target_) return;
    if (action_) action_(this);
}

}  // namespace ui
