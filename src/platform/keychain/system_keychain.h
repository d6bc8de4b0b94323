#pragma once

#include "platform/keychain/keychain.h"

#include <QPointer>

#include <chrono>

namespace QKeychain {
class Job;
}

namespace platform {

// The desktop's keychain (Secret Service, KWallet) through QtKeychain. Each call
// waits for its job in a local event loop, for at most the bound given: a
// locked keychain asks for its password in a prompt that may never be answered,
// and the app must not wait on it. Such a call reports the keychain unavailable;
// its job stays open with its one prompt, and until that job ends every later
// call fails at once instead of raising another prompt.
class SystemKeychain : public Keychain {
public:
    explicit SystemKeychain(QString service, std::chrono::milliseconds bound = std::chrono::seconds(5));

    ReadResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;

    // An earlier call's job still waits for the keychain (its unlock prompt is open).
    bool isWaiting() const { return !m_waiting.isNull(); }

private:
    // Runs the job to its end, or until the bound passes (then false: the job is
    // left to finish on its own and delete itself).
    bool runToEnd(QKeychain::Job* job);

    QString m_service;
    std::chrono::milliseconds m_bound;
    QPointer<QKeychain::Job> m_waiting;
};

} // namespace platform
