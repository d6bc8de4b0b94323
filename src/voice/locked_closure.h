#pragma once

#include <mutex>

// A closure that the main thread replaces while event threads call it: set()
// and get() are serialised, and the caller runs its copy outside the lock.
template <class F>
class LockedClosure {
public:
    void set(F closure) {
        std::lock_guard lock(mutex_);
        closure_ = std::move(closure);
    }
    F get() const {
        std::lock_guard lock(mutex_);
        return closure_;
    }

private:
    mutable std::mutex mutex_;
    F closure_;
};
