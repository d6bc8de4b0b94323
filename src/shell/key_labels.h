#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "shell/key.h"
#include "shell/key_combo.h"

// What the program's texts call the keys it listens for. Every text that
// names a key derives it from the bound combination here, so a text never
// names a key the program does not listen for.

// The hot key that opens the region selector (grabbed for the whole desktop).
KeyCombo regionHotKeyCombo();
// The hot key that starts and stops the region's real-time translation, from
// the stored names "screen_key_one" ("control", "option" or "command";
// anything else is command) and "screen_key_two" (a key name, "T" when none
// is stored). None when the stored key name names no key.
std::optional<KeyCombo> screenTranslateHotKeyCombo();

// A desktop-wide hot key as its keyboard labels read on Linux, modifiers
// first in the order Ctrl, Alt, Shift, Super: "Super+J", "Ctrl+Alt+T".
// (The grab holds the command modifier on the Super key.)
QString hotKeyLabel(const KeyCombo& combo);
// A shortcut inside a window ("Ctrl+K"): within a window the command
// modifier is the Ctrl key.
QString windowShortcutLabel(Key key, std::uint64_t modifierFlags);

// The stored modifier names of the screen hot key, in the order a chooser
// lists them, and the key label each stands for ("control" is "Ctrl",
// "option" is "Alt", "command" is "Super"); any other text is its own label.
QStringList hotKeyModifierNames();
QString hotKeyModifierLabel(const QString& storedName);
// The stored name of a label (the reverse); any other text is its own name.
QString hotKeyModifierName(const QString& label);
