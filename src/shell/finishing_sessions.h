#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

// Stopped sessions that still take their last answers into their own
// entries (each within a bound of its own), whatever page showed them. A
// sign-out lets them finish before the next account's pages open, so the
// accounts never share a moment of live work. Main thread only.
class FinishingSessions {
public:
    static FinishingSessions& shared();

    // `session` finishes until end(session), or until it is destroyed;
    // `finishNow` ends its wait at once.
    void begin(QObject* session, std::function<void()> finishNow);
    void end(QObject* session);
    bool isEmpty();

    // Runs `then` once no session is finishing (at once when none is); never
    // once `context` is gone.
    void whenNoneLeft(QObject* context, std::function<void()> then);
    // Ends every wait at once: each session keeps what it has.
    void finishAll();

private:
    void settle();

    struct Session {
        QPointer<QObject> object;
        std::function<void()> finishNow;
    };
    std::vector<Session> sessions_;
    struct Waiter {
        QPointer<QObject> context;
        std::function<void()> then;
    };
    std::vector<Waiter> waiters_;
};
