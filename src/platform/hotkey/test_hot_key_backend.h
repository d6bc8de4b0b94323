#pragma once

#include <set>
#include <utility>

#include "platform/hotkey/hot_key_backend.h"

namespace platform {

// Test backend: grabs are kept in a set; a test presses combinations with
// press() and can mark combinations as held by another application.
class TestHotKeyBackend : public HotKeyBackend {
public:
    using Combination = std::pair<std::uint32_t, std::uint32_t>;  // key code, modifiers

    bool isAvailable() const override { return true; }
    bool grab(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void ungrab(std::uint32_t keyCode, std::uint32_t modifiers) override;

    // Delivers a press (and, when release is set, the release) if the combination is grabbed.
    void press(std::uint32_t keyCode, std::uint32_t modifiers, bool release = true) const;
    void setTakenElsewhere(std::uint32_t keyCode, std::uint32_t modifiers, bool taken);

    bool isGrabbed(std::uint32_t keyCode, std::uint32_t modifiers) const;
    const std::set<Combination>& grabs() const { return grabs_; }
    int grabCalls() const { return grabCalls_; }

private:
    std::set<Combination> grabs_;
    std::set<Combination> takenElsewhere_;
    int grabCalls_ = 0;
};

}  // namespace platform
