#pragma once

#include <functional>

#include "platform/appkit/view.h"

namespace ui {

// An on/off switch that draws itself; a click flips it and runs the action.
class Switch : public View {
    Q_OBJECT
public:
    explicit Switch(const Rect& frame = {});

    bool isOn() const { return on_; }
    void setOn(bool on);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    std::function<void(Switch*)> action;
    void performClick();

    bool isFlipped() const override { return true; }
    Size intrinsicContentSize() const override { return {38, 22}; }
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;
    void mouseDown(Event& event) override;
    void mouseUp(Event& event) override;

private:
    bool on_ = false;
    bool enabled_ = true;
    bool pressed_ = false;
};

}  // namespace ui
