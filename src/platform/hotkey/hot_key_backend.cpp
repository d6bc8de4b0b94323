#include "platform/hotkey/hot_key_backend.h"

#include "platform/hotkey/xcb_hot_key_backend.h"

namespace platform {

namespace {

// Never destroyed, so that hot keys released late in the process's exit still find it.
std::unique_ptr<HotKeyBackend>& sharedSlot() {
    static auto* slot = new std::unique_ptr<HotKeyBackend>();
    return *slot;
}

}  // namespace

HotKeyBackend& HotKeyBackend::shared() {
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<XcbHotKeyBackend>();
    return *slot;
}

void HotKeyBackend::setShared(std::unique_ptr<HotKeyBackend> backend) {
    sharedSlot() = std::move(backend);
}

}  // namespace platform
