#include "shell/hot_keys_controller.h"

#include <map>
#include <vector>

#include "platform/hotkey/hot_key_backend.h"
#include "shell/hot_key.h"

namespace {

struct HotKeyBox {
    QUuid identifier;
    HotKey* hotKey = nullptr;  // a hot key unregisters itself before it dies
    KeyCombo keyCombo;
    bool grabbed = false;
};

struct Registry {
    std::map<std::uint32_t, HotKeyBox> boxes;  // by id, so oldest first
    std::uint32_t lastHotKeyID = 0;
};

// Never destroyed: hot keys may be released during the process's exit.
Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

const HotKeyBox* findBox(const HotKey& hotKey, std::uint32_t* id = nullptr) {
    for (const auto& [boxID, box] : registry().boxes) {
        if (box.identifier == hotKey.identifier()) {
            if (id)
                *id = boxID;
            return &box;
        }
    }
    return nullptr;
}

bool combinationHeldByOthers(const KeyCombo& combo, std::uint32_t exceptID) {
    for (const auto& [boxID, box] : registry().boxes)
        if (boxID != exceptID && box.grabbed && box.keyCombo == combo)
            return true;
    return false;
}

}  // namespace

void HotKeysController::registerHotKey(HotKey& hotKey) {
    if (findBox(hotKey))
        return;
    Registry& reg = registry();
    const std::uint32_t id = ++reg.lastHotKeyID;
    HotKeyBox box{hotKey.identifier(), &hotKey, hotKey.keyCombo(), false};

    platform::HotKeyBackend& backend = platform::HotKeyBackend::shared();
    box.grabbed = combinationHeldByOthers(box.keyCombo, id) ||
                  backend.grab(box.keyCombo.carbonKeyCode, box.keyCombo.carbonModifiers);
    if (box.grabbed)
        backend.setPressHandler(&HotKeysController::handleKeyEvent);
    reg.boxes.emplace(id, box);
}

void HotKeysController::unregisterHotKey(const HotKey& hotKey) {
    std::uint32_t id = 0;
    const HotKeyBox* box = findBox(hotKey, &id);
    if (!box)
        return;
    const KeyCombo combo = box->keyCombo;
    const bool grabbed = box->grabbed;
    registry().boxes.erase(id);
    if (grabbed && !combinationHeldByOthers(combo, id))
        platform::HotKeyBackend::shared().ungrab(combo.carbonKeyCode, combo.carbonModifiers);
}

bool HotKeysController::isRegistered(const HotKey& hotKey) { return findBox(hotKey) != nullptr; }

bool HotKeysController::isActive(const HotKey& hotKey) {
    const HotKeyBox* box = findBox(hotKey);
    return box && box->grabbed;
}

std::optional<std::uint32_t> HotKeysController::hotKeyID(const HotKey& hotKey) {
    std::uint32_t id = 0;
    if (!findBox(hotKey, &id))
        return std::nullopt;
    return id;
}

std::uint32_t HotKeysController::lastHotKeyID() { return registry().lastHotKeyID; }

bool HotKeysController::handleKeyEvent(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers, bool pressed) {
    const KeyCombo combo(carbonKeyCode, carbonModifiers);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, box] : registry().boxes)
        if (box.grabbed && box.keyCombo == combo)
            ids.push_back(id);

    bool handled = false;
    for (std::uint32_t id : ids) {
        // A handler may destroy or pause hot keys: look each one up again.
        auto found = registry().boxes.find(id);
        if (found == registry().boxes.end() || !found->second.hotKey)
            continue;
        HotKey* hotKey = found->second.hotKey;
        if (hotKey->isPaused())
            continue;
        const HotKey::Handler handler = pressed ? hotKey->keyDownHandler() : hotKey->keyUpHandler();
        if (!handler)
            continue;
        handler();
        handled = true;
    }
    return handled;
}
