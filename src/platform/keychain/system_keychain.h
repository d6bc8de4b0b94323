#pragma once

#include "platform/keychain/keychain.h"

namespace platform {

// The desktop's keychain (Secret Service, KWallet) through QtKeychain. Each call
// waits for its job in a local event loop.
class SystemKeychain : public Keychain {
public:
    explicit SystemKeychain(QString service);

    ReadResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;

private:
    QString m_service;
};

} // namespace platform
