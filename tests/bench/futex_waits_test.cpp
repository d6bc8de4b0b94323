/*
 * Writes small `perf script` texts by hand and checks how bench::readFutexTrace turns them into
 * waits and how bench::longestWait sums those up. The helpers enter and leave print the two halves
 * of a futex call through event. A wait runs from a thread's entry to the same thread's exit, and
 * its kind and stack come from the frames of the entry. The tests go from a single pair, through
 * op codes and interleaved threads, to texts that must be refused.
 */
#include "futex_waits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bench::WaitKind;

// One event of `perf script`, its stack innermost first.
std::string event(const std::string& thread, double seconds, const std::string& fields,
                  std::initializer_list<const char*> frames = {}) {
    // Six decimals keep whole microseconds: 10.25 is printed as 10.250000. The checks on
    // milliseconds still allow 1e-6 for floating-point rounding.
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", seconds);
    std::string text = thread + " " + time + ": " + fields + "\n";
    // The address is the same in all frames because the tests compare names alone.
    for (const char* frame : frames)
        text += std::string("\t    8612b ") + frame + "\n";
    // The blank line ends the event's stack before the next header begins.
    return text + "\n";
}

std::string enter(const std::string& thread, double seconds, const char* op,
                  std::initializer_list<const char*> frames) {
    return event(thread, seconds,
                 std::string("syscalls:sys_enter_futex: uaddr: 0x55ce76f350e0, op: ") + op +
                     ", val: 0x00000002, utime: 0x00000000, uaddr2: 0x00000000, val3: 0x00000000",
                 frames);
}

// The exit carries a stack of its own that names a lock wait. An entry without frames must still
// give WaitKind::other, so the exit's frames must not decide the kind.
std::string leave(const std::string& thread, double seconds) {
    return event(thread, seconds, " syscalls:sys_exit_futex: 0x0", {"__GI___lll_lock_wait (/usr/lib/libc.so.6)"});
}

TEST(FutexWaits, TheInnermostNamedCallerSaysWhatAWaitWasFor) {
    struct Case {
        const char* what;
        std::initializer_list<const char*> frames;
        WaitKind kind;
    };
    // Frames are judged from the innermost outwards, and the first telling name decides; syscall
    // or futex_wait tells nothing and is passed over. Where a condition's mutex is taken again,
    // __pthread_mutex_cond_lock stands before __pthread_cond_wait_common, so the wait is a lock
    // although a condition wait is further out.
    const Case cases[] = {
        {"the C library's mutex",
         {"futex_wait (inlined)", "__GI___lll_lock_wait (/usr/lib/libc.so.6)", "___pthread_mutex_lock (inlined)"},
         WaitKind::lock},
        {"an allocator's arena lock", {"__GI___lll_lock_wait_private (libc.so.6)", "arena_get2 (libc.so.6)"},
         WaitKind::lock},
        {"Qt's mutex, its own futex call", {"syscall (libc.so.6)", "QBasicMutex::lockInternal() (libQt6Core.so.6)"},
         WaitKind::lock},
        {"a condition",
         {"__futex_abstimed_wait_common (libc.so.6)", "___pthread_cond_wait (inlined)",
          "QWaitConditionPrivate::wait (libQt6Core.so.6)"},
         WaitKind::condition},
        {"a condition's mutex taken again on the way out: a lock",
         {"__GI___lll_lock_wait (libc.so.6)", "__pthread_mutex_cond_lock (libc.so.6)",
          "__pthread_cond_wait_common (inlined)"},
         WaitKind::lock},
        {"a semaphore", {"syscall (libc.so.6)", "QSemaphore::acquire(int) (libQt6Core.so.6)"}, WaitKind::condition},
        {"a thread's end awaited", {"__futex_abstimed_wait_common (libc.so.6)", "__pthread_clockjoin_ex (libc.so.6)"},
         WaitKind::condition},
        {"no caller known", {"[unknown] (/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so)"}, WaitKind::other},
        {"no stack", {}, WaitKind::other},
    };
    for (const Case& c : cases) {
        // Both halves name thread 4000, which pairs them: 10.25 s less 10.0 s is 250 ms.
        const bench::FutexTrace trace = bench::readFutexTrace(enter("tolkaro  4000", 10.0, "0x00000080", c.frames) +
                                                              leave("tolkaro  4000", 10.25));
        ASSERT_EQ(trace.error, "") << c.what;
        // Asserted, not expected, because waits[0] must exist before it is read below.
        ASSERT_EQ(trace.waits.size(), 1u) << c.what;
        EXPECT_EQ(trace.waits[0].kind, c.kind) << c.what;
        EXPECT_NEAR(trace.waits[0].ms, 250, 1e-6) << c.what;
    }
}

// A wait keeps its innermost callers, named without their objects, so that a
// long one says what it waited in; a deep stack keeps its innermost few.
TEST(FutexWaits, AWaitKeepsItsInnermostCallers) {
    std::vector<std::string> names;
    // Four frames more than are kept, so the outermost four must be missing from the result.
    for (int i = 0; i < bench::kStackFrames + 4; ++i)
        names.push_back("frame" + std::to_string(i) + " (/usr/lib/libc.so.6)");
    // Written out because enter takes an initializer_list, which cannot be filled from a vector at
    // run time.
    std::string script = "tolkaro 7 1.000000: syscalls:sys_enter_futex: uaddr: 0x1, op: 0x00000080, val: 0x2\n";
    for (const std::string& name : names)
        script += "\t    8612b " + name + "\n";
    script += "\n" + leave("tolkaro 7", 1.5);
    const bench::FutexTrace trace = bench::readFutexTrace(script);
    ASSERT_EQ(trace.error, "");
    ASSERT_EQ(trace.waits.size(), 1u);
    std::string expected;
    // If three frames were kept, this would give "frame0 < frame1 < frame2", without the address
    // or the object in brackets.
    for (int i = 0; i < bench::kStackFrames; ++i)
        expected += (i ? " < frame" : "frame") + std::to_string(i);
    EXPECT_EQ(trace.waits[0].stack, expected);
}

TEST(FutexWaits, OnlyWaitingOpsAreWaitsWhateverTheirFlags) {
    struct Case {
        const char* op;
        bool waits;
    };
    // The futex interface uses the bits 0x80 and 0x100 as flags. Without them 0x189 and 0x109 are
    // both 9 and wait, as do 0 and 6, while 0x81, 0x8a and 0x85 come down to 1, 0xa and 5, which
    // do not.
    const Case cases[] = {{"0x00000000", true},  {"0x00000080", true},  {"0x00000189", true},
                          {"0x00000109", true},  {"0x00000086", true},  {"0x00000081", false},
                          {"0x0000008a", false}, {"0x00000085", false}};
    for (const Case& c : cases) {
        const bench::FutexTrace trace =
            bench::readFutexTrace(enter("t 1", 1.0, c.op, {}) + leave("t 1", 1.1));
        // An op that does not wait is skipped without an error, and so is the exit that follows
        // it.
        ASSERT_EQ(trace.error, "") << c.op;
        EXPECT_EQ(trace.waits.size(), c.waits ? 1u : 0u) << c.op;
    }
}

TEST(FutexWaits, ThreadsInterleaveAndTheMainThreadIsKeptApart) {
    // The first three threads overlap and leave in another order than they entered, so an exit
    // must be matched by thread id, not by position. One thread's name has a space and brackets in
    // it, and thread 100 is also written with other spacing; neither may upset the id.
    const std::string script =
        enter("tolkaro  100", 1.000, "0x00000080", {"___pthread_mutex_lock (inlined)"}) +
        enter("QThread  101", 1.010, "0x00000189", {"___pthread_cond_wait (inlined)"}) +
        enter("Thread (pooled)  102", 1.020, "0x00000080", {"__GI___lll_lock_wait (libc.so.6)"}) +
        leave("Thread (pooled)  102", 1.100) + leave("tolkaro  100", 1.070) + leave("QThread  101", 2.010) +
        enter("tolkaro  100", 3.000, "0x00000189", {"___pthread_cond_wait (inlined)"}) +
        // An event recorded without its stack prints its one frame on its line.
        "          tolkaro   100 3.060000:  syscalls:sys_exit_futex: 0x0     7f541f2a3f16 __futex_abstimed_wait_common "
        "(/usr/lib/x86_64-linux-gnu/libc.so.6)\n" +
        // An exit whose entry the record did not hold, and a wait still on at its end.
        leave("QThread  103", 3.500) + enter("QThread  104", 3.600, "0x00000080", {"pthread_mutex_lock"}) +
        event("tolkaro  100", 4.600, "syscalls:sys_enter_futex: uaddr: 0x1, op: 0x00000081, val: 0x00000001");
    const bench::FutexTrace trace = bench::readFutexTrace(script);
    ASSERT_EQ(trace.error, "");
    // All the headers count, including the exit without an entry and the last event, whose op does
    // not wait.
    EXPECT_EQ(trace.events, 11);
    // The 100 picks the main thread, `true` asks for that thread and `false` for the others, and
    // 50 is the limit in milliseconds that `over` counts against. Here the wait from 1.000 to
    // 1.070 gives 70 ms.
    const auto mainLock = bench::longestWait(trace, 100, true, WaitKind::lock, 50);
    EXPECT_NEAR(mainLock.ms, 70, 1e-6);
    EXPECT_EQ(mainLock.over, 1);
    EXPECT_EQ(mainLock.stack, "___pthread_mutex_lock");
    // From 3.000 to 3.060, which also shows that the exit with its frame on the header line was
    // read.
    const auto mainCondition = bench::longestWait(trace, 100, true, WaitKind::condition, 50);
    EXPECT_NEAR(mainCondition.ms, 60, 1e-6);
    EXPECT_EQ(mainCondition.over, 1);
    // Thread 102 waited 80 ms and thread 104 from 3.600 to the last event at 4.600. Both are over
    // 50 ms, and the longer one gives `ms` and `stack`.
    const auto otherLock = bench::longestWait(trace, 100, false, WaitKind::lock, 50);
    EXPECT_NEAR(otherLock.ms, 1000, 1e-6) << "the wait the record ended in counts up to its last event";
    EXPECT_EQ(otherLock.over, 2);
    EXPECT_EQ(otherLock.stack, "pthread_mutex_lock");
    // Thread 101, from 1.010 to 2.010. Its exit names a lock wait, yet it stays a condition.
    const auto otherCondition = bench::longestWait(trace, 100, false, WaitKind::condition, 50);
    EXPECT_NEAR(otherCondition.ms, 1000, 1e-6);
}

TEST(FutexWaits, ATraceItCannotReadIsAnErrorNotNoWait) {
    struct Case {
        const char* what;
        std::string script;
    };
    // If these gave an empty list of waits and no error, a failed recording would look like a run
    // without waits.
    const Case cases[] = {
        {"empty", ""},
        {"perf trace's own format",
         "     0.000 (200.105 ms): tolkaro/15964 futex(uaddr: 0x1, op: WAIT|PRIVATE_FLAG, val: 2) = 0\n"},
        {"another event", "tolkaro 100 1.000: sched:sched_switch: prev_comm=tolkaro prev_pid=100\n"},
        {"no time", "tolkaro 100: syscalls:sys_enter_futex: uaddr: 0x1, op: 0x00000080, val: 0x2\n"},
        {"an op that is not a number", "tolkaro 100 1.0: syscalls:sys_enter_futex: uaddr: 0x1, op: WAIT, val: 2\n"},
        {"a frame with no event before it", "\t    8612b __GI___lll_lock_wait (libc.so.6)\n"},
    };
    for (const Case& c : cases)
        EXPECT_NE(bench::readFutexTrace(c.script).error, "") << c.what;
}

} // namespace
