#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <X11/keysym.h>

#include "platform/hotkey/hot_key_backend.h"
#include "platform/hotkey/xcb_hot_key_backend.h"

namespace {

using platform::XcbHotKeyBackend;

TEST(XcbHotKeyBackendTest, KeysymsOfVirtualKeyCodes) {
    const struct {
        std::uint32_t code;
        std::uint32_t keysym;
    } cases[] = {
        {0x00, XK_a}, {0x26, XK_j}, {0x11, XK_t}, {0x35, XK_Escape}, {0x24, XK_Return},
        {0x33, XK_BackSpace}, {0x75, XK_Delete}, {0x7A, XK_F1}, {0x5A, XK_F20}, {0x52, XK_KP_0},
        {0x1D, XK_0}, {0x1E, XK_bracketright}, {0x0A, 0}, {0x3F, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XcbHotKeyBackend::keysymForKeyCode(c.code), c.keysym) << c.code;
}

// Without an X11 display (a Wayland-only session, a server) hot keys are
// unavailable: grabs fail quietly and nothing crashes.
TEST(XcbHotKeyBackendTest, WithoutDisplayGrabsFail) {
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    {
        XcbHotKeyBackend backend;
        EXPECT_FALSE(backend.isAvailable());
        EXPECT_FALSE(backend.grab(0x26, platform::HotKeyModifier::command));
        backend.ungrab(0x26, platform::HotKeyModifier::command);
    }
    if (!display.isNull())
        qputenv("DISPLAY", display);
}

}  // namespace
