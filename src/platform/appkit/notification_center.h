#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <vector>

namespace ui {

struct Notification {
    QString name;
    QObject* object = nullptr;
    QVariantMap userInfo;
};

// Broadcasts named notifications to observers on the main thread. An observer
// registered with an owner goes away when the owner is destroyed; one without
// an owner stays until removed by its token. Posting from another thread
// delivers later on the main thread.
class NotificationCenter {
public:
    using Token = std::uint64_t;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // name empty: every name; object none: from any sender.
    Token addObserver(QObject* owner, const QString& name, QObject* object, Handler handler);
    Token addObserver(const QString& name, QObject* object, Handler handler);
    void removeObserver(Token token);
    // Every observation of the owner (optionally only of one name).
    void removeObserver(QObject* owner);
    void removeObserver(QObject* owner, const QString& name);

    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

    int observerCount() const;

private:
    NotificationCenter() = default;
    struct Entry {
        Token token;
        QObject* owner;
        bool hasOwner;
        QString name;
        QObject* object;
        Handler handler;
    };
    void ownerDestroyed(QObject* owner);

    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace ui
