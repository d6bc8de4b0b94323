#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <functional>
#include <memory>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <X11/keysym.h>

#include "platform/appkit/event.h"
#include "platform/hotkey/hot_key_backend.h"
#include "platform/hotkey/xcb_hot_key_backend.h"
#include "shell/hot_key.h"

// Presses real key combinations on the X server with XTEST (through xdotool)
// and checks what reaches the hot keys.
namespace {

using namespace ui::ModifierFlag;

class HotKeyX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        if (qgetenv("DISPLAY").isEmpty())
            GTEST_SKIP() << "needs an X server";
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "needs xdotool";
        auto backend = std::make_unique<platform::XcbHotKeyBackend>();
        ASSERT_TRUE(backend->isAvailable());
        platform::HotKeyBackend::setShared(std::move(backend));
    }
    void TearDown() override { platform::HotKeyBackend::setShared(nullptr); }

    static void xdotool(const QStringList& keys) {
        QStringList arguments{QStringLiteral("key"), QStringLiteral("--clearmodifiers")};
        arguments += keys;
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    }

    // Runs the event loop until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000) {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > milliseconds)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return true;
    }

    // Lets late events arrive, so that a test sees a second run if one comes.
    static void settle() { waitFor([] { return false; }, 300); }
};

TEST_F(HotKeyX11Test, PressingTheCombinationRunsTheHandlerOnce) {
    int downs = 0, ups = 0;
    HotKey hotKey(Key::j, command, [&] { ++downs; }, [&] { ++ups; });
    ASSERT_TRUE(hotKey.isActive());

    xdotool({QStringLiteral("super+j")});
    EXPECT_TRUE(waitFor([&] { return downs == 1 && ups == 1; }));
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);

    // The same key with other modifiers is not the combination.
    xdotool({QStringLiteral("ctrl+j"), QStringLiteral("super+shift+j")});
    settle();
    EXPECT_EQ(downs, 1);
}

// The X server repeats a held key as release-press pairs; a held combination
// is one press.
TEST_F(HotKeyX11Test, HoldingTheCombinationIsOnePress) {
    int downs = 0, ups = 0;
    HotKey hotKey(Key::j, control, [&] { ++downs; }, [&] { ++ups; });
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("ctrl+j")}), 0);
    waitFor([] { return false; }, 1200);  // longer than the server's repeat delay
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("j"),
                                                            QStringLiteral("ctrl")}), 0);
    // The release, however late a loaded machine delivers it; then time for
    // a second press or release to show if one comes.
    EXPECT_TRUE(waitFor([&] { return ups >= 1; }, 10000));
    settle();
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

TEST_F(HotKeyX11Test, CapsLockDoesNotHideAPress) {
    int downs = 0;
    HotKey hotKey(Key::t, option, [&] { ++downs; });
    xdotool({QStringLiteral("Caps_Lock"), QStringLiteral("alt+t"), QStringLiteral("Caps_Lock")});
    EXPECT_TRUE(waitFor([&] { return downs == 1; }));
}

TEST_F(HotKeyX11Test, PausedHotKeyRunsNothingUntilResumed) {
    int downs = 0;
    HotKey hotKey(Key::k, control, [&] { ++downs; });
    hotKey.setPaused(true);
    xdotool({QStringLiteral("ctrl+k")});
    settle();
    EXPECT_EQ(downs, 0);

    hotKey.setPaused(false);
    xdotool({QStringLiteral("ctrl+k")});
    EXPECT_TRUE(waitFor([&] { return downs == 1; }));
}

TEST_F(HotKeyX11Test, ReplacingAHotKeyWithTheSameCombinationKeepsTheKey) {
    int downs = 0;
    auto stored = std::make_unique<HotKey>(Key::t, command);
    auto replacement = std::make_unique<HotKey>(Key::t, command, [&] { ++downs; });
    stored = std::move(replacement);  // the old one goes after the new one registered
    xdotool({QStringLiteral("super+t")});
    EXPECT_TRUE(waitFor([&] { return downs == 1; }));
}

// Another X client holds the combination: ours is inactive, nothing crashes,
// and once the other client lets go, pausing and resuming takes the key.
TEST_F(HotKeyX11Test, CombinationHeldByAnotherClientIsInactive) {
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, XK_y);
    ASSERT_NE(codes, nullptr);
    const xcb_keycode_t yCode = codes[0];
    free(codes);
    xcb_key_symbols_free(symbols);
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, yCode,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
              nullptr);

    int downs = 0;
    HotKey hotKey(Key::y, option, [&] { ++downs; });
    EXPECT_FALSE(hotKey.isActive());
    xdotool({QStringLiteral("alt+y")});
    settle();
    EXPECT_EQ(downs, 0);

    xcb_disconnect(other);  // gives its grabs back
    QThread::msleep(100);
    hotKey.setPaused(true);
    hotKey.setPaused(false);
    EXPECT_TRUE(hotKey.isActive());
    xdotool({QStringLiteral("alt+y")});
    EXPECT_TRUE(waitFor([&] { return downs == 1; }));
}

}  // namespace
