#pragma once

#include "platform/keychain/keychain.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>

namespace platform {

// Keychain items found by attributes (class, key type, application tag, …),
// the way a keychain's item API works: add, copy the first match's data,
// delete every match. Statuses are the keychain's: 0, or one of the negative
// codes below. Items live in the process's Keychain, one entry per
// application tag holding that tag's items (attributes and Base64 data).
class KeychainItemStore {
public:
    enum Status : std::int32_t {
        success = 0,
        param = -50,
        notAvailable = -25291,
        duplicateItem = -25299,
        itemNotFound = -25300,
        decode = -26275,
    };

    // Attribute keys and values, named as the keychain API names them.
    static inline const QString kSecClass = QStringLiteral("kSecClass");
    static inline const QString kSecClassKey = QStringLiteral("kSecClassKey");
    static inline const QString kSecAttrKeyType = QStringLiteral("kSecAttrKeyType");
    static inline const QString kSecAttrKeyTypeRSA = QStringLiteral("kSecAttrKeyTypeRSA");
    static inline const QString kSecAttrIsPermanent = QStringLiteral("kSecAttrIsPermanent");
    static inline const QString kSecAttrApplicationTag = QStringLiteral("kSecAttrApplicationTag");
    static inline const QString kSecValueData = QStringLiteral("kSecValueData");
    static inline const QString kSecReturnData = QStringLiteral("kSecReturnData");

    virtual ~KeychainItemStore() = default;

    // Adds one item (attributes with its kSecValueData); duplicateItem when an
    // item of the same class, key type and tag exists.
    virtual std::int32_t add(const QVariantMap& attributes);
    // The data of the first item matching every attribute of the query.
    virtual std::int32_t copyMatching(const QVariantMap& query, QVariant* result);
    // Deletes every matching item; itemNotFound when none matches.
    virtual std::int32_t deleteMatching(const QVariantMap& query);
    // Puts the item in place of those of the same class, key type and tag, in
    // one write of the tag's entry: a failed write leaves the old items.
    virtual std::int32_t replace(const QVariantMap& attributes);

    // The process's store over Keychain::shared(); tests may replace it.
    static KeychainItemStore& shared();
    static void setShared(std::unique_ptr<KeychainItemStore> store);

private:
    std::int32_t write(const QString& tag, const QVariantList& items);
    std::int32_t read(const QString& tag, QVariantList* items);
};

} // namespace platform
