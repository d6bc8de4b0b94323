#pragma once

// How the benchmarks' fixtures wait: every wait for a state has a bound, so
// that a fixture that never reaches the state it measures fails with the
// reason (state.SkipWithError, or a message and a non-zero exit) instead of
// printing a figure of some other state or waiting for ever.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace bench {

// What a fixture waits at most for a state it needs, unless it says otherwise.
inline constexpr int kFixtureWaitMs = 60000;

// Runs the event loop for `ms`.
inline void spinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Runs the event loop until `done` holds (true) or `ms` have gone (false),
// never sleeping: for a state another thread brings about without telling
// the event loop.
inline bool spinUntil(const std::function<bool()>& done, int ms = kFixtureWaitMs) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The same for a state that only this thread's events bring about: sleeps
// between events, so that the thread's CPU time while it waits is its
// events' (a timer at the bound wakes the last sleep).
inline bool sleepUntil(const std::function<bool()>& done, int ms = kFixtureWaitMs) {
    QDeadlineTimer deadline(ms);
    QTimer bound;
    bound.setSingleShot(true);
    bound.start(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace bench
