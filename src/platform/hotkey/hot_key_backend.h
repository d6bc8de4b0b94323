#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// Modifier bits of a key grab, with the values of the platform's hot-key API.
// On X11 command is Super, option is Alt and control is Ctrl.
namespace HotKeyModifier {
constexpr std::uint32_t command = 0x100;
constexpr std::uint32_t shift = 0x200;
constexpr std::uint32_t option = 0x800;
constexpr std::uint32_t control = 0x1000;
constexpr std::uint32_t all = command | shift | option | control;
}  // namespace HotKeyModifier

// System-wide key grabs. A grab names a key by its platform virtual key code
// (the ANSI layout codes: A is 0, J is 38, Escape is 53) and a set of
// HotKeyModifier bits. Presses and releases of a grabbed combination reach the
// press handler on the main thread, whichever application is active.
// Everything here is used from the main thread only.
class HotKeyBackend {
public:
    using PressHandler = std::function<void(std::uint32_t keyCode, std::uint32_t modifiers, bool pressed)>;

    virtual ~HotKeyBackend() = default;

    // Whether grabs can work at all (false without an X11 display).
    virtual bool isAvailable() const = 0;
    // Takes the combination; false when it cannot be taken (another client
    // holds it, the key is unknown or no display is there). Grabbing a
    // combination this backend already holds succeeds and changes nothing.
    virtual bool grab(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    // Gives the combination back; nothing when it is not held.
    virtual void ungrab(std::uint32_t keyCode, std::uint32_t modifiers) = 0;

    void setPressHandler(PressHandler handler) { handler_ = std::move(handler); }

    // The process's backend: X11 key grabs, created on first use.
    static HotKeyBackend& shared();
    // Replaces the process's backend (tests, or another display system).
    static void setShared(std::unique_ptr<HotKeyBackend> backend);

protected:
    void deliver(std::uint32_t keyCode, std::uint32_t modifiers, bool pressed) const {
        if (handler_)
            handler_(keyCode, modifiers, pressed);
    }

private:
    PressHandler handler_;
};

}  // namespace platform
