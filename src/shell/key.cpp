#include "shell/key.h"

#include <QStringList>
#include <array>

namespace {

struct KeyInfo {
    Key key;
    std::uint32_t code;
    const char* name;         // the case name, lower case
    const char* description;  // UTF-8
    const char* aliases;      // further names, separated by '\x1f'
};

// One row per key, in the enumeration's order.
const std::array<KeyInfo, 113> kKeys = {{
    {Key::a, 0x00, "a", "A", ""}, {Key::b, 0x0B, "b", "B", ""}, {Key::c, 0x08, "c", "C", ""},
    {Key::d, 0x02, "d", "D", ""}, {Key::e, 0x0E, "e", "E", ""}, {Key::f, 0x03, "f", "F", ""},
    {Key::g, 0x05, "g", "G", ""}, {Key::h, 0x04, "h", "H", ""}, {Key::i, 0x22, "i", "I", ""},
    {Key::j, 0x26, "j", "J", ""}, {Key::k, 0x28, "k", "K", ""}, {Key::l, 0x25, "l", "L", ""},
    {Key::m, 0x2E, "m", "M", ""}, {Key::n, 0x2D, "n", "N", ""}, {Key::o, 0x1F, "o", "O", ""},
    {Key::p, 0x23, "p", "P", ""}, {Key::q, 0x0C, "q", "Q", ""}, {Key::r, 0x0F, "r", "R", ""},
    {Key::s, 0x01, "s", "S", ""}, {Key::t, 0x11, "t", "T", ""}, {Key::u, 0x20, "u", "U", ""},
    {Key::v, 0x09, "v", "V", ""}, {Key::w, 0x0D, "w", "W", ""}, {Key::x, 0x07, "x", "X", ""},
    {Key::y, 0x10, "y", "Y", ""}, {Key::z, 0x06, "z", "Z", ""},
    {Key::zero, 0x1D, "zero", "0", "0"}, {Key::one, 0x12, "one", "1", "1"},
    {Key::two, 0x13, "two", "2", "2"}, {Key::three, 0x14, "three", "3", "3"},
    {Key::four, 0x15, "four", "4", "4"}, {Key::five, 0x17, "five", "5", "5"},
    {Key::six, 0x16, "six", "6", "6"}, {Key::seven, 0x1A, "seven", "7", "7"},
    {Key::eight, 0x1C, "eight", "8", "8"}, {Key::nine, 0x19, "nine", "9", "9"},
    {Key::period, 0x2F, "period", ".", "."}, {Key::quote, 0x27, "quote", "\"", "\""},
    {Key::rightBracket, 0x1E, "rightbracket", "]", "]"}, {Key::semicolon, 0x29, "semicolon", ";", ";"},
    {Key::slash, 0x2C, "slash", "/", "/"}, {Key::backslash, 0x2A, "backslash", "\\", "\\"},
    {Key::comma, 0x2B, "comma", ",", ","}, {Key::equal, 0x18, "equal", "=", "="},
    {Key::grave, 0x32, "grave", "`", "`\x1f\xcb\x8b\x1f\xef\xbd\x80"},
    {Key::leftBracket, 0x21, "leftbracket", "[", "["}, {Key::minus, 0x1B, "minus", "-", "-"},
    {Key::space, 0x31, "space", "\xe2\x90\xa3", " \x1f\xe2\x90\xa3"},
    {Key::tab, 0x30, "tab", "\xe2\x87\xa5", "\t\x1f\xe2\x87\xa5"},
    {Key::return_, 0x24, "return", "\xe2\x86\xa9\xef\xb8\x8e",
     "\r\x1f\xe2\x86\xa9\xef\xb8\x8e\x1f\xe2\x8f\x8e\x1f\xe2\xae\x90"},
    {Key::command, 0x37, "command", "\xe2\x8c\x98", "\xe2\x8c\x98\x1f\xef\xa3\xbf"},
    {Key::rightCommand, 0x36, "rightcommand", "\xe2\x8c\x98", ""},
    {Key::option, 0x3A, "option", "\xe2\x8c\xa5", "\xe2\x8c\xa5"},
    {Key::rightOption, 0x3D, "rightoption", "\xe2\x8c\xa5", ""},
    {Key::control, 0x3B, "control", "\xe2\x8c\x83", "\xe2\x8c\x83"},
    {Key::rightControl, 0x3E, "rightcontrol", "\xe2\x8c\x83", ""},
    {Key::shift, 0x38, "shift", "\xe2\x87\xa7", "\xe2\x87\xa7"},
    {Key::rightShift, 0x3C, "rightshift", "\xe2\x87\xa7", ""},
    {Key::function, 0x3F, "function", "fn", "fn"},
    {Key::capsLock, 0x39, "capslock", "\xe2\x87\xaa", "\xe2\x87\xaa"},
    {Key::pageUp, 0x74, "pageup", "\xe2\x87\x9e", "\xe2\x87\x9e"},
    {Key::pageDown, 0x79, "pagedown", "\xe2\x87\x9f", "\xe2\x87\x9f"},
    {Key::home, 0x73, "home", "\xe2\x86\x96", "\xe2\x86\x96"},
    {Key::end, 0x77, "end", "\xe2\x86\x98", "\xe2\x86\x98"},
    {Key::upArrow, 0x7E, "uparrow", "\xe2\x86\x91", "\xe2\x86\x91"},
    {Key::rightArrow, 0x7C, "rightarrow", "\xe2\x86\x92", "\xe2\x86\x92"},
    {Key::downArrow, 0x7D, "downarrow", "\xe2\x86\x93", "\xe2\x86\x93"},
    {Key::leftArrow, 0x7B, "leftarrow", "\xe2\x86\x90", "\xe2\x86\x90"},
    {Key::f1, 0x7A, "f1", "\xef\xa1\xa0" "F1", "\xef\xa1\xa0" "F1"},
    {Key::f2, 0x78, "f2", "\xef\xa1\xa0" "F2", "\xef\xa1\xa0" "F2"},
    {Key::f3, 0x63, "f3", "\xef\xa1\xa0" "F3", "\xef\xa1\xa0" "F3"},
    {Key::f4, 0x76, "f4", "\xef\xa1\xa0" "F4", "\xef\xa1\xa0" "F4"},
    {Key::f5, 0x60, "f5", "\xef\xa1\xa0" "F5", "\xef\xa1\xa0" "F5"},
    {Key::f6, 0x61, "f6", "\xef\xa1\xa0" "F6", "\xef\xa1\xa0" "F6"},
    {Key::f7, 0x62, "f7", "\xef\xa1\xa0" "F7", "\xef\xa1\xa0" "F7"},
    {Key::f8, 0x64, "f8", "\xef\xa1\xa0" "F8", "\xef\xa1\xa0" "F8"},
    {Key::f9, 0x65, "f9", "\xef\xa1\xa0" "F9", "\xef\xa1\xa0" "F9"},
    {Key::f10, 0x6D, "f10", "\xef\xa1\xa1" "F10", "\xef\xa1\xa1" "F10"},
    {Key::f11, 0x67, "f11", "\xef\xa1\xa1" "F11", "\xef\xa1\xa1" "F11"},
    {Key::f12, 0x6F, "f12", "\xef\xa1\xa1" "F12", "\xef\xa1\xa1" "F12"},
    {Key::f13, 0x69, "f13", "\xef\xa1\xa1" "F13", "\xef\xa1\xa1" "F13"},
    {Key::f14, 0x6B, "f14", "\xef\xa1\xa1" "F14", "\xef\xa1\xa1" "F14"},
    {Key::f15, 0x71, "f15", "\xef\xa1\xa1" "F15", "\xef\xa1\xa1" "F15"},
    {Key::f16, 0x6A, "f16", "\xef\xa1\xa1" "F16", "\xef\xa1\xa1" "F16"},
    {Key::f17, 0x40, "f17", "\xef\xa1\xa1" "F17", "\xef\xa1\xa1" "F17"},
    {Key::f18, 0x4F, "f18", "\xef\xa1\xa1" "F18", "\xef\xa1\xa1" "F18"},
    {Key::f19, 0x50, "f19", "\xef\xa1\xa1" "F19", "\xef\xa1\xa1" "F19"},
    {Key::f20, 0x5A, "f20", "\xef\xa1\xa1" "F20", "\xef\xa1\xa1" "F20"},
    {Key::keypad0, 0x52, "keypad0", "0", ""}, {Key::keypad1, 0x53, "keypad1", "1", ""},
    {Key::keypad2, 0x54, "keypad2", "2", ""}, {Key::keypad3, 0x55, "keypad3", "3", ""},
    {Key::keypad4, 0x56, "keypad4", "4", ""}, {Key::keypad5, 0x57, "keypad5", "5", ""},
    {Key::keypad6, 0x58, "keypad6", "6", ""}, {Key::keypad7, 0x59, "keypad7", "7", ""},
    {Key::keypad8, 0x5B, "keypad8", "8", ""}, {Key::keypad9, 0x5C, "keypad9", "9", ""},
    {Key::keypadClear, 0x47, "keypadclear", "\xe2\x8c\xa7", "\xe2\x8c\xa7"},
    {Key::keypadDecimal, 0x41, "keypaddecimal", ".", ""},
    {Key::keypadDivide, 0x4B, "keypaddivide", "/", ""},
    {Key::keypadEnter, 0x4C, "keypadenter", "\xe2\x86\xa9\xef\xb8\x8e", ""},
    {Key::keypadEquals, 0x51, "keypadequals", "=", ""},
    {Key::keypadMinus, 0x4E, "keypadminus", "-", ""},
    {Key::keypadMultiply, 0x43, "keypadmultiply", "\xf0\x9d\x97\x91", ""},
    {Key::keypadPlus, 0x45, "keypadplus", "+", ""},
    {Key::escape, 0x35, "escape", "\xe2\x8e\x8b", "\xe2\x8e\x8b"},
    {Key::delete_, 0x33, "delete", "\xe2\x8c\xab", "\xe2\x8c\xab"},
    {Key::forwardDelete, 0x75, "forwarddelete", "\xe2\x8c\xa6", "\xe2\x8c\xa6"},
    {Key::help, 0x72, "help", "?\xe2\x83\x9d", "?\xe2\x83\x9d"},
    {Key::volumeUp, 0x48, "volumeup", "\xf0\x9f\x94\x8a", "\xf0\x9f\x94\x8a"},
    {Key::volumeDown, 0x49, "volumedown", "\xf0\x9f\x94\x89", "\xf0\x9f\x94\x89"},
    {Key::mute, 0x4A, "mute", "\xf0\x9f\x94\x87", "\xf0\x9f\x94\x87"},
}};

const KeyInfo& info(Key key) { return kKeys[static_cast<std::size_t>(key)]; }

}  // namespace

std::uint32_t carbonKeyCode(Key key) { return info(key).code; }

std::optional<Key> keyFromCarbonKeyCode(std::uint32_t code) {
    for (const auto& row : kKeys)
        if (row.code == code)
            return row.key;
    return std::nullopt;
}

QString keyDescription(Key key) { return QString::fromUtf8(info(key).description); }

std::optional<Key> keyFromString(const QString& text) {
    const QString lowered = text.toLower();
    for (const auto& row : kKeys) {
        if (lowered == QLatin1String(row.name))
            return row.key;
        // Aliases are compared in lower case too, so that a function key's own
        // display text ("F1" after its private-use mark) names it.
        const QStringList aliases = QString::fromUtf8(row.aliases).split(QChar(0x1f), Qt::SkipEmptyParts);
        for (const QString& alias : aliases)
            if (lowered == alias.toLower())
                return row.key;
    }
    return std::nullopt;
}
