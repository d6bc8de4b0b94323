#include "platform/keychain/keychain_item_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace platform {
namespace {

// Query keys that steer the search rather than name an attribute.
bool isSearchControl(const QString& key) {
    return key == KeychainItemStore::kSecReturnData || key == QLatin1String("kSecMatchLimit") ||
           key == KeychainItemStore::kSecValueData;
}

QString entryName(const QString& tag) {
    return QStringLiteral("keychain-items/") +
           QString::fromLatin1(tag.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool matches(const QVariantMap& item, const QVariantMap& query) {
    for (auto it = query.cbegin(); it != query.cend(); ++it) {
        if (isSearchControl(it.key())) {
            continue;
        }
        if (!item.contains(it.key()) || QJsonValue::fromVariant(item.value(it.key())) != QJsonValue::fromVariant(it.value())) {
            return false;
        }
    }
    return true;
}

bool sameSlot(const QVariantMap& a, const QVariantMap& b) {
    for (const QString& key : {KeychainItemStore::kSecClass, KeychainItemStore::kSecAttrKeyType,
                               KeychainItemStore::kSecAttrApplicationTag}) {
        if (QJsonValue::fromVariant(a.value(key)) != QJsonValue::fromVariant(b.value(key))) {
            return false;
        }
    }
    return true;
}

std::mutex& storeLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<KeychainItemStore>& sharedStore() {
    static std::unique_ptr<KeychainItemStore> store = std::make_unique<KeychainItemStore>();
    return store;
}

QString tagOf(const QVariantMap& attributes) {
    const QVariant tag = attributes.value(KeychainItemStore::kSecAttrApplicationTag);
    return tag.typeId() == QMetaType::QString ? tag.toString() : QString();
}

} // namespace

std::int32_t KeychainItemStore::read(const QString& tag, QVariantList* items) {
    const Keychain::ReadResult stored = Keychain::shared().read(entryName(tag));
    items->clear();
    if (stored.status == Keychain::Status::notFound) {
        return success;
    }
    if (stored.status != Keychain::Status::ok) {
        return notAvailable;
    }
    const QJsonDocument document = QJsonDocument::fromJson(stored.value.toUtf8());
    if (!document.isArray()) {
        return decode;
    }
    for (const QJsonValue& value : document.array()) {
        QVariantMap item = value.toObject().value(QStringLiteral("attributes")).toObject().toVariantMap();
        const QString data = value.toObject().value(QStringLiteral("data")).toString();
        item.insert(kSecValueData, QByteArray::fromBase64(data.toLatin1()));
        items->append(item);
    }
    return success;
}

std::int32_t KeychainItemStore::write(const QString& tag, const QVariantList& items) {
    if (items.isEmpty()) {
        return Keychain::shared().remove(entryName(tag)).isEmpty() ? success : notAvailable;
    }
    QJsonArray array;
    for (const QVariant& value : items) {
        QVariantMap attributes = value.toMap();
        const QByteArray data = attributes.take(kSecValueData).toByteArray();
        QJsonObject item;
        item.insert(QStringLiteral("attributes"), QJsonObject::fromVariantMap(attributes));
        item.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
        array.append(item);
    }
    const QString text = QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    return Keychain::shared().write(entryName(tag), text).isEmpty() ? success : notAvailable;
}

std::int32_t KeychainItemStore::add(const QVariantMap& attributes) {
    const QString tag = tagOf(attributes);
    if (tag.isEmpty() || !attributes.contains(kSecClass)) {
        return param;
    }
    std::lock_guard guard(storeLock());
    QVariantList items;
    if (const std::int32_t status = read(tag, &items); status != success) {
        return status;
    }
    for (const QVariant& item : items) {
        if (sameSlot(item.toMap(), attributes)) {
            return duplicateItem;
        }
    }
    items.append(attributes);
    return write(tag, items);
}

std::int32_t KeychainItemStore::replace(const QVariantMap& attributes) {
    const QString tag = tagOf(attributes);
    if (tag.isEmpty() || !attributes.contains(kSecClass)) {
        return param;
    }
    std::lock_guard guard(storeLock());
    QVariantList items;
    if (const std::int32_t status = read(tag, &items); status != success) {
        return status;
    }
    QVariantList kept;
    for (const QVariant& item : items) {
        if (!sameSlot(item.toMap(), attributes)) {
            kept.append(item);
        }
    }
    kept.append(attributes);
    return write(tag, kept);
}

std::int32_t KeychainItemStore::copyMatching(const QVariantMap& query, QVariant* result) {
    const QString tag = tagOf(query);
    if (tag.isEmpty()) {
        return param;
    }
    std::lock_guard guard(storeLock());
    QVariantList items;
    if (const std::int32_t status = read(tag, &items); status != success) {
        return status;
    }
    for (const QVariant& item : items) {
        if (matches(item.toMap(), query)) {
            if (result != nullptr) {
                *result = query.value(kSecReturnData).toBool() ? item.toMap().value(kSecValueData) : QVariant();
            }
            return success;
        }
    }
    return itemNotFound;
}

std::int32_t KeychainItemStore::deleteMatching(const QVariantMap& query) {
    const QString tag = tagOf(query);
    if (tag.isEmpty()) {
        return param;
    }
    std::lock_guard guard(storeLock());
    QVariantList items;
    if (const std::int32_t status = read(tag, &items); status != success) {
        return status;
    }
    QVariantList kept;
    for (const QVariant& item : items) {
        if (!matches(item.toMap(), query)) {
            kept.append(item);
        }
    }
    if (kept.size() == items.size()) {
        return itemNotFound;
    }
    return write(tag, kept);
}

KeychainItemStore& KeychainItemStore::shared() { return *sharedStore(); }

void KeychainItemStore::setShared(std::unique_ptr<KeychainItemStore> store) {
    sharedStore() = store ? std::move(store) : std::make_unique<KeychainItemStore>();
}

} // namespace platform
