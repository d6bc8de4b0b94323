#include "shell/sign_out_hooks.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <vector>

namespace {

class SignOutHooksTest : public ::testing::Test {
protected:
    SignOutHooks hooks;
};

TEST_F(SignOutHooksTest, RunsEachLiveOwnersCallbackInOrderAtEverySignOut) {
    QObject first;
    QObject second;
    std::vector<int> calls;
    hooks.add(&first, [&] { calls.push_back(1); });
    hooks.add(&second, [&] { calls.push_back(2); });
    hooks.run();
    hooks.run();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 2}));
}

TEST_F(SignOutHooksTest, CallbacksGoWithTheirOwner) {
    int calls = 0;
    auto owner = std::make_unique<QObject>();
    hooks.add(owner.get(), [&] { ++calls; });
    owner.reset();
    hooks.run();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(hooks.count(), 0u);
}

TEST_F(SignOutHooksTest, ACallbackMayDeleteAnotherOwnerOrAddACallback) {
    // A window that closes at sign-out can take other windows with it, and a
    // page made during sign-out registers for the next one.
    auto victim = std::make_unique<QObject>();
    QObject closer;
    QObject late;
    int victimCalls = 0;
    int lateCalls = 0;
    hooks.add(&closer, [&] {
        victim.reset();
        hooks.add(&late, [&] { ++lateCalls; });
    });
    hooks.add(victim.get(), [&] { ++victimCalls; });
    hooks.run();
    EXPECT_EQ(victimCalls, 0);
    EXPECT_EQ(lateCalls, 0);
    hooks.remove(&closer);
    hooks.run();
    EXPECT_EQ(lateCalls, 1);
}

}  // namespace
