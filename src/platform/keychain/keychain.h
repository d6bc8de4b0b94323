#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Where secrets (tokens, remembered passwords) live instead of the plain
// preferences document. Calls are synchronous and run on the main thread.
class Keychain {
public:
    enum class Status { ok, notFound, unavailable };

    struct ReadResult {
        Status status = Status::notFound;
        QString value;
        QString error; // the backend's text when status is unavailable
    };

    virtual ~Keychain() = default;

    virtual ReadResult read(const QString& key) = 0;
    // Returns an empty text on success, otherwise the backend's error text.
    virtual QString write(const QString& key, const QString& value) = 0;
    // Removing an absent secret succeeds.
    virtual QString remove(const QString& key) = 0;

    // The process's keychain: the system keychain, or an in-memory store while
    // QStandardPaths test mode is on, so that test runs never touch real secrets.
    static Keychain& shared();
    // Replaces the process's keychain (tests, or a different backend).
    static void setShared(std::unique_ptr<Keychain> keychain);
};

} // namespace platform
