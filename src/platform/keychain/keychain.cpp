#include "platform/keychain/keychain.h"

#include "platform/keychain/memory_keychain.h"
#include "platform/keychain/system_keychain.h"

#include <QStandardPaths>

namespace platform {

namespace {

std::unique_ptr<Keychain>& sharedSlot() {
    static std::unique_ptr<Keychain> slot;
    return slot;
}

} // namespace

Keychain& Keychain::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        if (QStandardPaths::isTestModeEnabled())
            slot = std::make_unique<MemoryKeychain>();
        else
            slot = std::make_unique<SystemKeychain>(QStringLiteral("Tolkaro"));
    }
    return *slot;
}

void Keychain::setShared(std::unique_ptr<Keychain> keychain) {
    sharedSlot() = std::move(keychain);
}

} // namespace platform
