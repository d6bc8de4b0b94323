#pragma once

// A thread's awake spells, read from the scheduler's switch events as
// `perf script` prints them for `perf record -e sched:sched_switch`:
//
//   comm  tid [cpu] seconds: sched:sched_switch: prev_comm=… prev_pid=N
//   prev_prio=N prev_state=S ==> next_comm=… next_pid=N next_prio=N
//
// A spell starts when the thread is put on a processor after it waited (its
// previous switch-out left it sleeping: S, D, I and the like) and ends at the
// next switch-out that leaves it sleeping; switch-outs that leave it runnable
// (R, R+: preempted) fall inside the spell. The spell's CPU is the sum of its
// times on a processor, its wall from its first switch-in to its last
// switch-out. For an event-loop thread a spell is an upper bound of one turn
// of the loop: turns with no wait between them merge into one spell.

#include "trace_lines.h"

#include <algorithm>
#include <map>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct SwitchEvent {
    double seconds = 0;
    long prevTid = 0;
    std::string prevState;
    long nextTid = 0;
};

struct AwakeSpell {
    double start = 0; // seconds, the first switch-in
    double end = 0;   // seconds, the switch-out into sleep
    double cpu = 0;   // seconds on a processor
    int slices = 0;   // times on a processor
    bool finished = true; // false: the record ended before the thread slept again

    double wall() const { return end - start; }
};

namespace detail {

// The value after `key` up to the next space, from `from` on; npos-safe.
inline std::optional<std::string_view> fieldAfter(std::string_view line, std::string_view key, std::size_t from,
                                                  std::size_t* after = nullptr) {
    const std::size_t at = line.find(key, from);
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::size_t begin = at + key.size();
    std::size_t end = line.find(' ', begin);
    if (end == std::string_view::npos)
        end = line.size();
    if (after)
        *after = end;
    return line.substr(begin, end - begin);
}

inline std::optional<long> wholeNumber(std::string_view text) {
    if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::strtol(std::string(text).c_str(), nullptr, 10);
}

} // namespace detail

// One line of `perf script`'s output, or none when it is not a switch event.
// Thread names may hold spaces (and "prev_pid=" itself): the fields are found
// from the end of the names' keys on, the time as the word before the event.
inline std::optional<SwitchEvent> readSwitchLine(std::string_view line) {
    static constexpr std::string_view event = ": sched:sched_switch: ";
    const std::size_t eventAt = line.find(event);
    if (eventAt == std::string_view::npos)
        return std::nullopt;
    const std::size_t timeBegin = line.rfind(' ', eventAt);
    if (timeBegin == std::string_view::npos)
        return std::nullopt;
    const std::string time(line.substr(timeBegin + 1, eventAt - timeBegin - 1));
    char* timeEnd = nullptr;
    SwitchEvent parsed;
    parsed.seconds = std::strtod(time.c_str(), &timeEnd);
    if (time.empty() || timeEnd != time.c_str() + time.size())
        return std::nullopt;
    // The last " prev_pid=" before " ==> " is the field: a name before it
    // cannot hold " ==> " followed by the rest of the fields.
    const std::size_t arrow = line.rfind(" ==> ");
    if (arrow == std::string_view::npos || arrow < eventAt)
        return std::nullopt;
    const std::size_t prevPidAt = line.rfind(" prev_pid=", arrow);
    if (prevPidAt == std::string_view::npos || prevPidAt < eventAt)
        return std::nullopt;
    std::size_t after = 0;
    const auto prevPid = detail::fieldAfter(line, " prev_pid=", prevPidAt, &after);
    const auto prevState = detail::fieldAfter(line, " prev_state=", after);
    const std::size_t nextPidAt = line.rfind(" next_pid=");
    if (nextPidAt == std::string_view::npos || nextPidAt < arrow)
        return std::nullopt;
    const auto nextPid = detail::fieldAfter(line, " next_pid=", nextPidAt);
    if (!prevPid || !prevState || prevState->empty() || !nextPid)
        return std::nullopt;
    const auto prevTid = detail::wholeNumber(*prevPid);
    const auto nextTid = detail::wholeNumber(*nextPid);
    if (!prevTid || !nextTid)
        return std::nullopt;
    parsed.prevTid = *prevTid;
    parsed.prevState = std::string(*prevState);
    parsed.nextTid = *nextTid;
    return parsed;
}

// The spells of thread `tid` in `events` (in time order). What the thread did
// before its first switch-out into sleep is not a spell: where it began is
// not in the record. A spell the record ends inside is given unfinished, up
// to its last switch-out (or its last switch-in, when it is on a processor).
inline std::vector<AwakeSpell> awakeSpells(const std::vector<SwitchEvent>& events, long tid) {
    std::vector<AwakeSpell> spells;
    bool known = false;    // a switch-out into sleep has been seen
    bool inSpell = false;
    bool onCpu = false;
    double onCpuSince = 0;
    AwakeSpell current;
    for (const SwitchEvent& e : events) {
        if (e.nextTid == tid) {
            if (known && !inSpell) {
                current = AwakeSpell{};
                current.start = e.seconds;
                inSpell = true;
            }
            onCpu = true;
            onCpuSince = e.seconds;
            if (inSpell)
                current.end = e.seconds;
        } else if (e.prevTid == tid) {
            if (inSpell && onCpu) {
                current.cpu += e.seconds - onCpuSince;
                ++current.slices;
                current.end = e.seconds;
            }
            onCpu = false;
            const bool runnable = !e.prevState.empty() && e.prevState.front() == 'R';
            if (!runnable) {
                if (inSpell)
                    spells.push_back(current);
                inSpell = false;
                known = true;
            }
        }
    }
    if (inSpell) {
        current.finished = false;
        spells.push_back(current);
    }
    return spells;
}

// The spells of `tid` in the whole of `perf script`'s output.
inline std::vector<AwakeSpell> awakeSpellsIn(std::string_view script, long tid) {
    std::vector<SwitchEvent> events;
    std::size_t begin = 0;
    while (begin < script.size()) {
        std::size_t end = script.find('\n', begin);
        if (end == std::string_view::npos)
            end = script.size();
        if (const auto event = readSwitchLine(script.substr(begin, end - begin)))
            events.push_back(*event);
        begin = end + 1;
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const SwitchEvent& a, const SwitchEvent& b) { return a.seconds < b.seconds; });
    return awakeSpells(events, tid);
}

} // namespace bench

namespace bench {

// The times each thread of process `pid` went to sleep (the voluntary
// context switches /proc counts per thread), from `perf script -F
// pid,tid,time,event,trace` over `perf record -e sched:sched_switch -p PID`,
// whose lines read "  PID/TID  seconds: sched:sched_switch: prev_comm=… ".
// A thread that ends within the record keeps the sleeps it had: reading
// /proc/PID/task at the two ends of a spell loses them with the thread. Its
// last switch-out (dead: X, Z) is its end, not a sleep.
struct Sleeps {
    std::map<long, long long> byThread;
    long long total = 0;
    long long switches = 0; // of the process's threads, every kind
    std::string error;      // the first line that could not be read; empty when all were
};

inline Sleeps sleepsIn(std::string_view script, long pid) {
    Sleeps sleeps;
    TraceLines lines(script);
    std::string_view line;
    while (lines.next(line)) {
        if (line.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        const auto event = readSwitchLine(line);
        const std::size_t from = line.find_first_not_of(' ');
        const std::size_t slash = line.find('/', from);
        const auto process = slash == std::string_view::npos ? std::nullopt
                                                             : detail::wholeNumber(line.substr(from, slash - from));
        if (!event || !process) {
            sleeps.error = "line " + std::to_string(lines.number()) + ": " + std::string(line.substr(0, 200));
            return sleeps;
        }
        if (*process != pid)
            continue;
        ++sleeps.switches;
        const char state = event->prevState.front();
        if (state != 'R' && state != 'X' && state != 'Z') {
            ++sleeps.byThread[event->prevTid];
            ++sleeps.total;
        }
    }
    if (sleeps.switches == 0 && sleeps.error.empty())
        sleeps.error = "no switch of the process's threads in the record";
    return sleeps;
}

} // namespace bench
