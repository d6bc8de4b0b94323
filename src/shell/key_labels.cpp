/*
 * Settles which key combinations the two hot keys use, one fixed and one read from the stored
 * defaults, and spells combinations in the words of a Linux keyboard. Both label functions collect
 * modifier words in a fixed order and let joined() add the key, but they map the command and
 * control flags to opposite words. One table of stored names and labels serves the lookups in both
 * directions.
 */
#include "shell/key_labels.h"

#include "store/defaults.h"
#include "platform/appkit/event.h"

namespace {

// The J key with the command modifier.
constexpr std::uint32_t kJKeyCode = 38;
// This is the hot-key bit 0x100 and not an event flag, so it belongs with the KeyCombo constructor
// that takes two raw numbers.
constexpr std::uint32_t kCommandCarbon = 256;

struct ModifierName {
    const char* stored;
    const char* label;
};

// The row order is the order of hotKeyModifierNames(). Names and labels must each stay unique,
// because the lookups return the first match in either column.
constexpr ModifierName kModifierNames[] = {
    {"control", "Ctrl"},
    {"option", "Alt"},
    {"command", "Super"},
};

// A key's name on its key cap: letters and digits as they are, named keys
// by their usual English name.
QString keyCapText(Key key) {
    // The cases replace symbols that keyDescription would give, such as "⎋" for escape, by words.
    switch (key) {
    case Key::space: return QStringLiteral("Space");
    case Key::tab: return QStringLiteral("Tab");
    case Key::return_: return QStringLiteral("Enter");
    case Key::escape: return QStringLiteral("Esc");
    case Key::delete_: return QStringLiteral("Backspace");
    case Key::forwardDelete: return QStringLiteral("Delete");
    case Key::upArrow: return QStringLiteral("Up");
    case Key::downArrow: return QStringLiteral("Down");
    case Key::leftArrow: return QStringLiteral("Left");
    case Key::rightArrow: return QStringLiteral("Right");
    case Key::pageUp: return QStringLiteral("PageUp");
    case Key::pageDown: return QStringLiteral("PageDown");
    case Key::home: return QStringLiteral("Home");
    case Key::end: return QStringLiteral("End");
    default: {
        // Function keys carry a private-use mark before their name ("F5").
        QString text = keyDescription(key);
        text.removeIf([](QChar c) { return c.category() == QChar::Other_PrivateUse; });
        return text;
    }
    }
}

// Works on a copy of the list. Without a key the result is the modifiers alone ("Ctrl+Alt");
// without modifiers it is the bare key, with no leading plus.
QString joined(const QStringList& modifiers, std::optional<Key> key) {
    QStringList parts = modifiers;
    if (key) parts << keyCapText(*key);
    return parts.join(QLatin1Char('+'));
}

}  // namespace

KeyCombo regionHotKeyCombo() { return KeyCombo(kJKeyCode, kCommandCarbon); }

// Reads the defaults on each call, so a changed setting shows up in the next result. Stored
// "control" and "k" give the K key with the control flag.
std::optional<KeyCombo> screenTranslateHotKeyCombo() {
    std::optional<Key> key = keyFromString(QStringLiteral("T"));
    std::uint64_t modifiers = ui::ModifierFlag::command;
    Defaults& defaults = Defaults::shared();
    if (const auto one = defaults.string(QStringLiteral("screen_key_one"))) {
        // A stored "command" needs no branch: like an unknown name, it leaves the initial value in
        // place.
        if (*one == QStringLiteral("control"))
            modifiers = ui::ModifierFlag::control;
        else if (*one == QStringLiteral("option"))
            modifiers = ui::ModifierFlag::option;
    }
    // A stored name replaces T even when it names no key: "esc" empties the optional, and the
    // function returns none instead of falling back to T.
    if (const auto two = defaults.string(QStringLiteral("screen_key_two"))) key = keyFromString(*two);
    if (!key) return std::nullopt;
    return KeyCombo(*key, modifiers);
}

// Converts the stored bits back to event flags first: 0x1000 | 0x800 with the T key reads
// "Ctrl+Alt+T".
QString hotKeyLabel(const KeyCombo& combo) {
    const std::uint64_t flags = combo.modifiers();
    QStringList modifiers;
    if (flags & ui::ModifierFlag::control) modifiers << QStringLiteral("Ctrl");
    if (flags & ui::ModifierFlag::option) modifiers << QStringLiteral("Alt");
    if (flags & ui::ModifierFlag::shift) modifiers << QStringLiteral("Shift");
    if (flags & ui::ModifierFlag::command) modifiers << QStringLiteral("Super");
    return joined(modifiers, combo.key());
}

QString windowShortcutLabel(Key key, std::uint64_t modifierFlags) {
    // Qt's Control arrives as the command flag and Meta as control.
    QStringList modifiers;
    // The same command flag that hotKeyLabel calls "Super" is "Ctrl" here, so the two functions
    // cannot stand in for each other.
    if (modifierFlags & ui::ModifierFlag::command) modifiers << QStringLiteral("Ctrl");
    if (modifierFlags & ui::ModifierFlag::option) modifiers << QStringLiteral("Alt");
    if (modifierFlags & ui::ModifierFlag::shift) modifiers << QStringLiteral("Shift");
    if (modifierFlags & ui::ModifierFlag::control) modifiers << QStringLiteral("Super");
    return joined(modifiers, key);
}

QStringList hotKeyModifierNames() {
    QStringList names;
    for (const ModifierName& name : kModifierNames) names << QString::fromLatin1(name.stored);
    return names;
}

// Compares exactly, case included. A name outside the table, such as "shift", comes back
// unchanged.
QString hotKeyModifierLabel(const QString& storedName) {
    for (const ModifierName& name : kModifierNames)
        if (storedName == QLatin1String(name.stored)) return QString::fromLatin1(name.label);
    return storedName;
}

QString hotKeyModifierName(const QString& label) {
    for (const ModifierName& name : kModifierNames)
        if (label == QLatin1String(name.label)) return QString::fromLatin1(name.stored);
    return label;
}
