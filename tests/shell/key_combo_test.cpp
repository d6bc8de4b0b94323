/*
 * Pins down the conversions between Key values, Carbon key codes, key texts and modifier flags,
 * and the KeyCombo that joins a code with its modifiers. Many checks convert there and back, which
 * catches an entry missing from one direction. The loops over all keys count from 0 up to
 * Key::mute, so a key added after mute would not be covered. The menu test changes the shared
 * ui::Application and takes its menu out again at the end.
 */
#include <gtest/gtest.h>

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "shell/key_combo.h"

namespace {

using namespace ui::ModifierFlag;

TEST(KeyTest, CodesAndTheirInverse) {
    // Carbon codes stand for key positions and not for letters, so they follow no alphabetical
    // order: s is 0x01 and t is 0x11.
    const struct {
        Key key;
        std::uint32_t code;
    } cases[] = {
        {Key::a, 0x00}, {Key::s, 0x01}, {Key::t, 0x11}, {Key::j, 0x26}, {Key::return_, 0x24},
        {Key::tab, 0x30}, {Key::space, 0x31}, {Key::delete_, 0x33}, {Key::escape, 0x35},
        {Key::command, 0x37}, {Key::function, 0x3F}, {Key::f1, 0x7A}, {Key::f20, 0x5A},
        {Key::keypad0, 0x52}, {Key::keypadClear, 0x47}, {Key::mute, 0x4A},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(carbonKeyCode(c.key), c.code);
        EXPECT_EQ(keyFromCarbonKeyCode(c.code), c.key);
    }
    // No Key has the code 0x0A, and the lookup says so with nullopt instead of falling back to
    // some key.
    EXPECT_EQ(keyFromCarbonKeyCode(0x0A), std::nullopt);
}

TEST(KeyTest, EveryKeyHasItsOwnCode) {
    // If two keys shared a code, the way back could return only one of them and the other would
    // fail here.
    for (int i = 0; i <= static_cast<int>(Key::mute); ++i) {
        const auto key = static_cast<Key>(i);
        EXPECT_EQ(keyFromCarbonKeyCode(carbonKeyCode(key)), key) << i;
    }
}

TEST(KeyTest, FromString) {
    // Single letters match in either case, and longer names such as rightBracket match too, while
    // "esc" and empty text give no key. The F1 literal is written in two pieces because a hex
    // escape takes in every hex digit that follows, and F is one.
    const struct {
        const char* text;
        std::optional<Key> key;
    } cases[] = {
        {"T", Key::t}, {"t", Key::t}, {"esc", std::nullopt}, {"\xe2\x8c\x98", Key::command},
        {"0", Key::zero}, {"rightBracket", Key::rightBracket}, {"F13", Key::f13},
        {"keypad7", Key::keypad7}, {"\t", Key::tab}, {"\xef\xbd\x80", Key::grave},
        {"\xef\xa1\xa0" "F1", Key::f1}, {"", std::nullopt}, {"command", Key::command},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyFromString(QString::fromUtf8(c.text)), c.key) << c.text;
}

TEST(KeyTest, DescriptionNamesTheKeyByItsOwnTextAgain) {
    for (int i = 0; i <= static_cast<int>(Key::mute); ++i) {
        const auto key = static_cast<Key>(i);
        EXPECT_FALSE(keyDescription(key).isEmpty()) << i;
    }
    // This character lies above U+FFFF and fills two QChars, so it is built from UTF-32 and a
    // description may not be assumed to be one QChar long.
    EXPECT_EQ(keyDescription(Key::keypadMultiply), QString::fromUcs4(U"\U0001D5D1"));
    EXPECT_EQ(keyDescription(Key::f10), QString::fromUtf8("\xef\xa1\xa1" "F10"));
}

TEST(KeyComboTest, ModifierConversions) {
    // In Carbon's bits command is 0x100 and shift 0x200, together 0x300. Option is 0x800 and
    // control 0x1000, which gives the 0x1800 below.
    EXPECT_EQ(carbonFlags(command | shift), 0x300u);
    EXPECT_EQ(modifierFlagsFromCarbonFlags(0x1800), control | option);
    // Flags without a counterpart on the other side are dropped in both directions, here caps lock
    // and the bit 0x1.
    EXPECT_EQ(carbonFlags(capsLock), 0u);
    EXPECT_EQ(modifierFlagsFromCarbonFlags(0x1), 0u);
}

TEST(KeyComboTest, Description) {
    // 0x1B00 is 0x1000 + 0x800 + 0x200 + 0x100. The signs come out in the fixed order control,
    // option, shift, command, followed by the key.
    EXPECT_EQ(KeyCombo(0x00, 0x1B00).description(), QString::fromUtf8("\xe2\x8c\x83\xe2\x8c\xa5\xe2\x87\xa7\xe2\x8c\x98" "A"));
    EXPECT_EQ(KeyCombo(Key::j, command).description(), QString::fromUtf8("\xe2\x8c\x98J"));
    // A code without a key leaves just the modifier signs.
    EXPECT_EQ(KeyCombo(0x0A, 0x100).description(), QString::fromUtf8("\xe2\x8c\x98"));
}

TEST(KeyComboTest, Dictionary) {
    // 38 is 0x26, the code of j, and 256 is 0x100, the command bit.
    const auto commandJ = KeyCombo::fromDictionary({{"keyCode", 38}, {"modifiers", 256}});
    ASSERT_TRUE(commandJ);
    EXPECT_EQ(*commandJ, KeyCombo(Key::j, command));
    EXPECT_EQ(KeyCombo::fromDictionary(commandJ->dictionary()), commandJ);

    // Both entries must be present and be whole numbers that fit into 32 bits without a sign. The
    // last case, 2 to the power of 32, would turn into 0 if it were merely cut off, and 0 is the
    // code of a.
    EXPECT_FALSE(KeyCombo::fromDictionary({{"keyCode", 38}}));
    EXPECT_FALSE(KeyCombo::fromDictionary({{"keyCode", "38"}, {"modifiers", 256}}));
    EXPECT_FALSE(KeyCombo::fromDictionary({{"keyCode", 38}, {"modifiers", 1.5}}));
    EXPECT_FALSE(KeyCombo::fromDictionary({{"keyCode", -1}, {"modifiers", 256}}));
    EXPECT_FALSE(KeyCombo::fromDictionary({{"keyCode", qlonglong(1) << 32}, {"modifiers", 256}}));
}

TEST(KeyComboTest, KeyAndModifierAccessors) {
    KeyCombo combo(Key::t, command);
    // A cleared key is stored as code 0, which is also the code of a, so key() afterwards answers
    // a and not nullopt.
    combo.setKey(std::nullopt);
    EXPECT_EQ(combo.carbonKeyCode, 0u);
    EXPECT_EQ(combo.key(), Key::a);
    combo.setModifiers(option | control);
    EXPECT_EQ(combo.carbonModifiers, 0x1800u);
    EXPECT_EQ(combo.modifiers(), option | control);
}

TEST(KeyComboTest, ListsOfCombinationsInUse) {
    EXPECT_TRUE(KeyCombo::systemKeyCombos().empty());
    const auto standard = KeyCombo::standardKeyCombos();
    // Stops the test on a wrong size, as the index 24 below could otherwise reach past the end.
    ASSERT_EQ(standard.size(), 46u);
    EXPECT_EQ(standard.front(), KeyCombo(Key::comma, command));
    EXPECT_EQ(standard[24], KeyCombo(Key::j, command));
    EXPECT_EQ(standard.back(), KeyCombo(Key::slash, shift | command));
}

TEST(KeyComboTest, MainMenuKeyEquivalentsDepthFirst) {
    auto* mainMenu = new ui::Menu();
    auto* appItem = new ui::MenuItem("App");
    auto* appMenu = new ui::Menu("App");
    appMenu->addItem(new ui::MenuItem("Quit", {}, "q"));
    appItem->setSubmenu(appMenu);
    mainMenu->addItem(appItem);
    auto* windowItem = new ui::MenuItem("Window");
    auto* windowMenu = new ui::Menu("Window");
    auto* show = new ui::MenuItem("Show Main Window", {}, "0");
    windowMenu->addItem(show);
    auto* nameless = new ui::MenuItem("No key");
    windowMenu->addItem(nameless);
    // The mask set on the next line replaces the default. The items for q and 0 set none and are
    // expected with command alone.
    auto* fullScreen = new ui::MenuItem("Full Screen", {}, "f");
    fullScreen->setKeyEquivalentModifierMask(control | command);
    windowMenu->addItem(fullScreen);
    windowItem->setSubmenu(windowMenu);
    mainMenu->addItem(windowItem);

    ui::Application::shared().setMainMenu(mainMenu);
    // The order follows the menu bar, so the App submenu comes before the Window one; items
    // without a key equivalent are left out.
    const std::vector<KeyCombo> expected{{Key::q, command}, {Key::zero, command}, {Key::f, control | command}};
    EXPECT_EQ(KeyCombo::mainMenuKeyCombos(), expected);
    // Detached before the delete below, so that the shared application does not keep a pointer to
    // a deleted menu.
    ui::Application::shared().setMainMenu(nullptr);
    EXPECT_TRUE(KeyCombo::mainMenuKeyCombos().empty());
    delete mainMenu;
}

}  // namespace
