/*
 * Checks named timers kept in one process-wide registry: their first tick, repetition, cancelling
 * and one-shot use. A test schedules an action that counts its runs, turns the event loop with
 * runFor() and compares the count with what the interval allows. The name is the handle to a
 * timer, and the registry outlives a test, so the fixture cancels whatever is left over.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "shell/mcgcd_timer.h"

namespace {

// Runs the event loop for the given time.
void runFor(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        // Each pass may take up to 10 ms and is followed by a short sleep, so the loop does not
        // spin but can overrun the requested time a little.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

class MCGCDTimerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The actions hold references to local counters that are gone by now, so the timers have
        // to be cancelled before the event loop runs again.
        for (const QString& name : MCGCDTimer::shared().timerNames())
            MCGCDTimer::shared().cancelTimer(name);
        runFor(5);
    }
    MCGCDTimer& timers = MCGCDTimer::shared();
};

TEST_F(MCGCDTimerTest, SchedulingATakenNameKeepsTheFirstTimer) {
    int first = 0, second = 0;
    timers.scheduledDispatchTimer("GCDTimer_timeCut", 0.05, true, [&] { ++first; });
    timers.scheduledDispatchTimer("GCDTimer_timeCut", 0.01, true, [&] { ++second; });
    // At 50 ms about three ticks fit into 180 ms, at 10 ms about eighteen. The bounds 1 and 6 tell
    // the two apart and leave room for a slow machine.
    runFor(180);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 6);  // still the 50 ms interval, not 10 ms
    EXPECT_EQ(second, 0);
    EXPECT_EQ(timers.timerNames(), QStringList{"GCDTimer_timeCut"});
}

TEST_F(MCGCDTimerTest, FirstTickComesOneIntervalAfterScheduling) {
    int ticks = 0;
    timers.scheduledDispatchTimer("GCDTimer_timeCut", 0.4, true, [&] { ++ticks; });
    runFor(200);
    EXPECT_EQ(ticks, 0);
    // About 600 ms have passed after this: the first tick was due at 400 and the second is not due
    // before 800.
    runFor(400);
    EXPECT_EQ(ticks, 1);

    // Stopping and starting again gives a fresh timer with its own first interval.
    timers.cancelTimer("GCDTimer_timeCut");
    int fresh = 0;
    timers.scheduledDispatchTimer("GCDTimer_timeCut", 0.4, true, [&] { ++fresh; });
    runFor(200);
    EXPECT_EQ(fresh, 0);
    runFor(400);
    EXPECT_EQ(fresh, 1);
    // The old action did not run again after its name was reused.
    EXPECT_EQ(ticks, 1);
}

TEST_F(MCGCDTimerTest, CancelPrintsOnceAndOnlyForScheduledNames) {
    testing::internal::CaptureStdout();
    // Nothing was scheduled under this name, so cancelling it is allowed and prints nothing.
    timers.cancelTimer("GCDTimer_refreshToken");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    timers.scheduledDispatchTimer("GCDTimer_timeCut", 1, true, [] {});
    testing::internal::CaptureStdout();
    timers.cancelTimer("GCDTimer_timeCut");
    // The second call finds no timer any more and must not add another line.
    timers.cancelTimer("GCDTimer_timeCut");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "定时器取消GCDTimer_timeCut\n");
    EXPECT_FALSE(timers.hasTimer("GCDTimer_timeCut"));
}

TEST_F(MCGCDTimerTest, OneShotRunsOnceThenFreesItsName) {
    int runs = 0;
    timers.scheduledDispatchTimer("once", 0.1, false, [&] { ++runs; });
    testing::internal::CaptureStdout();
    // Long enough for ticks at 200 and 300 ms if the timer wrongly repeated. The expected line
    // shows that a finished one-shot prints the same message as a cancelled timer.
    runFor(350);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "定时器取消once\n");
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timers.hasTimer("once"));
}

TEST_F(MCGCDTimerTest, CancelledTimerNeverFiresAgain) {
    int ticks = 0;
    timers.scheduledDispatchTimer("clock", 0.03, true, [&] {
        ++ticks;
        MCGCDTimer::shared().cancelTimer("clock");  // an action may stop its own timer
    });
    testing::internal::CaptureStdout();
    // Five intervals of 30 ms fit in here, so a timer that survived its own cancel would count
    // past 1.
    runFor(150);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ticks, 1);
}

// A one-shot action that re-schedules its own name keeps the new timer.
TEST_F(MCGCDTimerTest, OneShotThatReschedulesItsNameKeepsTheNewTimer) {
    int again = 0;
    timers.scheduledDispatchTimer("retry", 0.03, false, [&] {
        // Cancelled first, because scheduling a name that is still taken would keep the old timer.
        MCGCDTimer::shared().cancelTimer("retry");
        MCGCDTimer::shared().scheduledDispatchTimer("retry", 0.03, true, [&] { ++again; });
    });
    testing::internal::CaptureStdout();
    runFor(130);
    testing::internal::GetCapturedStdout();
    // Whatever clean-up follows the one-shot's action must leave this name alone, as it belongs to
    // the repeating timer by then.
    EXPECT_TRUE(timers.hasTimer("retry"));
    EXPECT_GE(again, 1);
}

}  // namespace
