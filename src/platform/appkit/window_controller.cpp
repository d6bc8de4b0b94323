/*
 * Holds one window through a QPointer, which turns null if the window is destroyed elsewhere; the
 * forwarding calls then do nothing or return null.
 */
#include "platform/appkit/window_controller.h"

namespace ui {

WindowController::WindowController(Window* window) { setWindow(window); }

WindowController::~WindowController() {
    if (window_) delete window_.data();
}

void WindowController::setWindow(Window* window) {
    // Setting the held window again would otherwise schedule its own deletion.
    if (window_ == window) return;
    // Deferred: the old window is destroyed once control returns to the event loop.
    if (window_) window_->deleteLater();
    window_ = window;
    // Closing must not delete a window its controller still holds.
    if (window_) window_->setReleasedWhenClosed(false);
}

ViewController* WindowController::contentViewController() const {
    return window_ ? window_->contentViewController() : nullptr;
}

void WindowController::setContentViewController(ViewController* controller) {
    if (window_) window_->setContentViewController(controller);
}

void WindowController::showWindow() {
    if (window_) window_->makeKeyAndOrderFront();
}

void WindowController::close() {
    if (window_) window_->close();
}

}  // namespace ui
