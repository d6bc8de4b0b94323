#include "shell/finishing_sessions.h"

#include <algorithm>
#include <utility>

FinishingSessions& FinishingSessions::shared() {
    static FinishingSessions sessions;
    return sessions;
}

void FinishingSessions::begin(QObject* session, std::function<void()> finishNow) {
    if (!session) return;
    if (std::any_of(sessions_.begin(), sessions_.end(), [session](const Session& s) { return s.object == session; }))
        return;
    sessions_.push_back({QPointer<QObject>(session), std::move(finishNow)});
    // A session destroyed without its end counts as ended.
    QObject::connect(session, &QObject::destroyed, [this] { settle(); });
}

void FinishingSessions::end(QObject* session) {
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                   [session](const Session& s) { return s.object == session; }),
                    sessions_.end());
    settle();
}

bool FinishingSessions::isEmpty() {
    sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(), [](const Session& s) { return !s.object; }),
                    sessions_.end());
    return sessions_.empty();
}

void FinishingSessions::whenNoneLeft(QObject* context, std::function<void()> then) {
    if (!then) return;
    if (isEmpty()) {
        then();
        return;
    }
    waiters_.push_back({QPointer<QObject>(context), std::move(then)});
}

void FinishingSessions::finishAll() {
    // Each call may end its session (and others) in turn.
    const auto sessions = sessions_;
    for (const Session& session : sessions)
        if (session.object && session.finishNow) session.finishNow();
    settle();
}

void FinishingSessions::settle() {
    if (!isEmpty()) return;
    auto waiters = std::exchange(waiters_, {});
    for (auto& waiter : waiters)
        if (waiter.context) waiter.then();
}
