/*
 * Gives a controller one view built on first use, an ordered list of child controllers, and paired
 * appearance callbacks. Asking for the view runs loadView once and then viewDidLoad. Appearance
 * goes through beginAppearance and endAppearance, which share transition_ and appeared_; a window
 * change runs both in one go.
 */
#include "platform/appkit/view_controller.h"

#include <QtGlobal>
#include <algorithm>

#include "platform/appkit/view.h"
#include "platform/appkit/window.h"

namespace ui {

ViewController::ViewController() = default;

// A view with a parent widget is left for that parent to delete; one without is deleted here.
ViewController::~ViewController() {
    if (view_) {
        view_->setViewController(nullptr);
        if (!view_->parentWidget()) delete view_.data();
    }
}

View* ViewController::view() {
    loadViewIfNeeded();
    return view_;
}

void ViewController::loadViewIfNeeded() {
    // loading_ stops recursion: a loadView that calls view() gets the current view_, possibly
    // null, instead of loading again.
    if (view_ || loading_) return;
    loading_ = true;
    loadView();
    // Covers an override of loadView that sets no view.
    if (!view_) setView(new View());
    loading_ = false;
    viewDidLoad();
}

void ViewController::setView(View* view) {
    if (view_ == view) return;
    // The old view is only unlinked, not deleted.
    if (view_) view_->setViewController(nullptr);
    view_ = view;
    if (view_) view_->setViewController(this);
}

bool ViewController::isViewLoaded() const { return !view_.isNull(); }

Window* ViewController::window() const { return view_ ? view_->window() : nullptr; }

void ViewController::loadView() { setView(new View()); }
void ViewController::viewDidLoad() {}
void ViewController::viewWillAppear() {}
void ViewController::viewDidAppear() {}
void ViewController::viewWillDisappear() {}
void ViewController::viewDidDisappear() {}
void ViewController::viewWillLayout() {}
void ViewController::viewDidLayout() {}

void ViewController::addChild(ViewController* child) { insertChild(child, int(children_.size())); }

void ViewController::insertChild(ViewController* child, int index) {
    if (!child || child == this) return;
    child->removeFromParent();
    child->parent_ = this;
    child->setParent(this);
    children_.erase(std::remove(children_.begin(), children_.end(), nullptr), children_.end());
    // Clamped after the removals above, since they can shorten the list: re-adding A to [A, B, C]
    // passes index 3, the list shrinks to [B, C], and A goes in at 2, the end.
    index = std::clamp(index, 0, int(children_.size()));
    children_.insert(children_.begin() + index, child);
}

void ViewController::removeFromParent() {
    if (!parent_) return;
    auto& list = parent_->children_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    parent_ = nullptr;
    // Leaves the child without a QObject parent, so the former parent no longer deletes it.
    setParent(nullptr);
}

std::vector<ViewController*> ViewController::children() const {
    std::vector<ViewController*> list;
    for (const auto& c : children_)
        if (c) list.push_back(c);
    return list;
}

void ViewController::beginAppearance(bool appearing) {
    // Ignores a repeat of the current state and any call while a transition is open.
    if (appearing == appeared_ || transition_ != 0) return;
    transition_ = appearing ? 1 : -1;
    if (appearing)
        viewWillAppear();
    else
        viewWillDisappear();
}

void ViewController::endAppearance() {
    if (transition_ == 0) return;
    const bool appearing = transition_ > 0;
    // State is settled before the callback, so the callback may begin another transition.
    transition_ = 0;
    appeared_ = appearing;
    if (appearing)
        viewDidAppear();
    else
        viewDidDisappear();
}

void ViewController::viewWindowDidChange(Window*, Window* newWindow) {
    const bool visible = newWindow && newWindow->isVisible();
    // A move between two visible windows triggers no callbacks.
    if (visible == appeared_) return;
    beginAppearance(visible);
    endAppearance();
}

void ViewController::viewDidLayoutInternal() {
    viewWillLayout();
    viewDidLayout();
}

void initCoderNotImplemented() { qFatal("init(coder:) has not been implemented"); }

}  // namespace ui
