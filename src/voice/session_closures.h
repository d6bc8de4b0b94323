#pragma once

#include <QtGlobal>

#include <map>
#include <mutex>

// The closures an engine's owner set for its sessions, told apart by the
// generation each start takes: the running session's, and those of every
// stopped session whose recogniser still answers the end of its audio (its
// last final, what a resend hears, its failure). An event carries the
// generation of the recogniser that raised it and reaches only its own
// session's closures, never those of a session started after it; a stopped
// session's closures stay until it has ended, however many sessions were
// started and stopped after it. The engine changes the fields under `mutex`.
template <class Closures>
struct SessionClosures {
    mutable std::mutex mutex;
    quint64 delivering = 0; // the running session's generation; 0 while none runs
    Closures live;
    std::map<quint64, Closures> ended; // the stopped sessions still answered, by generation

    template <class F>
    void set(F Closures::*which, F closure) {
        std::lock_guard lock(mutex);
        live.*which = std::move(closure);
    }

    // The stopped session `generation` has delivered all it will: its
    // closures go, and its closure `which` (its end) goes to `done`, to be
    // called outside the lock. False when it is no stopped session still
    // answered.
    template <class F>
    bool takeEnded(F Closures::*which, quint64 generation, F& done) {
        std::lock_guard lock(mutex);
        const auto it = ended.find(generation);
        if (generation == 0 || it == ended.end())
            return false;
        done = std::move(it->second.*which);
        ended.erase(it);
        return true;
    }

    // The closure of the session `generation` belongs to: the running one,
    // or a stopped one still being answered; none for any other.
    template <class F>
    F closureFor(F Closures::*which, quint64 generation) const {
        std::lock_guard lock(mutex);
        if (generation == 0)
            return {};
        if (generation == delivering)
            return live.*which;
        const auto it = ended.find(generation);
        if (it != ended.end())
            return it->second.*which;
        return {};
    }
};
