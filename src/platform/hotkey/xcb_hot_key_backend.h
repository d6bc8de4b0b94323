#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <utility>

#include "platform/hotkey/hot_key_backend.h"

struct xcb_connection_t;
struct _XCBKeySymbols;
class QSocketNotifier;

namespace platform {

// Key grabs on the X11 root window through XCB, on a connection of its own so
// that it works whatever Qt platform the application uses. Each combination is
// grabbed four times, with and without Caps Lock and Num Lock, so that the
// lock keys do not hide a press. Events are read when the connection's socket
// becomes readable, that is on the main thread's event loop.
class XcbHotKeyBackend : public HotKeyBackend {
public:
    // Connects to the display named by DISPLAY; without one the backend is
    // unavailable and says so once in a diagnostic line.
    XcbHotKeyBackend();
    ~XcbHotKeyBackend() override;

    bool isAvailable() const override { return connection_ != nullptr; }
    bool grab(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void ungrab(std::uint32_t keyCode, std::uint32_t modifiers) override;

    // X keysym of a platform virtual key code; 0 when the key has none.
    static std::uint32_t keysymForKeyCode(std::uint32_t keyCode);

private:
    struct Grab {
        std::uint8_t xKeyCode = 0;
        std::uint16_t xModifiers = 0;
    };

    void readModifierMasks();
    std::uint16_t xModifiersFor(std::uint32_t modifiers) const;
    void ungrabVariants(const Grab& grab, std::uint16_t lockVariantsDone);
    void processEvents();
    void scheduleProcessing();

    xcb_connection_t* connection_ = nullptr;
    _XCBKeySymbols* symbols_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint16_t altMask_ = 0;
    std::uint16_t superMask_ = 0;
    std::uint16_t numLockMask_ = 0;
    std::map<std::pair<std::uint32_t, std::uint32_t>, Grab> grabs_;
    // X key codes pressed as a grabbed combination, waiting for their release.
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> pressed_;
    std::unique_ptr<QObject> context_;
    QSocketNotifier* notifier_ = nullptr;
    bool connectionLost_ = false;
};

}  // namespace platform
