#pragma once

#include "platform/appkit/window.h"

namespace ui {

// A secondary window: a tool window that can float above the others and need
// not take the keyboard.
class Panel : public Window {
    Q_OBJECT
public:
    Panel(const Rect& contentRect, unsigned styleMask);

    bool isFloatingPanel() const { return floating_; }
    // A floating panel sits at the floating level.
    void setFloatingPanel(bool floating);
    bool becomesKeyOnlyIfNeeded() const { return keyOnlyIfNeeded_; }
    void setBecomesKeyOnlyIfNeeded(bool value) { keyOnlyIfNeeded_ = value; }
    bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
    void setHidesOnDeactivate(bool value) { hidesOnDeactivate_ = value; }
    bool worksWhenModal() const { return worksWhenModal_; }
    void setWorksWhenModal(bool value) { worksWhenModal_ = value; }

    // The full-screen form of an overlay that covers one display: frameless,
    // above every other window (override-redirect on X11, so no window
    // manager moves, decorates or stacks it), shown without taking the
    // keyboard from the active application. Its frame is set by the owner,
    // normally exactly its display's frame.
    bool coversScreen() const { return coversScreen_; }
    void setCoversScreen(bool covers);

protected:
    unsigned extraWindowFlags() const override;

private:
    bool floating_ = false;
    bool keyOnlyIfNeeded_ = false;
    bool hidesOnDeactivate_ = false;
    bool worksWhenModal_ = false;
    bool coversScreen_ = false;
};

}  // namespace ui
