#pragma once

#include <QUuid>
#include <cstdint>
#include <optional>

class HotKey;

// The process's registry of hot keys: registers combinations with the key-grab
// backend (platform::HotKeyBackend::shared()) and runs the handlers of the hot
// keys whose combination is pressed. Static state only, main thread only.
//
// Several registered hot keys may hold the same combination: it is grabbed
// once and given back when the last of them is unregistered, so replacing a
// hot key by one with the same combination never loses the key, whichever is
// destroyed first. A press runs the handlers of all of them, oldest first.
class HotKeysController {
public:
    HotKeysController() = delete;

    // Registers the hot key unless it is registered already (also when its
    // grab was refused: that is retried only after unregistering it).
    static void registerHotKey(HotKey& hotKey);
    // Unregisters it; nothing when it is not registered.
    static void unregisterHotKey(const HotKey& hotKey);

    static bool isRegistered(const HotKey& hotKey);
    // Registered and its combination grabbed.
    static bool isActive(const HotKey& hotKey);
    // The id of the hot key's registration; none when not registered.
    static std::optional<std::uint32_t> hotKeyID(const HotKey& hotKey);
    // The last id given out; ids start at 1 and are never reused.
    static std::uint32_t lastHotKeyID();

    // Called by the backend for a press (pressed true) or release of a
    // grabbed combination. Returns whether a handler ran.
    static bool handleKeyEvent(std::uint32_t carbonKeyCode, std::uint32_t carbonModifiers, bool pressed);
};
