#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

namespace ui {
class Window;
}

// What must happen on every road that signs the user out (a forced sign-out
// after the service rejects the session, the account page's sign-out or
// deletion): feature windows stop their sessions and close, the sharing
// socket closes, so nothing keeps capturing or sending for a user who has
// left. Owners register a callback; it goes away with its owner. Main thread
// only.
class SignOutHooks {
public:
    static SignOutHooks& shared();

    // Runs `fn` at every sign-out while `owner` lives.
    void add(QObject* owner, std::function<void()> fn);
    // Closes `window` at the next sign-out, while it lives: for windows that
    // show the signed-in user's data and belong to no feature's stop.
    void closeAtSignOut(ui::Window* window);
    // Forgets every callback `owner` registered.
    void remove(QObject* owner);

    // Runs each registered callback once, in the order they were added.
    // Callbacks may add or remove callbacks; those added during a run wait
    // for the next sign-out.
    void run();

    std::size_t count() const;

private:
    struct Entry {
        QPointer<QObject> owner;
        std::function<void()> fn;
        std::uint64_t id;
    };
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};
