#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

// PEM keys kept in the keychain under an application tag: add or replace,
// read back, delete. Failures are thrown as SwKeyStore::SecError values after
// one diagnostic line (never with the key in it). Calls go to the process's
// Keychain, whose desktop backend waits in a local event loop: call from the
// main thread (or one running an event loop).
class SwKeyStore {
public:
    SwKeyStore() = delete;

    // Keychain statuses; error code == raw value. A status outside these is
    // thrown with its own raw value and printed as "unknownStatus".
    enum class SecError : std::int32_t {
        unimplemented = -4,
        param = -50,
        allocate = -108,
        notAvailable = -25291,
        authFailed = -25293,
        duplicateItem = -25299,
        itemNotFound = -25300,
        interactionNotAllowed = -25308,
        decode = -26275,
        missingEntitlement = -34018,
    };
    static std::optional<SecError> secError(std::int32_t rawValue);
    static const char* caseName(SecError error);

    static inline std::atomic<std::int64_t> diagnosticLevel{1};

    // Stores the text under the tag; an RSA key item already there is
    // replaced in one write (the old one stays if that write fails). options
    // are set over the fixed attributes.
    static void upsertKey(const QString& pemKey, const QString& keyTag, const QVariantMap& options = {});
    static QString getKey(const QString& keyTag);
    // Deletes every key item under the tag, whatever its key type.
    static void delKey(const QString& keyTag);

    static SecError checkStatus(std::int32_t status, std::string_view operation,
                                const std::source_location& where = std::source_location::current());
};
