/*
 * Converts hot keys between event modifier flags, the 32-bit code and modifier bits that a
 * KeyCombo holds, and a QVariantMap. Both flag conversions walk one shared table, so they stay
 * inverses of each other for the four modifiers listed there. The display text and the shortcut
 * lists build on these conversions: one list comes from walking the main menu, another is written
 * out as a table of keys and event flags.
 */
#include "shell/key_combo.h"

#include <limits>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/hotkey/hot_key_backend.h"

namespace {

namespace Carbon = platform::HotKeyModifier;

struct FlagPair {
    std::uint64_t flag;
    std::uint32_t carbon;
};

// A modifier missing from this table is dropped in both directions, so a new one needs just a row
// here to survive a round trip.
constexpr FlagPair kFlagPairs[] = {
    {ui::ModifierFlag::command, Carbon::command},
    {ui::ModifierFlag::option, Carbon::option},
    {ui::ModifierFlag::control, Carbon::control},
    {ui::ModifierFlag::shift, Carbon::shift},
};

// Checks the variant's type and not whether it could be converted, so the string "38" and the
// double 38.0 both give none. The invalid variant of an absent dictionary key also ends in the
// default case.
std::optional<std::uint32_t> uint32Value(const QVariant& value) {
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short: {
        const qlonglong number = value.toLongLong(&ok);
        // Tested before the cast, which would otherwise turn -1 into 4294967295.
        if (!ok || number < 0 || number > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::uint32_t>(number);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort: {
        const qulonglong number = value.toULongLong(&ok);
        // Without this test 4294967296 would be cut to 0, which is a real key code (A).
        if (!ok || number > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::uint32_t>(number);
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

std::uint32_t carbonFlags(std::uint64_t modifierFlags) {
    std::uint32_t bits = 0;
    // Each set flag adds its bit independently: command and shift together give 0x100 | 0x200 =
    // 0x300.
    for (const auto& pair : kFlagPairs)
        if (modifierFlags & pair.flag)
            bits |= pair.carbon;
    return bits;
}

std::uint64_t modifierFlagsFromCarbonFlags(std::uint32_t carbonBits) {
    std::uint64_t flags = 0;
    for (const auto& pair : kFlagPairs)
        if (carbonBits & pair.carbon)
            flags |= pair.flag;
    return flags;
}

// The order of the tests fixes the order of the symbols, whatever the numeric order of the flags:
// control with command gives "⌃⌘". The escapes are the UTF-8 bytes of the symbols.
QString modifierFlagsDescription(std::uint64_t modifierFlags) {
    QString text;
    if (modifierFlags & ui::ModifierFlag::control)
        text += QString::fromUtf8("\xe2\x8c\x83");
    if (modifierFlags & ui::ModifierFlag::option)
        text += QString::fromUtf8("\xe2\x8c\xa5");
    if (modifierFlags & ui::ModifierFlag::shift)
        text += QString::fromUtf8("\xe2\x87\xa7");
    if (modifierFlags & ui::ModifierFlag::command)
        text += QString::fromUtf8("\xe2\x8c\x98");
    return text;
}

// The leading :: is needed because the plain name would find the member carbonKeyCode instead of
// the function.
KeyCombo::KeyCombo(Key key, std::uint64_t modifierFlags)
    : carbonKeyCode(::carbonKeyCode(key)), carbonModifiers(carbonFlags(modifierFlags)) {}

std::optional<KeyCombo> KeyCombo::fromDictionary(const QVariantMap& dictionary) {
    const auto keyCode = uint32Value(dictionary.value(QStringLiteral("keyCode")));
    const auto modifiers = uint32Value(dictionary.value(QStringLiteral("modifiers")));
    // One bad entry fails the whole combination; falling back to 0 would silently bind the A key
    // or drop the modifiers.
    if (!keyCode || !modifiers)
        return std::nullopt;
    return KeyCombo(*keyCode, *modifiers);
}

QVariantMap KeyCombo::dictionary() const {
    // Widened to qlonglong, which holds the full 32-bit range and is one of the types uint32Value
    // accepts, so fromDictionary reads back an equal combination.
    return {{QStringLiteral("keyCode"), static_cast<qlonglong>(carbonKeyCode)},
            {QStringLiteral("modifiers"), static_cast<qlonglong>(carbonModifiers)}};
}

// Code 0 is the A key, so a default KeyCombo is described by that key's text and not by an empty
// string.
QString KeyCombo::description() const {
    QString text = modifierFlagsDescription(modifiers());
    if (const auto k = key())
        text += keyDescription(*k);
    return text;
}

std::vector<KeyCombo> KeyCombo::systemKeyCombos() { return {}; }

namespace {

// Adds an item before descending into its submenu. An item whose key equivalent names no key adds
// nothing, but its submenu is still walked.
void collectMenuKeyCombos(const ui::Menu& menu, std::vector<KeyCombo>& combos) {
    for (const ui::MenuItem* item : menu.items()) {
        if (const auto key = keyFromString(item->keyEquivalent()))
            combos.emplace_back(*key, item->keyEquivalentModifierMask());
        if (item->submenu())
            collectMenuKeyCombos(*item->submenu(), combos);
    }
}

}  // namespace

std::vector<KeyCombo> KeyCombo::mainMenuKeyCombos() {
    std::vector<KeyCombo> combos;
    if (const ui::Menu* menu = ui::Application::shared().mainMenu())
        collectMenuKeyCombos(*menu, combos);
    return combos;
}

std::vector<KeyCombo> KeyCombo::standardKeyCombos() {
    using namespace ui::ModifierFlag;
    // The entries use the constructor that takes a Key and event flags: Key is a scoped enum and
    // does not convert to the raw code of the other constructor.
    return {
        {Key::comma, command}, {Key::h, command}, {Key::h, option | command}, {Key::q, command},
        {Key::n, command}, {Key::o, command}, {Key::w, command}, {Key::s, command},
        {Key::s, shift | command}, {Key::r, command}, {Key::p, shift | command}, {Key::p, command},
        {Key::z, command}, {Key::z, shift | command}, {Key::x, command}, {Key::c, command},
        {Key::v, command}, {Key::v, option | shift | command}, {Key::a, command}, {Key::f, command},
        {Key::f, option | command}, {Key::g, command}, {Key::g, shift | command}, {Key::e, command},
        {Key::j, command}, {Key::semicolon, shift | command}, {Key::semicolon, command},
        {Key::t, command}, {Key::b, command}, {Key::i, command}, {Key::u, command},
        {Key::equal, shift | command}, {Key::minus, command}, {Key::c, shift | command},
        {Key::c, option | command}, {Key::v, option | command}, {Key::leftBracket, shift | command},
        {Key::backslash, shift | command}, {Key::rightBracket, shift | command},
        {Key::c, control | command}, {Key::v, control | command}, {Key::t, option | command},
        {Key::s, control | command}, {Key::f, control | command}, {Key::m, command},
        {Key::slash, shift | command},
    };
}
