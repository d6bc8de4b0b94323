/*
 * Checks the services that run work later on the main thread: queued blocks, delayed requests,
 * timers, notifications, the pasteboard and animations. Most tests schedule something, then turn
 * the event loop with qWaitFor or qWait, as nothing queued can run before that. Callbacks capture
 * locals by reference, so each must have run, been cancelled or lost its owner before its test
 * returns. Tying work to a QObject is the common way to drop it: when the object dies, its pending
 * work goes too.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <memory>

#include "platform/appkit/animation_context.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/pasteboard.h"
#include "platform/appkit/perform_requests.h"
#include "platform/appkit/timer.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_animator.h"

using ui::MainQueue;

TEST(MainQueue, RunsInOrderLaterAndSkipsDeadContexts) {
    std::vector<int> order;
    auto context = std::make_unique<QObject>();
    MainQueue::async([&] { order.push_back(1); });
    // The context is destroyed before the event loop turns, so 99 must never appear.
    MainQueue::async(context.get(), [&] { order.push_back(99); });
    // Queued before 2 but delayed by 20 ms, so it runs last.
    MainQueue::asyncAfter(0.02, [&] { order.push_back(3); });
    MainQueue::async([&] { order.push_back(2); });
    context.reset();
    EXPECT_TRUE(order.empty());  // nothing runs inside the caller's statement
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainQueue, WorkFromAnotherThreadRunsOnTheMainThread) {
    QThread* ranOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        MainQueue::async([&] { ranOn = QThread::currentThread(); });
    }));
    worker->start();
    // The worker has ended before the main loop turns, so the block can't depend on that thread
    // still running.
    worker->wait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ranOn != nullptr; }, 2000));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}

TEST(PerformRequests, CancelByTargetRemovesEveryPendingRequest) {
    QObject hud;
    QObject other;
    std::vector<QString> ran;
    // The same target and selector twice: the second request does not replace the first, and the
    // count below is 2.
    ui::PerformRequests::perform(&hud, "hideDelayed:", 0.03, [&] { ran.push_back("hud1"); });
    ui::PerformRequests::perform(&hud, "hideDelayed:", 0.05, [&] { ran.push_back("hud2"); });
    ui::PerformRequests::perform(&other, "hideDelayed:", 0.03, [&] { ran.push_back("other"); });
    EXPECT_EQ(ui::PerformRequests::pendingCount(&hud), 2);
    ui::PerformRequests::cancelPreviousPerformRequests(&hud);
    EXPECT_EQ(ui::PerformRequests::pendingCount(&hud), 0);
    // Outlasts the longest delay of 50 ms, so a request that escaped cancelling would show up.
    QTest::qWait(100);
    EXPECT_EQ(ran, (std::vector<QString>{"other"}));
}

TEST(PerformRequests, CancelBySelectorAndByDeath) {
    std::vector<QString> ran;
    auto target = std::make_unique<QObject>();
    ui::PerformRequests::perform(target.get(), "a", 0.01, [&] { ran.push_back("a"); });
    ui::PerformRequests::perform(target.get(), "b", 0.01, [&] { ran.push_back("b"); });
    // Naming a selector cancels only "a" and leaves "b" pending on the same target.
    ui::PerformRequests::cancelPreviousPerformRequests(target.get(), "a");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }, 1000));
    EXPECT_EQ(ran, (std::vector<QString>{"b"}));
    ui::PerformRequests::perform(target.get(), "c", 0.01, [&] { ran.push_back("c"); });
    // Destroying the target is the cancellation here; "c" was due in 10 ms and the wait is 50 ms.
    target.reset();
    QTest::qWait(50);
    EXPECT_EQ(ran.size(), 1u);
}

TEST(Timer, OneShotTimersFireInOrderOfTheirDates) {
    std::vector<int> order;
    // Started out of order so that only the due times can sort them. `ms` is captured by value,
    // because the loop variable is gone by the time a timer fires.
    for (int ms : {40, 10, 30, 20}) ui::Timer::scheduledTimer(ms / 1000.0, false, [&, ms](ui::Timer*) { order.push_back(ms); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{10, 20, 30, 40}));
}

TEST(Timer, RepeatingTimerUntilInvalidated) {
    int ticks = 0;
    // The QPointer turns null when the timer deletes itself, which is how the test sees it go.
    QPointer<ui::Timer> timer = ui::Timer::scheduledTimer(0.01, true, [&](ui::Timer* t) {
        // Invalidating from inside its own callback must stop the timer at once, with no fourth
        // tick.
        if (++ticks == 3) t->invalidate();
    });
    EXPECT_TRUE(timer->isValid());
    EXPECT_TRUE(QTest::qWaitFor([&] { return timer.isNull(); }, 2000));  // deletes itself once invalid
    EXPECT_EQ(ticks, 3);
}

TEST(Timer, FireDateAndManualFire) {
    int ticks = 0;
    QPointer<ui::Timer> later = ui::Timer::scheduledTimer(100, true, [&](ui::Timer*) { ++ticks; });
    later->setFireDate(QDateTime::currentDateTime());  // due now: fires at the next turn
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks == 1; }, 1000));
    EXPECT_TRUE(later->isValid());  // repeating: stays scheduled
    // Still scheduled every 100 seconds and holding a reference to `ticks`, so it must be stopped
    // before the test ends.
    later->invalidate();

    int once = 0;
    QPointer<ui::Timer> oneShot = ui::Timer::scheduledTimer(100, false, [&](ui::Timer*) { ++once; });
    // Runs the action inside the call, without waiting for the 100 seconds or the event loop.
    oneShot->fire();
    EXPECT_EQ(once, 1);
    EXPECT_FALSE(oneShot->isValid());  // a one-shot timer is spent after firing
}

TEST(Timer, OwnerTakesItsTimersAlong) {
    int ticks = 0;
    auto owner = std::make_unique<QObject>();
    QPointer<ui::Timer> timer = ui::Timer::scheduledTimer(owner.get(), 0.01, true, [&](ui::Timer*) { ++ticks; });
    owner.reset();
    // The timer dies together with its owner, not at a later turn of the loop.
    EXPECT_TRUE(timer.isNull());
    QTest::qWait(40);
    EXPECT_EQ(ticks, 0);
}

TEST(NotificationCenter, DeliversByNameAndObjectAndForgetsDeadOwners) {
    auto& center = ui::NotificationCenter::defaultCenter();
    // The center is shared by the whole process, so the test compares with the count it found
    // instead of zero.
    const int before = center.observerCount();
    QObject sender;
    std::vector<QString> heard;
    auto owner = std::make_unique<QObject>();
    // A null object means posts from any sender, or from none.
    center.addObserver(owner.get(), "changTranslateSetting", nullptr,
                       [&](const ui::Notification& n) { heard.push_back("any:" + n.userInfo.value("k").toString()); });
    center.addObserver(owner.get(), "changTranslateSetting", &sender,
                       [&](const ui::Notification&) { heard.push_back("fromSender"); });
    center.post("changTranslateSetting", nullptr, {{"k", "v"}});
    // Reaches both observers, in the order they were added. Without user info the value of "k" is
    // empty, hence "any:" in the expected list.
    center.post("changTranslateSetting", &sender);
    center.post("otherName");
    EXPECT_EQ(heard, (std::vector<QString>{"any:v", "any:", "fromSender"}));
    owner.reset();
    EXPECT_EQ(center.observerCount(), before);
    center.post("changTranslateSetting");
    EXPECT_EQ(heard.size(), 3u);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileBeingTold) {
    auto& center = ui::NotificationCenter::defaultCenter();
    int calls = 0;
    // Captured by reference: the callback reads it only when a post arrives, after addObserver has
    // filled it in.
    ui::NotificationCenter::Token token = 0;
    token = center.addObserver("selfRemoving", nullptr, [&](const ui::Notification&) {
        ++calls;
        center.removeObserver(token);
    });
    center.post("selfRemoving");
    // The second post finds no observer, so the count stays at 1.
    center.post("selfRemoving");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, PostFromAnotherThreadArrivesOnTheMainThread) {
    auto& center = ui::NotificationCenter::defaultCenter();
    QObject owner;
    QThread* heardOn = nullptr;
    center.addObserver(&owner, "fromWorker", nullptr, [&](const ui::Notification&) { heardOn = QThread::currentThread(); });
    std::unique_ptr<QThread> worker(QThread::create([&] { center.post("fromWorker"); }));
    worker->start();
    worker->wait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return heardOn != nullptr; }, 2000));
    EXPECT_EQ(heardOn, QCoreApplication::instance()->thread());
}

TEST(Pasteboard, ClearSetAndRead) {
    auto& board = ui::Pasteboard::general();
    // The count after clearing is the baseline that setting a string must exceed.
    const int count = board.clearContents();
    EXPECT_GT(board.changeCount(), 0);
    EXPECT_TRUE(board.setString("https://example.invalid/room/42"));
    EXPECT_GT(board.changeCount(), count);
    EXPECT_EQ(board.string(), QString("https://example.invalid/room/42"));
    board.clearContents();
    // After clearing, either no string or an empty one is accepted.
    EXPECT_FALSE(board.string().has_value() && !board.string()->isEmpty());
}

TEST(Animation, AlphaAnimationEndsAtTheValueThenCompletes) {
    ui::View view(ui::Rect(0, 0, 10, 10));
    view.setAlphaValue(0);
    bool done = false;
    double alphaAtCompletion = -1;
    QElapsedTimer clock;
    clock.start();
    ui::AnimationContext::runAnimationGroup(
        [&](ui::AnimationContext& context) {
            context.setDuration(0.1);
            view.animator().setAlphaValue(1);
        },
        [&] {
            done = true;
            // Read inside the completion, to show that the final value was in place before it ran.
            alphaAtCompletion = view.alphaValue();
        });
    // Starting the group returns at once, with neither the completion run nor the end value
    // reached.
    EXPECT_FALSE(done);
    EXPECT_LT(view.alphaValue(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    // 10 ms less than the duration of 100 ms, as slack for timer granularity.
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_EQ(alphaAtCompletion, 1);
}

TEST(Animation, NothingToAnimateStillCompletesLater) {
    ui::View view(ui::Rect(0, 0, 10, 10));
    int completions = 0;
    ui::AnimationContext::runAnimationGroup([&](ui::AnimationContext& context) { context.setDuration(0); view.animator().setAlphaValue(0.5); },
                                            [&] { ++completions; });
    EXPECT_EQ(view.alphaValue(), 0.5);  // zero duration: set at once
    // Even with nothing to wait for, the completion comes from a later turn of the loop, never
    // from inside the call.
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 1000));
    // Outside a group the animator sets at once.
    view.animator().setAlphaValue(0.25);
    EXPECT_EQ(view.alphaValue(), 0.25);
}
