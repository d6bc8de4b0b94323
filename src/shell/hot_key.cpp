#include "shell/hot_key.h"

#include "shell/hot_keys_controller.h"

HotKey::HotKey(KeyCombo keyCombo, Handler keyDownHandler, Handler keyUpHandler)
    : identifier_(QUuid::createUuid()),
      keyCombo_(keyCombo),
      keyDownHandler_(std::move(keyDownHandler)),
      keyUpHandler_(std::move(keyUpHandler)) {
    HotKeysController::registerHotKey(*this);
}

HotKey::HotKey(Key key, std::uint64_t modifierFlags, Handler keyDownHandler, Handler keyUpHandler)
    : HotKey(KeyCombo(key, modifierFlags), std::move(keyDownHandler), std::move(keyUpHandler)) {}

HotKey::HotKey(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers, Handler keyDownHandler,
               Handler keyUpHandler)
    : HotKey(KeyCombo(carbonKeyCode, carbonModifiers), std::move(keyDownHandler), std::move(keyUpHandler)) {}

HotKey::~HotKey() { HotKeysController::unregisterHotKey(*this); }

void HotKey::setPaused(bool paused) {
    isPaused_ = paused;
    if (paused)
        HotKeysController::unregisterHotKey(*this);
    else
        HotKeysController::registerHotKey(*this);
}

bool HotKey::isActive() const { return HotKeysController::isActive(*this); }
