/*
 * Launches an AppDelegate again and again over a temporary preferences store and checks what each
 * start leaves behind: the first page, the window's look, the Window menu, the grabbed hot keys
 * and the order of the launch hooks. The fixture swaps in a test hot-key backend and a small main
 * menu, then hands the delegate hooks that append a word to a shared call log or build a page
 * whose title names it. A test sets up the store first and calls launch() next, since the start
 * decides from what is stored at that moment. The store outlives a launch, so calling launch()
 * twice acts like quitting and starting the program again.
 */
#include <gtest/gtest.h>

#include "store/defaults_fixture.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "platform/appkit/application.h"
#include "platform/appkit/menu.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "shell/app_delegate.h"
#include "shell_test_support.h"

namespace {

// The tests look for these numbers in the backend as (key, modifiers) pairs, so a key and its
// modifier are compared together.
constexpr std::uint32_t kJ = 38, kK = 40, kT = 17;
constexpr std::uint32_t kCommand = 0x100, kOption = 0x800, kControl = 0x1000;

// The delegate over a temporary preferences store, test hot-key grabs and
// pages that say which they are.
class AppDelegateTest : public DefaultsFixture {
protected:
    // The raw pointer is taken before the move because setShared() receives the backend itself;
    // the tests need it later to press keys and read the grabs. The Window submenu starts with a
    // single item, so whatever a launch adds begins at index 1.
    void SetUp() override {
        DefaultsFixture::SetUp();
        auto backend = std::make_unique<platform::TestHotKeyBackend>();
        keys = backend.get();
        platform::HotKeyBackend::setShared(std::move(backend));
        menu = new ui::Menu(QStringLiteral("Main"));
        auto* windowItem = new ui::MenuItem(QStringLiteral("Window"));
        windowItem->setSubmenu(new ui::Menu(QStringLiteral("Window")));
        windowItem->submenu()->addItem(new ui::MenuItem(QStringLiteral("Minimize")));
        menu->addItem(windowItem);
        ui::Application::shared().setMainMenu(menu);
    }
    // The delegate goes first, while the menu and the backend it was launched with are still
    // installed. The base class comes last because the delegate works on its store.
    void TearDown() override {
        delegate.reset();
        ui::Application::shared().setMainMenu(nullptr);
        platform::HotKeyBackend::setShared(nullptr);
        DefaultsFixture::TearDown();
    }

    // Builds a fresh set of hooks for each launch. The inner lambda returns a factory that
    // remembers only its name and makes a new controller when the delegate asks for a page. The
    // other hooks append to calls, so their order in that list is the order in which the delegate
    // ran them.
    AppDelegate::Hooks hooks() {
        AppDelegate::Hooks h;
        auto page = [this](const char* name) {
            return [this, name]() {
                auto* vc = new ui::ViewController;
                // The title is the page's identity in these tests: page() reads it back from the
                // window.
                vc->setTitle(QString::fromLatin1(name));
                // The consent page records the day as soon as it loads.
                if (QString::fromLatin1(name) == QLatin1String("consent"))
                    defaults().setValue(QStringLiteral("toDayTime"), today());
                return vc;
            };
        };
        h.makeConsentPage = page("consent");
        h.makeGuidePage = page("guide");
        h.makeLoginPage = page("login");
        h.makeHomePage = page("home");
        h.touchAudioDeviceManager = [this] { calls << "audio"; };
        h.startRegionSelection = [this] { calls << "snip"; };
        h.toggleScreenTranslation = [this] { calls << "screen"; };
        h.startCrashReporter = [this] { calls << "crash"; };
        // Records when it was called as well as that it was called. The delegate and its window
        // are tested for null first, as the hook can run during a launch before there is a window
        // or a page to ask about.
        h.accountDidSignIn = [this] {
            const bool paged = delegate && delegate->window() && delegate->window()->contentViewController();
            calls << (paged ? "account after a page" : "account");
        };
        return h;
    }
    // The old delegate is destroyed before the new one is built. Assigning over it would construct
    // the new one first, and for a moment two delegates would share the menu and the hot-key
    // backend.
    void launch() {
        delegate.reset();
        delegate = std::make_unique<AppDelegate>(hooks());
        delegate->applicationDidFinishLaunching();
    }
    // Needs a launch first, as it goes through the delegate's window without a check; a window
    // with no page gives an empty string.
    QString page() const {
        auto* vc = delegate->window()->contentViewController();
        return vc ? vc->title() : QString();
    }
    static QString today() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }
    // Stores a signed-in user. With no variant the profile has no vipPageView at all, while an
    // empty QString stores one with an empty name; the page table covers both.
    void storeProfile(std::optional<QString> variant) {
        UserBaseModel profile;
        profile.userId = QStringLiteral("42");
        if (variant) profile.vipPageView = UserBaseModelVipPageView{*variant, QStringLiteral("1")};
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    }

    // Not owned: valid from SetUp until TearDown clears the shared backend.
    platform::TestHotKeyBackend* keys = nullptr;
    ui::Menu* menu = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    QStringList calls;
};

TEST_F(AppDelegateTest, FirstPageFollowsConsentDayProfileAndVariant) {
    // The kinds of stored day the table covers, with a missing value and one of the wrong type
    // among them.
    enum class Day { today, absent, yesterday, number };
    struct Case {
        const char* name;
        Day day;
        bool profile;
        std::optional<QString> variant;
        QString page;
        unsigned styleMask;
    };
    // A stored day equal to today goes straight to login or home, whatever the variant. Otherwise
    // the variant decides: exactly "E" gives the guide, and "e", "E " or an empty name give the
    // consent page. So variant E appears twice, once ending at home and once at the guide.
    const Case cases[] = {
        {"today, signed out", Day::today, false, {}, "login", 15},
        {"today, signed in", Day::today, true, {}, "home", 15},
        {"today, variant E", Day::today, true, QStringLiteral("E"), "home", 15},
        {"no day, signed out", Day::absent, false, {}, "consent", 0},
        {"yesterday, signed in", Day::yesterday, true, {}, "consent", 0},
        {"day stored as a number", Day::number, true, {}, "consent", 0},
        {"stale day, variant E", Day::yesterday, true, QStringLiteral("E"), "guide", 0},
        {"stale day, variant e", Day::yesterday, true, QStringLiteral("e"), "consent", 0},
        {"stale day, variant E and a space", Day::yesterday, true, QStringLiteral("E "), "consent", 0},
        {"stale day, empty variant", Day::yesterday, true, QString(), "consent", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are cleared for each row because earlier rows leave theirs behind, and the
        // consent page itself writes today's date. Without this, a row with no day would find the
        // one written by the consent row before it.
        defaults().removeObject(QStringLiteral("toDayTime"));
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), std::nullopt);
        switch (c.day) {
        case Day::today: defaults().setValue(QStringLiteral("toDayTime"), today()); break;
        case Day::absent: break;
        case Day::yesterday:
            defaults().setValue(QStringLiteral("toDayTime"),
                                QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
            break;
        // A day that is not a string in the expected form counts as not seen today, so the consent
        // page is expected even for a signed-in user.
        case Day::number: defaults().setValue(QStringLiteral("toDayTime"), 20261212); break;
        }
        if (c.profile) storeProfile(c.variant);
        launch();
        EXPECT_EQ(page(), c.page);
        EXPECT_EQ(delegate->window()->styleMask(), c.styleMask);
        const ui::Color background = delegate->window()->backgroundColor();
        // Home alone has the tinted background; login, consent and guide are on white.
        if (c.page == QLatin1String("home"))
            EXPECT_EQ(background.toQt(), QColor::fromRgbF(240 / 255.0, 248 / 255.0, 246 / 255.0));
        else
            EXPECT_EQ(background.toQt(), QColor(Qt::white));
    }
}

// The first launch finds an empty store and shows consent, whose factory stores today's date; the
// second launch therefore moves on to login. The guide's factory stores nothing, so the day stays
// missing and the guide comes back on the next launch.
TEST_F(AppDelegateTest, ConsentPageShowsOncePerDayButTheGuideEveryLaunch) {
    launch();
    EXPECT_EQ(page(), QStringLiteral("consent"));
    launch();
    EXPECT_EQ(page(), QStringLiteral("login"));

    // The consent launch above stored today's date, and with that in place variant E would lead to
    // home instead of the guide.
    defaults().removeObject(QStringLiteral("toDayTime"));
    storeProfile(QStringLiteral("E"));
    launch();
    EXPECT_EQ(page(), QStringLiteral("guide"));
    launch();
    EXPECT_EQ(page(), QStringLiteral("guide"));
    // Leaving the guide: the normal start, home for a signed-in user.
    delegate->showLoginOrHome();
    EXPECT_EQ(page(), QStringLiteral("home"));
    EXPECT_EQ(delegate->window()->styleMask(), 15u);
}

// The signed-in account is told at launch before any page exists (a page may
// use the account's data at once); nobody signed in, nobody is told.
TEST_F(AppDelegateTest, TheAccountIsToldAtLaunchBeforeTheFirstPage) {
    defaults().setValue(QStringLiteral("toDayTime"), today());
    storeProfile(std::nullopt);
    launch();
    // The exact list checks two things: the account comes ahead of the audio and crash steps, and
    // its entry is the plain "account", which the hook logs only while the window has no page.
    EXPECT_EQ(calls, QStringList({"account", "audio", "crash"}));
    EXPECT_EQ(page(), QStringLiteral("home"));
    calls.clear();
    // Calling it by hand after the launch shows that the hook can tell the two moments apart;
    // otherwise the check above would prove nothing.
    delegate->accountDidSignIn();
    EXPECT_EQ(calls, QStringList({"account after a page"}));
}

TEST_F(AppDelegateTest, LaunchStepsRunInOrderAndTheWindowIsKept) {
    launch();
    // The store is empty, so nobody is signed in and the list has no account entry.
    EXPECT_EQ(calls, QStringList({"audio", "crash"}));
    ui::Window* window = delegate->window();
    // The window has to survive being closed, since the delegate shows the same object again
    // later. The application must likewise keep running after its last window closes.
    EXPECT_FALSE(window->isReleasedWhenClosed());
    EXPECT_EQ(window->frame().size, ui::Size(1000, 500));
    EXPECT_FALSE(window->isOpaque());
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
    EXPECT_TRUE(delegate->applicationSupportsSecureRestorableState());
}

TEST_F(AppDelegateTest, DockReopenBringsTheSameWindowBack) {
    defaults().setValue(QStringLiteral("toDayTime"), today());
    launch();
    ui::Window* window = delegate->window();
    ui::ViewController* page = window->contentViewController();
    window->performClose();
    EXPECT_FALSE(window->isVisible());
    // The argument says that no window is visible. In AppKit, answering false means the delegate
    // has dealt with the reopen itself and the default handling is not wanted.
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(delegate->window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->contentViewController(), page);

    // The same return by the other route, a direct call in place of the Dock.
    window->close();
    delegate->showMainWindow();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(AppDelegateTest, WindowMenuGetsOneSeparatorAndShowMainWindow) {
    launch();
    ui::Menu* submenu = menu->itemWithTitle(QStringLiteral("Window"))->submenu();
    // One item from SetUp plus the separator and the new entry make three. It is an ASSERT because
    // the lines below index into the submenu.
    ASSERT_EQ(submenu->numberOfItems(), 3);
    EXPECT_TRUE(submenu->itemAt(1)->isSeparatorItem());
    ui::MenuItem* item = submenu->itemAt(2);
    EXPECT_EQ(item->title(), QStringLiteral("Show Main Window"));
    EXPECT_EQ(item->keyEquivalent(), QStringLiteral("0"));
    EXPECT_EQ(item->keyEquivalentModifierMask(), ui::ModifierFlag::command);
    // Closed first, so that the visible window afterwards can only come from the menu item.
    delegate->window()->close();
    item->perform();
    EXPECT_TRUE(delegate->window()->isVisible());
}

TEST_F(AppDelegateTest, MissingWindowMenuLeavesTheMenuAlone) {
    auto* bare = new ui::Menu(QStringLiteral("Main"));
    // The title matches but there is nowhere to add items, so the count must stay at 1.
    bare->addItem(new ui::MenuItem(QStringLiteral("Window")));  // no submenu
    ui::Application::shared().setMainMenu(bare);
    launch();
    EXPECT_EQ(bare->numberOfItems(), 1);
    ui::Application::shared().setMainMenu(nullptr);
    launch();  // no main menu at all
    SUCCEED();
}

TEST_F(AppDelegateTest, SignedOutLaunchRegistersOnlyCommandJ) {
    launch();
    // The whole set is compared, so an extra grab fails the test as much as a missing one.
    EXPECT_EQ(keys->grabs(), (std::set<platform::TestHotKeyBackend::Combination>{{kJ, kCommand}}));
    keys->press(kJ, kCommand);
    // Only the last entry is looked at, because the launch has already logged its own steps.
    EXPECT_EQ(calls.last(), QStringLiteral("snip"));
    EXPECT_EQ(delegate->captureHotkey1(), nullptr);
}

TEST_F(AppDelegateTest, ScreenHotKeyFollowsTheStoredNames) {
    struct Case {
        std::optional<QString> one;
        std::optional<QString> two;
        std::uint32_t key;
        std::uint32_t modifiers;
    };
    // Each half falls back on its own: a missing or unmatched first name gives command, a missing
    // second name gives T. For example, "control" with no second name becomes control and T, while
    // "shift" with no second name becomes command and T.
    const Case cases[] = {
        {{}, {}, kT, kCommand},
        {QStringLiteral("option"), QStringLiteral("K"), kK, kOption},
        {QStringLiteral("control"), {}, kT, kControl},
        {QStringLiteral("command"), QStringLiteral("K"), kK, kCommand},
        {QStringLiteral("Control"), {}, kT, kCommand},  // the comparison is exact
        {QStringLiteral("shift"), {}, kT, kCommand},
    };
    storeProfile(std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.one.value_or("-").toStdString() + " " + c.two.value_or("-").toStdString());
        // A row that leaves a name out must not inherit the one stored by the row before.
        defaults().removeObject(QStringLiteral("screen_key_one"));
        defaults().removeObject(QStringLiteral("screen_key_two"));
        if (c.one) defaults().setValue(QStringLiteral("screen_key_one"), *c.one);
        if (c.two) defaults().setValue(QStringLiteral("screen_key_two"), *c.two);
        launch();
        // Exactly two grabs also shows that the previous row's combination went away with its
        // delegate.
        EXPECT_EQ(keys->grabs(), (std::set<platform::TestHotKeyBackend::Combination>{{kJ, kCommand}, {c.key, c.modifiers}}));
        calls.clear();
        keys->press(c.key, c.modifiers);
        EXPECT_EQ(calls, QStringList({"screen"}));
    }
}

TEST_F(AppDelegateTest, ReregisteringLeavesOnlyTheNewCombination) {
    storeProfile(std::nullopt);
    launch();
    defaults().setValue(QStringLiteral("screen_key_one"), QStringLiteral("option"));
    defaults().setValue(QStringLiteral("screen_key_two"), QStringLiteral("K"));
    // The stored names have no effect until this call; it reads them again and must let go of
    // command-T as it takes option-K.
    delegate->registerScreenTranslateHotKey();
    EXPECT_TRUE(keys->isGrabbed(kK, kOption));
    EXPECT_FALSE(keys->isGrabbed(kT, kCommand));
    // The same choice saved again keeps the combination working.
    delegate->registerScreenTranslateHotKey();
    EXPECT_TRUE(keys->isGrabbed(kK, kOption));
    calls.clear();
    keys->press(kK, kOption);
    EXPECT_EQ(calls, QStringList({"screen"}));
    // An unknown key name: no screen hot key, and the program goes on.
    defaults().setValue(QStringLiteral("screen_key_two"), QStringLiteral("not a key"));
    delegate->registerScreenTranslateHotKey();
    // The old combination is given up even though no new one can be made, so a failed choice does
    // not leave the earlier key active.
    EXPECT_EQ(delegate->captureHotkey1(), nullptr);
    EXPECT_FALSE(keys->isGrabbed(kK, kOption));
}

TEST_F(AppDelegateTest, SigningInLaterDoesNotRegisterTheScreenKey) {
    launch();
    storeProfile(std::nullopt);
    // Storing a profile grabs nothing by itself: the screen key is registered at launch or by an
    // explicit call.
    EXPECT_FALSE(keys->isGrabbed(kT, kCommand));
    // Until the settings sheet re-registers it.
    delegate->registerScreenTranslateHotKey();
    EXPECT_TRUE(keys->isGrabbed(kT, kCommand));
}

}  // namespace
