#include "platform/hotkey/test_hot_key_backend.h"

namespace platform {

bool TestHotKeyBackend::grab(std::uint32_t keyCode, std::uint32_t modifiers) {
    ++grabCalls_;
    const Combination combination{keyCode, modifiers & HotKeyModifier::all};
    if (takenElsewhere_.count(combination))
        return false;
    grabs_.insert(combination);
    return true;
}

void TestHotKeyBackend::ungrab(std::uint32_t keyCode, std::uint32_t modifiers) {
    grabs_.erase({keyCode, modifiers & HotKeyModifier::all});
}

void TestHotKeyBackend::press(std::uint32_t keyCode, std::uint32_t modifiers, bool release) const {
    if (!isGrabbed(keyCode, modifiers))
        return;
    deliver(keyCode, modifiers & HotKeyModifier::all, true);
    if (release)
        deliver(keyCode, modifiers & HotKeyModifier::all, false);
}

void TestHotKeyBackend::setTakenElsewhere(std::uint32_t keyCode, std::uint32_t modifiers, bool taken) {
    const Combination combination{keyCode, modifiers & HotKeyModifier::all};
    if (taken)
        takenElsewhere_.insert(combination);
    else
        takenElsewhere_.erase(combination);
}

bool TestHotKeyBackend::isGrabbed(std::uint32_t keyCode, std::uint32_t modifiers) const {
    return grabs_.count({keyCode, modifiers & HotKeyModifier::all}) > 0;
}

}  // namespace platform
