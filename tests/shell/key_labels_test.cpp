/*
 * Checks the texts under which key combinations are shown to the user, with modifier names and key
 * joined by plus signs. The command modifier reads Super in a hot key but Ctrl in a window
 * shortcut, so the two label functions are not interchangeable. Further tests tie the stored
 * modifier names to their labels, follow the screen hot key as its two stored names change, and
 * compare a bundled picture with the region hot key.
 */
#include <QFile>
#include <gtest/gtest.h>

#include "store/defaults.h"
#include "store/defaults_fixture.h"
#include "platform/appkit/event.h"
#include "shell/key_labels.h"

// Every text that names a key reads it off the bound combination, in the
// names a Linux keyboard shows.
TEST(KeyLabels, CombinationsReadAsLinuxKeyCaps) {
    struct Case {
        KeyCombo combo;
        const char* label;
    };
    // The flags are bits and keep no order of their own, so the order in a label, such as Ctrl
    // before Alt or Shift before Super, comes from hotKeyLabel().
    const Case cases[] = {
        {regionHotKeyCombo(), "Super+J"},
        {KeyCombo(Key::t, ui::ModifierFlag::command), "Super+T"},
        {KeyCombo(Key::k, ui::ModifierFlag::option), "Alt+K"},
        {KeyCombo(Key::t, ui::ModifierFlag::control | ui::ModifierFlag::option), "Ctrl+Alt+T"},
        {KeyCombo(Key::f5, ui::ModifierFlag::shift | ui::ModifierFlag::command), "Shift+Super+F5"},
        {KeyCombo(Key::space, ui::ModifierFlag::control), "Ctrl+Space"},
    };
    for (const Case& c : cases) EXPECT_EQ(hotKeyLabel(c.combo), QString::fromUtf8(c.label));
    // Inside a window the command modifier is the Ctrl key.
    EXPECT_EQ(windowShortcutLabel(Key::k, ui::ModifierFlag::command), QStringLiteral("Ctrl+K"));
}

TEST(KeyLabels, StoredModifierNamesAndTheirLabels) {
    EXPECT_EQ(hotKeyModifierNames(), (QStringList{"control", "option", "command"}));
    // A label has to lead back to its stored name, so no two names may share a label.
    for (const QString& name : hotKeyModifierNames()) {
        EXPECT_EQ(hotKeyModifierName(hotKeyModifierLabel(name)), name);
    }
    EXPECT_EQ(hotKeyModifierLabel(QStringLiteral("command")), QStringLiteral("Super"));
    // A name outside the list above comes back unchanged.
    EXPECT_EQ(hotKeyModifierLabel(QStringLiteral("shift")), QStringLiteral("shift"));
}

// A suite of its own, because googletest does not allow TEST and TEST_F under the same suite name.
class KeyLabelsDefaults : public DefaultsFixture {};

TEST_F(KeyLabelsDefaults, ScreenHotKeyFollowsTheStoredNames) {
    Defaults& defaults = Defaults::shared();
    // With both names removed the built-in choice shows through, command and T.
    defaults.removeObject(QStringLiteral("screen_key_one"));
    defaults.removeObject(QStringLiteral("screen_key_two"));
    EXPECT_EQ(hotKeyLabel(*screenTranslateHotKeyCombo()), QStringLiteral("Super+T"));
    defaults.setValue(QStringLiteral("screen_key_one"), QStringLiteral("control"));
    defaults.setValue(QStringLiteral("screen_key_two"), QStringLiteral("K"));
    EXPECT_EQ(hotKeyLabel(*screenTranslateHotKeyCombo()), QStringLiteral("Ctrl+K"));
    // "esc" names no key, so there is no combination at all instead of one with the modifier
    // alone.
    defaults.setValue(QStringLiteral("screen_key_two"), QStringLiteral("esc"));
    EXPECT_FALSE(screenTranslateHotKeyCombo());
}

TEST(KeyLabels, HowToPictureNamesTheBoundRegionKey) {
    QFile picture(QStringLiteral(":/images/use_img.svg"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(picture.readAll());
    // The picture's text is fixed while the label is computed, so a change to the region hot key
    // fails here until the picture is changed with it.
    EXPECT_TRUE(text.contains(hotKeyLabel(regionHotKeyCombo())));
    EXPECT_FALSE(text.contains(QStringLiteral("command"), Qt::CaseInsensitive));
}
