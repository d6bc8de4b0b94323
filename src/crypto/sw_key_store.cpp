#include "crypto/sw_key_store.h"

#include "crypto/diagnostic.h"
#include "platform/keychain/keychain_item_store.h"

#include <QStringDecoder>

using platform::KeychainItemStore;

std::optional<SwKeyStore::SecError> SwKeyStore::secError(std::int32_t rawValue) {
    switch (rawValue) {
    case -4: case -50: case -108: case -25291: case -25293: case -25299: case -25300: case -25308: case -26275:
    case -34018:
        return SecError(rawValue);
    default:
        return std::nullopt;
    }
}

const char* SwKeyStore::caseName(SecError error) {
    switch (error) {
    case SecError::unimplemented: return "unimplemented";
    case SecError::param: return "param";
    case SecError::allocate: return "allocate";
    case SecError::notAvailable: return "notAvailable";
    case SecError::authFailed: return "authFailed";
    case SecError::duplicateItem: return "duplicateItem";
    case SecError::itemNotFound: return "itemNotFound";
    case SecError::interactionNotAllowed: return "interactionNotAllowed";
    case SecError::decode: return "decode";
    case SecError::missingEntitlement: return "missingEntitlement";
    }
    return "unknownStatus";
}

SwKeyStore::SecError SwKeyStore::checkStatus(std::int32_t status, std::string_view operation,
                                             const std::source_location& where) {
    const SecError error = SecError(status);
    if (diagnosticLevel.load(std::memory_order_relaxed) >= 1) {
        crypto_detail::printDiagnosticLine(where, operation, "Tolkaro.SwKeyStore.SecError", caseName(error), status);
    }
    return error;
}

void SwKeyStore::upsertKey(const QString& pemKey, const QString& keyTag, const QVariantMap& options) {
    QVariantMap attributes = {
        {KeychainItemStore::kSecClass, KeychainItemStore::kSecClassKey},
        {KeychainItemStore::kSecAttrKeyType, KeychainItemStore::kSecAttrKeyTypeRSA},
        {KeychainItemStore::kSecAttrIsPermanent, true},
        {KeychainItemStore::kSecAttrApplicationTag, keyTag},
        {KeychainItemStore::kSecValueData, pemKey.toUtf8()},
    };
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        attributes.insert(it.key(), it.value());
    }
    KeychainItemStore& store = KeychainItemStore::shared();
    std::int32_t status = store.add(attributes);
    if (status == KeychainItemStore::duplicateItem) {
        // Replace in place rather than delete-then-add: a failed write must not lose the old key.
        status = store.replace(attributes);
    }
    if (status != 0) {
        throw checkStatus(status, "upsertKey(_:keyTag:options:)");
    }
}

QString SwKeyStore::getKey(const QString& keyTag) {
    const QVariantMap query = {
        {KeychainItemStore::kSecClass, KeychainItemStore::kSecClassKey},
        {KeychainItemStore::kSecAttrKeyType, KeychainItemStore::kSecAttrKeyTypeRSA},
        {KeychainItemStore::kSecAttrApplicationTag, keyTag},
        {KeychainItemStore::kSecReturnData, true},
    };
    QVariant result;
    const std::int32_t status = KeychainItemStore::shared().copyMatching(query, &result);
    if (status != 0) {
        throw checkStatus(status, "getKey(_:)");
    }
    if (result.typeId() == QMetaType::QByteArray) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder(result.toByteArray());
        if (!decoder.hasError()) {
            return text;
        }
    }
    throw checkStatus(std::int32_t(SecError::decode), "getKey(_:)");
}

void SwKeyStore::delKey(const QString& keyTag) {
    const QVariantMap query = {
        {KeychainItemStore::kSecClass, KeychainItemStore::kSecClassKey},
        {KeychainItemStore::kSecAttrApplicationTag, keyTag},
    };
    const std::int32_t status = KeychainItemStore::shared().deleteMatching(query);
    if (status != 0) {
        throw checkStatus(status, "delKey(_:)");
    }
}
