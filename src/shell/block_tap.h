#pragma once

#include <functional>

#include "platform/appkit/click_gesture_recognizer.h"

// A click recogniser that runs a stored closure. Made without arguments it
// runs didTap on each click; made with a target and an action it runs those
// instead, like any click recogniser.
class BlockTap : public ui::ClickGestureRecognizer {
    Q_OBJECT
public:
    using TapAction = std::function<void(ui::GestureRecognizer*)>;

    BlockTap();
    BlockTap(QObject* target, Action action);

    TapAction tapAction;

    // Prints a marker line, then runs tapAction (nothing when unset).
    void didTap(ui::GestureRecognizer* sender);
};

// A target object for an ordinary click recogniser: recogniser actions call
// didTap, which runs the stored closure.
class BlockTap1 {
public:
    BlockTap::TapAction tapAction;

    void didTap(ui::GestureRecognizer* sender);
};
