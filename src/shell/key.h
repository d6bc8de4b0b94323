#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// The keys of a keyboard that a hot key can name, each with the platform's
// virtual key code (the ANSI layout codes: A is 0x00, J is 0x26).
enum class Key {
    a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    zero, one, two, three, four, five, six, seven, eight, nine,
    period, quote, rightBracket, semicolon, slash, backslash, comma, equal, grave, leftBracket, minus,
    space, tab, return_, command, rightCommand, option, rightOption, control, rightControl, shift, rightShift,
    function, capsLock, pageUp, pageDown, home, end, upArrow, rightArrow, downArrow, leftArrow,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, f20,
    keypad0, keypad1, keypad2, keypad3, keypad4, keypad5, keypad6, keypad7, keypad8, keypad9,
    keypadClear, keypadDecimal, keypadDivide, keypadEnter, keypadEquals, keypadMinus, keypadMultiply, keypadPlus,
    escape, delete_, forwardDelete, help, volumeUp, volumeDown, mute,
};

// The key's virtual key code.
std::uint32_t carbonKeyCode(Key key);
// The key of a virtual key code; none for a code no key has (0x0A, for instance).
std::optional<Key> keyFromCarbonKeyCode(std::uint32_t code);
// The key's display text: "J", "⌘", "⎋", "↩︎" ...
QString keyDescription(Key key);
// The key named by a text, compared in lower case: a case name ("t",
// "rightbracket", "f13"), a symbol ("⌘", "⇥") or a character ("0", "[").
// None for anything else ("esc").
std::optional<Key> keyFromString(const QString& text);
