#pragma once

#include <QUuid>
#include <cstdint>
#include <functional>

#include "shell/key_combo.h"

// A system-wide keyboard shortcut: while the hot key exists and is not paused,
// its combination is grabbed and pressing it runs keyDownHandler (releasing it
// runs keyUpHandler), on the main thread, whichever application is active.
// Creating a hot key registers it; destroying it releases the combination.
// A combination that another application holds leaves the hot key inactive
// until it is paused and resumed. Use from the main thread only.
//
// To change a stored hot key's combination, destroy the old hot key before
// creating the new one; the registry keeps the combination grabbed either
// way while any registered hot key holds it.
class HotKey {
public:
    using Handler = std::function<void()>;

    explicit HotKey(KeyCombo keyCombo, Handler keyDownHandler = {}, Handler keyUpHandler = {});
    // modifierFlags are event modifier flags (ui::ModifierFlag).
    HotKey(Key key, std::uint64_t modifierFlags, Handler keyDownHandler = {}, Handler keyUpHandler = {});
    HotKey(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers, Handler keyDownHandler = {},
           Handler keyUpHandler = {});
    ~HotKey();

    HotKey(const HotKey&) = delete;
    HotKey& operator=(const HotKey&) = delete;

    const QUuid& identifier() const { return identifier_; }
    const KeyCombo& keyCombo() const { return keyCombo_; }

    // Read at each press, so they may be set after creation.
    const Handler& keyDownHandler() const { return keyDownHandler_; }
    void setKeyDownHandler(Handler handler) { keyDownHandler_ = std::move(handler); }
    const Handler& keyUpHandler() const { return keyUpHandler_; }
    void setKeyUpHandler(Handler handler) { keyUpHandler_ = std::move(handler); }

    bool isPaused() const { return isPaused_; }
    // true releases the combination, false registers it again (under a new
    // id); the step runs on every call, also when the value does not change.
    void setPaused(bool paused);

    // Whether the combination is grabbed for this hot key now.
    bool isActive() const;

private:
    QUuid identifier_;
    KeyCombo keyCombo_;
    Handler keyDownHandler_;
    Handler keyUpHandler_;
    bool isPaused_ = false;
};
