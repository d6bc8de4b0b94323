// The CPU a process and its descendants use over a spell, read from outside.
//
// Each process is read through its CPU clock (clock_getcpuclockid): the run
// time of all its threads in nanoseconds, those that ended included. Summing
// the threads alive at each end of the spell instead (their schedstat) loses
// a thread that ends within the spell with all it ever ran, and counts a
// thread that starts within it twice over nothing: an idle figure that way
// can come out below zero. The clock-tick figures of /proc/<pid>/stat hold
// the ended threads too but come in 10 ms steps per process, coarser than an
// idle tree's figure over half a minute.
//
// A process that ends within the spell is gone with its clock: the meter
// reads the tree whenever sample() is called and keeps each process's last
// reading, so what such a process ran after its last sample is not counted.
// ended() says how many did so.
#pragma once

#include "process_tree_memory.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <utility>

#include <time.h>

namespace bench {

// CPU seconds a process has used, all its threads included; nothing once it
// is gone.
inline std::optional<double> processCpuSeconds(pid_t pid) {
    clockid_t clock{};
    timespec now{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0)
        return std::nullopt;
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// When a process started, in clock ticks since boot (/proc/<pid>/stat): with
// its id, it names the process even where the id is used again.
// Field `field` (numbered from 1, as proc(5) numbers them) of
// /proc/<pid>/stat as a number; -1 when the process is gone.
inline long long processStatField(pid_t pid, int field) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // After "pid (name) ", whatever the name holds, comes field 3.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > field - 3 ? fields[field - 3].toLongLong() : -1;
}

inline long long processStartTicks(pid_t pid) { return processStatField(pid, 22); }

class TreeCpuMeter {
public:
    enum class From {
        now,    // what the tree's processes ran before is not counted
        launch, // the root was just launched: all the tree ever ran counts
    };

    TreeCpuMeter(pid_t root, From from) : m_root(root) {
        if (from == From::now)
            for (pid_t pid : processTree(m_root)) {
                const long long start = processStartTicks(pid);
                const std::optional<double> seconds = processCpuSeconds(pid);
                if (seconds && start >= 0)
                    m_processes[{pid, start}] = {*seconds, *seconds, false};
            }
    }

    // Reads every process of the tree; one that starts after the meter
    // counts from its start.
    void sample() {
        std::set<std::pair<pid_t, long long>> seen;
        for (pid_t pid : processTree(m_root)) {
            const long long start = processStartTicks(pid);
            const std::optional<double> seconds = processCpuSeconds(pid);
            if (!seconds || start < 0)
                continue;
            m_processes.try_emplace({pid, start}, Process{0, *seconds, false}).first->second.last = *seconds;
            seen.insert({pid, start});
        }
        for (auto& [key, process] : m_processes)
            if (!process.gone && !seen.contains(key))
                process.gone = true;
    }

    // CPU seconds the tree used since the meter began, read now.
    double seconds() {
        sample();
        double total = 0;
        for (const auto& [key, process] : m_processes)
            total += process.last - process.baseline;
        return total;
    }

    // Processes of the tree that ended since the meter began (seen by a
    // sample); the time each ran after its last sample is not counted.
    int ended() const {
        int count = 0;
        for (const auto& [key, process] : m_processes)
            count += process.gone ? 1 : 0;
        return count;
    }

private:
    struct Process {
        double baseline = 0;
        double last = 0;
        bool gone = false;
    };
    pid_t m_root;
    std::map<std::pair<pid_t, long long>, Process> m_processes;
};

} // namespace bench
