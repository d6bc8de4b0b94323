/*
 * Keeps one list of observers and delivers named notifications to them synchronously, in the order
 * they were added. Adding hands out a token, and that token is what delivery uses to find an entry
 * again after handlers have changed the list. An owner's destroyed signal leads to the same
 * removal a caller can ask for by owner. The list has no lock, so a post from another thread is
 * first queued to the application's thread.
 */
#include "platform/appkit/notification_center.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

namespace ui {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(QObject* owner, const QString& name, QObject* object,
                                                          Handler handler) {
    // Tokens count up from 1 and are not reused by removal, so a stale one matches nothing.
    const Token token = next_++;
    entries_.push_back({token, owner, owner != nullptr, name, object, std::move(handler)});
    // The property stays set after removeObserver, so an owner that is removed and added again
    // still has a single connection.
    if (owner) {
        // One connection per owner is enough; a second add finds it by the property.
        if (!owner->property("ui_nc_watched").toBool()) {
            owner->setProperty("ui_nc_watched", true);
            QObject::connect(owner, &QObject::destroyed, [this](QObject* gone) { ownerDestroyed(gone); });
        }
    }
    return token;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, QObject* object, Handler handler) {
    return addObserver(nullptr, name, object, std::move(handler));
}

void NotificationCenter::removeObserver(Token token) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }),
                   entries_.end());
}

void NotificationCenter::removeObserver(QObject* owner) {
    if (!owner) return;
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.hasOwner && e.owner == owner; }),
                   entries_.end());
}

void NotificationCenter::removeObserver(QObject* owner, const QString& name) {
    if (!owner) return;
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.hasOwner && e.owner == owner && e.name == name; }),
                   entries_.end());
}

// The signal comes from QObject's destructor, when the derived parts are already gone; the pointer
// is only compared here, not used.
void NotificationCenter::ownerDestroyed(QObject* owner) { removeObserver(owner); }

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo) {
    post(Notification{name, object, userInfo});
}

void NotificationCenter::post(const Notification& notification) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        // The lambda holds its own copy of the notification, since the caller's may be gone when
        // the event loop runs it. With no application object, delivery happens directly on the
        // calling thread.
        QMetaObject::invokeMethod(app, [this, notification] { post(notification); }, Qt::QueuedConnection);
        return;
    }
    // Observers added while posting do not hear this one; removed ones no longer do.
    std::vector<Token> targets;
    for (const Entry& e : entries_) {
        if (!e.name.isEmpty() && e.name != notification.name) continue;
        if (e.object && e.object != notification.object) continue;
        targets.push_back(e.token);
    }
    // Handlers may add or remove entries, which invalidates iterators, so each token is looked up
    // afresh. With targets 1, 2, 3, if the handler of 1 removes 2 and adds 4, then 3 is still
    // called, but 2 and 4 are not.
    for (Token token : targets) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; });
        if (it == entries_.end()) continue;
        Handler handler = it->handler;  // the handler may remove itself
        if (handler) handler(notification);
    }
}

int NotificationCenter::observerCount() const { return int(entries_.size()); }

}  // namespace ui
