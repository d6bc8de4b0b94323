#pragma once

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <vector>

#include "shell/key.h"

// Hot-key modifier bits (command 0x100, shift 0x200, option 0x800, control
// 0x1000) of event modifier flags (ui::ModifierFlag); other flags are dropped.
std::uint32_t carbonFlags(std::uint64_t modifierFlags);
// The reverse: event modifier flags of hot-key modifier bits; other bits are dropped.
std::uint64_t modifierFlagsFromCarbonFlags(std::uint32_t carbonFlags);
// "⌃", "⌥", "⇧", "⌘" for the flags that are set, in that order.
QString modifierFlagsDescription(std::uint64_t modifierFlags);

// A key code and the hot-key modifier bits that must be held with it.
struct KeyCombo {
    std::uint32_t carbonKeyCode = 0;
    std::uint32_t carbonModifiers = 0;

    KeyCombo() = default;
    KeyCombo(std::uint32_t keyCode, std::uint32_t modifiers) : carbonKeyCode(keyCode), carbonModifiers(modifiers) {}
    // modifierFlags are event modifier flags (ui::ModifierFlag).
    KeyCombo(Key key, std::uint64_t modifierFlags);
    // Needs both "keyCode" and "modifiers" as integers within 0 ... 2^32 - 1.
    static std::optional<KeyCombo> fromDictionary(const QVariantMap& dictionary);

    std::optional<Key> key() const { return keyFromCarbonKeyCode(carbonKeyCode); }
    // None stores the code 0.
    void setKey(std::optional<Key> key) { carbonKeyCode = key ? ::carbonKeyCode(*key) : 0; }
    std::uint64_t modifiers() const { return modifierFlagsFromCarbonFlags(carbonModifiers); }
    void setModifiers(std::uint64_t modifierFlags) { carbonModifiers = carbonFlags(modifierFlags); }

    // {"keyCode": code, "modifiers": bits}
    QVariantMap dictionary() const;
    // The modifier symbols followed by the key's text ("⌘J"); the key part is
    // left out for a code that no key has.
    QString description() const;

    bool operator==(const KeyCombo&) const = default;

    // The system's own shortcuts. The Linux desktops keep no list that can be
    // read, so this is empty.
    static std::vector<KeyCombo> systemKeyCombos();
    // The key equivalents of the application's main menu, depth first; empty
    // without a main menu.
    static std::vector<KeyCombo> mainMenuKeyCombos();
    // The 46 shortcuts that applications commonly use (Command-Q, Command-C ...).
    static std::vector<KeyCombo> standardKeyCombos();
};
