#pragma once

#include "platform/appkit/gesture_recognizer.h"

namespace ui {

// Recognises a click: a press and a release of the button inside the view,
// repeated numberOfClicksRequired times. Its action runs when the release that
// completes the click comes.
class ClickGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    using GestureRecognizer::GestureRecognizer;

    int numberOfClicksRequired() const { return clicksRequired_; }
    void setNumberOfClicksRequired(int count) { clicksRequired_ = count < 1 ? 1 : count; }
    // Bit 0 the primary button, bit 1 the secondary one.
    unsigned buttonMask() const { return buttonMask_; }
    void setButtonMask(unsigned mask) { buttonMask_ = mask; }

    bool handleEvent(const Event& event) override;
    void reset() override;

private:
    bool wants(const Event& event) const;

    int clicksRequired_ = 1;
    unsigned buttonMask_ = 0x1;
    bool pressed_ = false;
    int clicks_ = 0;
};

}  // namespace ui
