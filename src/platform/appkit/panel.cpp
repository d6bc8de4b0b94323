#include "platform/appkit/panel.h"

#include <QWidget>

namespace ui {

Panel::Panel(const Rect& contentRect, unsigned styleMask) : Window(contentRect, styleMask) {
    setReleasedWhenClosed(false);
    applyWindowFlags();
}

void Panel::setFloatingPanel(bool floating) {
    floating_ = floating;
    setLevel(floating ? WindowLevel::floating : WindowLevel::normal);
}

void Panel::setCoversScreen(bool covers) {
    coversScreen_ = covers;
    widget()->setAttribute(Qt::WA_ShowWithoutActivating, covers);
    applyWindowFlags();
}

unsigned Panel::extraWindowFlags() const {
    if (coversScreen_)
        return unsigned(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                        Qt::WindowDoesNotAcceptFocus);
    // Utility panels are tool windows: no task-bar entry of their own.
    return (styleMask() & (StyleMask::utilityWindow | StyleMask::nonactivatingPanel)) ? unsigned(Qt::Tool) : 0;
}

}  // namespace ui
