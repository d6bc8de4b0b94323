/*
 * Creates hot keys against a test backend and checks which combinations are grabbed, which
 * handlers a press runs and how IDs are given out. A hot key registers through HotKeysController
 * when it is created and lets go when it is paused or destroyed. The fixture installs a new shared
 * backend before each test and clears it afterwards, while backend_ lets the tests simulate
 * presses and inspect grabs. Hot keys are locals of the test body, so they are gone before
 * TearDown() takes the backend away.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/event.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "shell/hot_key.h"
#include "shell/hot_keys_controller.h"

namespace {

using platform::TestHotKeyBackend;
namespace Carbon = platform::HotKeyModifier;

class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto backend = std::make_unique<TestHotKeyBackend>();
        // The plain pointer is taken before the move, which leaves the unique_ptr empty. It is
        // good until TearDown().
        backend_ = backend.get();
        platform::HotKeyBackend::setShared(std::move(backend));
    }
    void TearDown() override { platform::HotKeyBackend::setShared(nullptr); }

    TestHotKeyBackend* backend_ = nullptr;
};

TEST_F(HotKeyTest, CommandJRegistersCodeAndBitsAndRunsHandlersOnce) {
    int downs = 0, ups = 0;
    HotKey hotKey(Key::j, ui::ModifierFlag::command, [&] { ++downs; }, [&] { ++ups; });
    // The backend sees a key code and modifier bits: 0x26 for j and 0x100 for command. The next
    // test passes the same pair as 38 and 256.
    EXPECT_TRUE(backend_->isGrabbed(0x26, 0x100));
    EXPECT_TRUE(hotKey.isActive());

    // One press() delivers both the key down and the key up.
    backend_->press(0x26, 0x100);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);

    backend_->press(0x26, 0x100 | Carbon::shift);  // another combination
    EXPECT_EQ(downs, 1);
}

TEST_F(HotKeyTest, HandlerSetAfterCreationIsUsed) {
    HotKey hotKey(38u, 256u);
    int downs = 0;
    // The combination is already registered here, so a press must use the handler the hot key has
    // at that moment, not the one it was created with.
    hotKey.setKeyDownHandler([&] { ++downs; });
    backend_->press(38, 256);
    EXPECT_EQ(downs, 1);
}

TEST_F(HotKeyTest, PauseReleasesAndResumeRegistersUnderNextID) {
    int downs = 0;
    HotKey hotKey(Key::escape, 0, [&] { ++downs; });
    const auto firstID = HotKeysController::hotKeyID(hotKey);
    ASSERT_TRUE(firstID);

    hotKey.setPaused(true);
    EXPECT_FALSE(backend_->isGrabbed(0x35, 0));
    EXPECT_FALSE(HotKeysController::isRegistered(hotKey));
    backend_->press(0x35, 0);
    EXPECT_EQ(downs, 0);

    hotKey.setPaused(false);
    // Resuming is a new registration and takes the next ID; the one from before the pause does not
    // come back.
    EXPECT_EQ(HotKeysController::hotKeyID(hotKey), *firstID + 1);
    backend_->press(0x35, 0);
    EXPECT_EQ(downs, 1);

    // Resuming a registered hot key changes nothing.
    const int grabCalls = backend_->grabCalls();
    hotKey.setPaused(false);
    EXPECT_EQ(HotKeysController::hotKeyID(hotKey), *firstID + 1);
    // An unchanged count shows that the second resume did not even ask the backend again.
    EXPECT_EQ(backend_->grabCalls(), grabCalls);
}

TEST_F(HotKeyTest, DestroyingReleasesTheCombination) {
    {
        HotKey hotKey(Key::t, ui::ModifierFlag::command);
        EXPECT_TRUE(backend_->isGrabbed(0x11, 0x100));
    }
    EXPECT_FALSE(backend_->isGrabbed(0x11, 0x100));
}

TEST_F(HotKeyTest, CombinationHeldElsewhereIsInactiveUntilPausedAndResumed) {
    backend_->setTakenElsewhere(0x28, Carbon::option, true);
    int downs = 0;
    HotKey hotKey(Key::k, ui::ModifierFlag::option, [&] { ++downs; });
    EXPECT_FALSE(hotKey.isActive());
    // Being registered and being active are separate: the controller keeps the hot key although
    // the backend refused the grab.
    EXPECT_TRUE(HotKeysController::isRegistered(hotKey));

    backend_->setTakenElsewhere(0x28, Carbon::option, false);
    HotKeysController::registerHotKey(hotKey);  // not retried while registered
    EXPECT_FALSE(hotKey.isActive());

    // Pausing removes the registration, so resuming makes a fresh attempt, which succeeds now that
    // the combination is free.
    hotKey.setPaused(true);
    hotKey.setPaused(false);
    EXPECT_TRUE(hotKey.isActive());
    backend_->press(0x28, Carbon::option);
    EXPECT_EQ(downs, 1);
}

// Replacing a stored hot key by one with the same combination: the key must
// stay usable whether the old one is released before or after the new one is
// registered.
TEST_F(HotKeyTest, ReRegisteringTheSameCombinationKeepsTheKey) {
    for (bool releaseFirst : {true, false}) {
        SCOPED_TRACE(releaseFirst ? "release first" : "register first");
        int oldDowns = 0, newDowns = 0;
        auto stored = std::make_unique<HotKey>(Key::t, ui::ModifierFlag::command, [&] { ++oldDowns; });
        if (releaseFirst) {
            stored.reset();
            stored = std::make_unique<HotKey>(Key::t, ui::ModifierFlag::command, [&] { ++newDowns; });
        } else {
            // For a moment two hot keys hold the same combination. Destroying the old one must not
            // release the grab that the new one still needs.
            auto replacement = std::make_unique<HotKey>(Key::t, ui::ModifierFlag::command, [&] { ++newDowns; });
            stored = std::move(replacement);  // the old one is destroyed after the new one registered
        }
        EXPECT_TRUE(stored->isActive());
        EXPECT_TRUE(backend_->isGrabbed(0x11, 0x100));
        backend_->press(0x11, 0x100);
        EXPECT_EQ(oldDowns, 0);
        EXPECT_EQ(newDowns, 1);
        // The last holder is gone, so now the combination must be released.
        stored.reset();
        EXPECT_FALSE(backend_->isGrabbed(0x11, 0x100));
    }
}

TEST_F(HotKeyTest, ReRegisteringAnotherCombinationLeavesOnlyTheNewOne) {
    int downs = 0;
    auto stored = std::make_unique<HotKey>(Key::t, ui::ModifierFlag::command);
    // The right-hand side is built first, so the new hot key registers before the assignment
    // destroys the old one.
    stored = std::make_unique<HotKey>(Key::k, ui::ModifierFlag::option, [&] { ++downs; });
    EXPECT_FALSE(backend_->isGrabbed(0x11, 0x100));
    EXPECT_TRUE(backend_->isGrabbed(0x28, Carbon::option));
    backend_->press(0x28, Carbon::option);
    EXPECT_EQ(downs, 1);
}

TEST_F(HotKeyTest, PausedHotKeySharingACombinationRunsNothing) {
    int first = 0, second = 0;
    HotKey a(Key::escape, 0, [&] { ++first; });
    HotKey b(Key::escape, 0, [&] { ++second; });
    // Pausing the second hot key must stop its own handler without taking the shared grab away
    // from the first.
    b.setPaused(true);
    EXPECT_TRUE(backend_->isGrabbed(0x35, 0));  // a still holds it
    backend_->press(0x35, 0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST_F(HotKeyTest, HandlerMayDestroyItsOwnHotKey) {
    std::unique_ptr<HotKey> hotKey;
    // The handler destroys the hot key whose press is being delivered, so the delivery must not
    // touch that object once the handler returns, not even for the key up that follows.
    hotKey = std::make_unique<HotKey>(Key::j, ui::ModifierFlag::command, [&] { hotKey.reset(); });
    backend_->press(0x26, 0x100);
    EXPECT_EQ(hotKey, nullptr);
    EXPECT_FALSE(backend_->isGrabbed(0x26, 0x100));
}

TEST_F(HotKeyTest, IDsAreNeverReused) {
    // Earlier tests in the same process may have used up IDs, so the count starts from the last
    // one given out and not from a fixed number.
    std::uint32_t last = HotKeysController::lastHotKeyID();
    for (int i = 0; i < 3; ++i) {
        // Destroyed at the end of each round, which frees the combination for the next one but not
        // its ID.
        HotKey hotKey(Key::a, 0);
        EXPECT_EQ(HotKeysController::hotKeyID(hotKey), last + 1);
        last = *HotKeysController::hotKeyID(hotKey);
    }
}

}  // namespace
