#pragma once

#include <algorithm>

namespace ui {

// When the next paint and flush of a window may start.
//
// A window that composes through OpenGL (windows do, for the web views they
// hold) composes and presents its whole image at every flush, whatever
// changed: with software rendering that is several milliseconds of the main
// thread for a caret's blink as for a whole page. Input that asks for a
// repaint faster than that (a wheel spun, a drag) would otherwise keep the
// thread flushing, and everything else waits behind it. So the flushes keep
// to one per frame of the screen, and after each one the thread is left
// free at least as long as that flush took (up to two frames), for the
// input and whatever else waits. Changes asked meanwhile are not lost: they
// are painted together in the flush that follows.
class FlushPacing {
public:
    explicit FlushPacing(double frameMs) : frameMs_(frameMs) {}

    // How long a flush asked at `nowMs` waits before it may start; 0: now.
    double waitMs(double nowMs) const {
        if (!flushedOnce_) return 0;
        const double cost = lastEndMs_ - lastStartMs_;
        const double earliest = std::max(lastStartMs_ + frameMs_, lastEndMs_ + std::min(cost, 2 * frameMs_));
        return earliest > nowMs ? earliest - nowMs : 0;
    }

    // A flush ran from `startMs` to `endMs` (its paint included).
    void flushed(double startMs, double endMs) {
        lastStartMs_ = startMs;
        lastEndMs_ = endMs;
        flushedOnce_ = true;
    }

    void setFrameMs(double frameMs) { frameMs_ = frameMs; }
    double frameMs() const { return frameMs_; }

private:
    double frameMs_;
    double lastStartMs_ = 0;
    double lastEndMs_ = 0;
    bool flushedOnce_ = false;
};

}  // namespace ui
