#pragma once

// The futex waits of a process's threads, read from `perf script`'s output of
// `perf record -e syscalls:sys_enter_futex -e syscalls:sys_exit_futex
// --call-graph dwarf`, which prints each event as
//
//   comm  tid seconds: syscalls:sys_enter_futex: uaddr: 0x…, op: 0x00000080, val: 0x00000002, …
//   \t    8612b __GI___lll_lock_wait (/usr/lib/x86_64-linux-gnu/libc.so.6)
//   \t    8c481 ___pthread_mutex_lock (inlined)
//   …
//   (a blank line)
//   comm  tid seconds:  syscalls:sys_exit_futex: 0x0
//
// A futex is only a word the kernel sleeps on: whether a wait was for a lock
// another thread held or for a condition (work to come, a thread to end)
// shows only in who called it. The innermost caller the stack names decides:
// pthread_cond_wait takes its mutex again on the way out, and a wait there is
// a lock's. What no known caller names is "other", never guessed.
//
// A line of any other shape is an error, not a line passed over: a trace
// read as nothing would say that nothing waited.

#include "trace_lines.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

enum class WaitKind { lock, condition, other };

struct FutexWait {
    long tid = 0;
    double start = 0; // seconds
    double ms = 0;
    WaitKind kind = WaitKind::other;
    bool finished = true; // false: the record ended while it still waited (ms up to the record's last event)
    std::string stack;    // its innermost callers, innermost first, " < " between
};

struct FutexTrace {
    std::vector<FutexWait> waits; // in the order they ended
    long events = 0;              // futex calls' entries and exits read
    std::string error;            // the first line that could not be read, and why; empty when all were
};

namespace detail {

// The callers that say what a futex wait was for, innermost first in a
// stack; a name matches when it holds the text.
inline WaitKind kindOfCaller(std::string_view symbol) {
    static constexpr std::array<std::string_view, 11> locks = {
        "lll_lock_wait", // the C library's mutexes, its allocator's arena locks
        "pthread_mutex_lock", "pthread_mutex_timedlock", "pthread_mutex_clocklock", "pthread_mutex_cond_lock",
        "pthread_rwlock_", "QBasicMutex::lockInternal", "QRecursiveMutex::", "QReadWriteLock::", "std::mutex::lock",
        "mtx_lock"};
    static constexpr std::array<std::string_view, 12> conditions = {
        "pthread_cond_wait", "pthread_cond_timedwait", "pthread_cond_clockwait", "cnd_wait", "cnd_timedwait",
        "QWaitCondition::wait", "condition_variable", "QSemaphore::", "sem_wait", "sem_timedwait", "sem_clockwait",
        "pthread_clockjoin"}; // a join waits for a thread to end: a condition, not a lock
    for (std::string_view name : locks)
        if (symbol.find(name) != std::string_view::npos)
            return WaitKind::lock;
    for (std::string_view name : conditions)
        if (symbol.find(name) != std::string_view::npos)
            return WaitKind::condition;
    return WaitKind::other;
}

inline std::optional<long> hexNumber(std::string_view text) {
    if (text.substr(0, 2) != "0x" || text.size() < 3)
        return std::nullopt;
    const std::string digits(text.substr(2));
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 16);
    if (end != digits.c_str() + digits.size())
        return std::nullopt;
    return value;
}

// "comm  tid seconds: " before the event: the tid and the time are the two
// words before it (a thread's name may hold spaces).
inline bool tidAndTime(std::string_view head, long& tid, double& seconds) {
    while (!head.empty() && head.back() == ' ')
        head.remove_suffix(1);
    if (head.empty() || head.back() != ':')
        return false;
    head.remove_suffix(1);
    const std::size_t timeAt = head.rfind(' ');
    if (timeAt == std::string_view::npos)
        return false;
    const std::string time(head.substr(timeAt + 1));
    char* end = nullptr;
    seconds = std::strtod(time.c_str(), &end);
    if (time.empty() || end != time.c_str() + time.size())
        return false;
    head = head.substr(0, timeAt);
    while (!head.empty() && head.back() == ' ')
        head.remove_suffix(1);
    const std::size_t tidAt = head.rfind(' ');
    const std::string tidText(head.substr(tidAt == std::string_view::npos ? 0 : tidAt + 1));
    if (tidText.empty() || tidText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    tid = std::strtol(tidText.c_str(), nullptr, 10);
    return true;
}

} // namespace detail

// Whether a futex call's op waits (FUTEX_WAIT, WAIT_BITSET, the PI locks and
// the requeue wait), whatever its private and clock flags.
inline bool futexOpWaits(long op) {
    switch (op & 0x7f) {
    case 0:  // WAIT
    case 6:  // LOCK_PI
    case 9:  // WAIT_BITSET
    case 11: // WAIT_REQUEUE_PI
    case 13: // LOCK_PI2
        return true;
    default:
        return false;
    }
}

// How many of a wait's innermost callers it keeps: enough to see what a
// lock guarded and who asked for it.
inline constexpr int kStackFrames = 8;

inline FutexTrace readFutexTrace(std::string_view script) {
    FutexTrace trace;
    struct Open {
        double start = 0;
        WaitKind kind = WaitKind::other;
        bool kindKnown = false; // an innermost named caller has decided it
        std::string stack;
        int frames = 0;
    };
    std::map<long, Open> open; // waits entered and not yet left, by thread
    Open* inStack = nullptr;   // the wait whose stack the lines read now belong to
    bool stackLines = false;   // frame lines may follow (an event was read)
    double last = 0;
    TraceLines lines(script);
    std::string_view line;
    while (lines.next(line)) {
        const auto unreadable = [&](const char* why) {
            trace.error = "line " + std::to_string(lines.number()) + " (" + why + "): " + std::string(line.substr(0, 200));
            return trace;
        };
        if (line.find_first_not_of(" \t\r") == std::string_view::npos) {
            inStack = nullptr;
            stackLines = false;
            continue;
        }
        // perf aligns the events' names: "…: syscalls:sys_enter_futex:" and
        // "…:  syscalls:sys_exit_futex:".
        static constexpr std::string_view enter = "syscalls:sys_enter_futex: ";
        static constexpr std::string_view leave = "syscalls:sys_exit_futex: ";
        const std::size_t enterAt = line.find(enter), leaveAt = line.find(leave);
        const bool entering = enterAt != std::string_view::npos;
        if (!entering && leaveAt == std::string_view::npos) {
            if (line.front() == '\t' || line.front() == ' ') {
                // A frame: "\t  address symbol (object)". The first a wait's stack
                // names decides its kind.
                const std::size_t text = line.find_first_not_of(" \t");
                const std::size_t symbolAt = line.find(' ', text);
                if (!stackLines || symbolAt == std::string_view::npos)
                    return unreadable("a stack's frame where no event came before");
                if (inStack && inStack->frames < kStackFrames) {
                    std::string_view symbol = line.substr(symbolAt + 1);
                    if (const std::size_t object = symbol.rfind(" ("); object != std::string_view::npos)
                        symbol = symbol.substr(0, object);
                    inStack->stack += (inStack->frames++ ? " < " : "") + std::string(symbol);
                }
                if (inStack && !inStack->kindKnown) {
                    const WaitKind kind = detail::kindOfCaller(line.substr(symbolAt + 1));
                    if (kind != WaitKind::other) {
                        inStack->kind = kind;
                        inStack->kindKnown = true;
                    }
                }
                continue;
            }
            return unreadable("neither a futex call's entry nor its exit");
        }
        long tid = 0;
        double seconds = 0;
        if (!detail::tidAndTime(line.substr(0, entering ? enterAt : leaveAt), tid, seconds))
            return unreadable("no thread id and time before the event");
        ++trace.events;
        last = std::max(last, seconds);
        stackLines = true;
        inStack = nullptr;
        if (entering) {
            const std::string_view fields = line.substr(enterAt + enter.size());
            const std::size_t opAt = fields.find("op: ");
            if (opAt == std::string_view::npos)
                return unreadable("a futex call without its op");
            const std::size_t opEnd = fields.find(',', opAt);
            const auto op = detail::hexNumber(fields.substr(opAt + 4, opEnd == std::string_view::npos
                                                                           ? std::string_view::npos
                                                                           : opEnd - opAt - 4));
            if (!op)
                return unreadable("an op that is not a number");
            if (futexOpWaits(*op)) {
                open[tid] = Open{seconds, WaitKind::other, false, {}, 0};
                inStack = &open[tid];
            } else {
                open.erase(tid);
            }
        } else if (const auto found = open.find(tid); found != open.end()) {
            trace.waits.push_back({tid, found->second.start, 1000 * (seconds - found->second.start), found->second.kind,
                                   true, std::move(found->second.stack)});
            open.erase(found);
        }
        // An exit without its entry: the call began before the record did.
    }
    for (const auto& [tid, wait] : open)
        trace.waits.push_back({tid, wait.start, 1000 * (last - wait.start), wait.kind, false, wait.stack});
    if (trace.events == 0)
        trace.error = "no futex call in the trace";
    return trace;
}

// The longest of the waits of the main thread (tid == pid) or of the others,
// of one kind, and how many of them were over `overMs`.
struct Longest {
    double ms = 0;
    int over = 0;
    std::string stack; // the longest one's
};

inline Longest longestWait(const FutexTrace& trace, long pid, bool mainThread, WaitKind kind, double overMs) {
    Longest longest;
    for (const FutexWait& wait : trace.waits)
        if ((wait.tid == pid) == mainThread && wait.kind == kind) {
            if (wait.ms > longest.ms) {
                longest.ms = wait.ms;
                longest.stack = wait.stack;
            }
            longest.over += wait.ms > overMs ? 1 : 0;
        }
    return longest;
}

} // namespace bench
