#include "platform/appkit/panel.h"

namespace ui {

Panel::Panel(const Rect& contentRect, unsigned styleMask) : Window(contentRect, styleMask) {
    setReleasedWhenClosed(false);
    applyWindowFlags();
}

void Panel::setFloatingPanel(bool floating) {
    floating_ = floating;
    setLevel(floating ? WindowLevel::floating : WindowLevel::normal);
}

unsigned Panel::extraWindowFlags() const {
    // Utility panels are tool windows: no task-bar entry of their own.
    return (styleMask() & (StyleMask::utilityWindow | StyleMask::nonactivatingPanel)) ? unsigned(Qt::Tool) : 0;
}

}  // namespace ui
