#pragma once

#include "platform/keychain/keychain.h"

#include <QHash>

namespace platform {

// Test backend: secrets kept in memory for the life of the object. Can be told
// to behave as an unavailable keychain.
class MemoryKeychain : public Keychain {
public:
    ReadResult read(const QString& key) override;
    QString write(const QString& key, const QString& value) override;
    QString remove(const QString& key) override;

    void setUnavailable(bool unavailable) { m_unavailable = unavailable; }
    const QHash<QString, QString>& items() const { return m_items; }

private:
    QHash<QString, QString> m_items;
    bool m_unavailable = false;
};

} // namespace platform
