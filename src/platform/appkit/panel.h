#pragma once

#include "platform/appkit/window.h"

#include <QPointer>

namespace ui {

// A secondary window: a tool window that can float above the others and need
// not take the keyboard.
class Panel : public Window {
    Q_OBJECT
public:
    Panel(const Rect& contentRect, unsigned styleMask);
    ~Panel() override;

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

    // While held, every key press of the session goes to `receiver` (a view
    // of this panel), whichever window has the focus: an overlay that covers
    // the screens keeps typing from reaching the windows it hides. Another
    // program's brief grab (a hot key being pressed) is waited out. When the
    // latest holder lets go, the one held before it takes the keyboard back.
    void holdKeyboard(QWidget* receiver);
    void releaseKeyboard();
    bool holdsKeyboard() const;

protected:
    unsigned extraWindowFlags() const override;

private:
    bool floating_ = false;
    bool keyOnlyIfNeeded_ = false;
    bool hidesOnDeactivate_ = false;
    bool worksWhenModal_ = false;
    bool coversScreen_ = false;
    QPointer<QWidget> keyboardReceiver_;
};

}  // namespace ui
