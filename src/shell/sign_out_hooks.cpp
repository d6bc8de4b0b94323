#include "shell/sign_out_hooks.h"

#include "platform/appkit/window.h"

#include <algorithm>

SignOutHooks& SignOutHooks::shared() {
    static SignOutHooks hooks;
    return hooks;
}

void SignOutHooks::add(QObject* owner, std::function<void()> fn) {
    if (!owner || !fn) return;
    entries_.push_back({QPointer<QObject>(owner), std::move(fn), nextId_++});
}

void SignOutHooks::closeAtSignOut(ui::Window* window) {
    if (!window) return;
    QPointer<ui::Window> weak(window);
    add(window, [weak] {
        if (weak) weak->close();
    });
}

void SignOutHooks::remove(QObject* owner) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [owner](const Entry& e) { return e.owner == owner; }),
                   entries_.end());
}

void SignOutHooks::run() {
    // Dead owners' callbacks are dropped; the rest run in order. The list is
    // read by id so that callbacks may change it while it runs.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [](const Entry& e) { return e.owner.isNull(); }),
                   entries_.end());
    const std::uint64_t last = nextId_;
    std::uint64_t done = 0;
    for (;;) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
            return e.id > done && e.id < last && !e.owner.isNull();
        });
        if (it == entries_.end()) break;
        done = it->id;
        std::function<void()> fn = it->fn;
        fn();
    }
}

std::size_t SignOutHooks::count() const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const Entry& e) { return !e.owner.isNull(); }));
}
