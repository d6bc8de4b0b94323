#pragma once

#include <QtGlobal>

#include <mutex>

// The closures an engine's owner set for its sessions, told apart by the
// generation each start takes: the running session's, and the stopped
// one's, whose recogniser still answers the end of its audio (its last
// final, what a resend hears, its failure). An event carries the generation
// of the recogniser that raised it and reaches only its own session's
// closures, never those of a session started after it. The engine changes
// the fields under `mutex`.
template <class Closures>
struct SessionClosures {
    mutable std::mutex mutex;
    quint64 delivering = 0; // the running session's generation; 0 while none runs
    Closures live;
    quint64 ended = 0; // the stopped session still answered; 0 when none
    Closures endedClosures;

    template <class F>
    void set(F Closures::*which, F closure) {
        std::lock_guard lock(mutex);
        live.*which = std::move(closure);
    }

    // The stopped session `generation` has delivered all it will: its
    // closures go, and its closure `which` (its end) goes to `done`, to be
    // called outside the lock. False when it is not the stopped one.
    template <class F>
    bool takeEnded(F Closures::*which, quint64 generation, F& done) {
        std::lock_guard lock(mutex);
        if (generation == 0 || generation != ended)
            return false;
        done = std::move(endedClosures.*which);
        ended = 0;
        endedClosures = {};
        return true;
    }

    // The closure of the session `generation` belongs to: the running one,
    // or the stopped one still being answered; none for any other.
    template <class F>
    F closureFor(F Closures::*which, quint64 generation) const {
        std::lock_guard lock(mutex);
        if (generation != 0 && generation == delivering)
            return live.*which;
        if (generation != 0 && generation == ended)
            return endedClosures.*which;
        return {};
    }
};
