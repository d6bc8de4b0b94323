#include "platform/keychain/memory_keychain.h"

namespace platform {

namespace {
const QString kUnavailable = QStringLiteral("keychain unavailable");
}

Keychain::ReadResult MemoryKeychain::read(const QString& key) {
    if (m_unavailable)
        return {Status::unavailable, {}, kUnavailable};
    auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        return {Status::notFound, {}, {}};
    return {Status::ok, *it, {}};
}

QString MemoryKeychain::write(const QString& key, const QString& value) {
    if (m_unavailable)
        return kUnavailable;
    m_items.insert(key, value);
    return {};
}

QString MemoryKeychain::remove(const QString& key) {
    if (m_unavailable)
        return kUnavailable;
    m_items.remove(key);
    return {};
}

} // namespace platform
