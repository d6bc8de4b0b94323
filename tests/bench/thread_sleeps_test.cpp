/*
 * Prints `sched_switch` lines as `perf script` does and checks how bench::sleepsIn counts the
 * sleeps of one process. A switch-out counts as a sleep or not by its `prev_state`, and the counts
 * are kept per thread as well as in total. A record that cannot be read, or that holds nothing of
 * the process, must give an error.
 */
#include "awake_spells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string switchOut(long pid, long tid, const char* state, double seconds = 1.0) {
    char line[256];
    // The process id stands only in the pid/tid pair at the front; `prev_pid` holds the thread's
    // id.
    std::snprintf(line, sizeof line,
                  "%6ld/%-6ld %.6f: sched:sched_switch: prev_comm=Thread (pooled) prev_pid=%ld prev_prio=120 "
                  "prev_state=%s ==> next_comm=swapper/6 next_pid=0 next_prio=120\n",
                  pid, tid, seconds, tid, state);
    return line;
}

TEST(ThreadSleeps, EveryThreadOfTheProcessCountsItsSleepsEndedOrNot) {
    // Thread 102 ends within the record (its last switch-out, X, is no sleep):
    // what it slept before counts as a living thread's does.
    const std::string script = switchOut(100, 100, "S") + switchOut(100, 101, "D") + switchOut(100, 102, "S") +
                               switchOut(100, 102, "S") + switchOut(100, 102, "X") + switchOut(100, 100, "R") +
                               switchOut(100, 100, "R+") + switchOut(100, 101, "I") + "\n" +
                               // A child process of the app's is not the app's.
                               switchOut(200, 200, "S");
    const bench::Sleeps sleeps = bench::sleepsIn(script, 100);
    ASSERT_EQ(sleeps.error, "");
    EXPECT_EQ(sleeps.total, 5);
    EXPECT_EQ(sleeps.switches, 8);
    const std::map<long, long long> expected = {{100, 1}, {101, 2}, {102, 2}};
    EXPECT_EQ(sleeps.byThread, expected);
}

TEST(ThreadSleeps, ARecordItCannotReadIsAnErrorNotNoWakeUp) {
    struct Case {
        const char* what;
        std::string script;
    };
    // In the last case a good line comes first, so one foreign event is enough to refuse the whole
    // record.
    const Case cases[] = {
        {"empty", ""},
        {"nothing of the process", switchOut(200, 200, "S")},
        {"no process id", "  100 1.000: sched:sched_switch: prev_comm=a prev_pid=100 prev_prio=120 prev_state=S ==> "
                          "next_comm=b next_pid=0 next_prio=120\n"},
        {"another event", switchOut(100, 100, "S") + "100/100 2.0: sched:sched_wakeup: comm=a pid=100\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(bench::sleepsIn(c.script, 100).error, "") << c.what;
}

} // namespace
