#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>

class QTimer;

// The process's registry of named repeating timers: a page schedules a timer
// under a name and later cancels it by the same name, without keeping the
// timer. Timers run on the main thread's event loop; schedule and cancel from
// the main thread.
class MCGCDTimer {
public:
    static MCGCDTimer& shared();

    // The clock of a live session: the name its timer has in the registry
    // (one clock at a time: the live pages run one session at a time), and
    // the text it shows after a number of seconds, "HH:MM:SS".
    static inline const QString sessionClockName = QStringLiteral("GCDTimer_timeCut");
    static QString sessionClockText(int seconds);

    // Schedules the action every timeInterval seconds, the first time one
    // interval from now; a one-shot timer (repeats false) cancels itself
    // after its action. Nothing happens when the name is already scheduled:
    // the running timer keeps its interval and action.
    void scheduledDispatchTimer(const QString& name, double timeInterval, bool repeats,
                                std::function<void()> action);
    // Stops the timer and frees its name, printing "定时器取消" and the name;
    // nothing (and no line) when the name is not scheduled.
    void cancelTimer(const QString& name);

    // The names scheduled now.
    QStringList timerNames() const;
    bool hasTimer(const QString& name) const { return timerContainer_.count(name) > 0; }

private:
    MCGCDTimer() = default;

    std::map<QString, QTimer*> timerContainer_;
    QObject context_;  // parent of the timers
};
