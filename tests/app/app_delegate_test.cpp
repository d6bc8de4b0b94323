#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "api/api_base_url.h"
#include "store/defaults_fixture.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "app/app_hooks.h"
#include "api/vt_global_option_manager.h"
#include "app/main_menu.h"
#include "home/home_vc.h"
#include "home/home_feature_launchers.h"
#include "home/new_guide_vc.h"
#include "interpret/headphones_translate_vc.h"
#include "interpret/speech_recognition_vc.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/window.h"
#include "login/guide_vc.h"
#include "login/login_vc.h"
#include "platform/appkit/menu.h"
#include "platform/appkit/view.h"
#include "session/session_notice.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

namespace {

// The application as the program entry wires it, over a temporary
// preferences store, without the audio devices and the crash handler.
class LaunchedApp : public DefaultsFixture {
protected:
    void launch() {
        delegate.reset();
        AppDelegate::Hooks hooks = appHooks();
        hooks.touchAudioDeviceManager = nullptr;
        hooks.startCrashReporter = nullptr;
        delegate = std::make_unique<AppDelegate>(hooks);
        ui::Application::shared().setMainMenu(makeMainMenu());
        ui::Application::shared().setDelegate(delegate.get());
        delegate->applicationDidFinishLaunching();
    }
    void SetUp() override {
        DefaultsFixture::SetUp();
        // The home page asks the service for its data at once: keep it on a
        // loopback port where nothing answers.
        savedBase = apiBaseURL();
        apiBaseURL() = QStringLiteral("https://127.0.0.1:%1").arg(FakeService::refusedPort());
    }
    void TearDown() override {
        ui::Application::shared().setDelegate(nullptr);
        delegate.reset();
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }
    void consentGivenToday() { defaults().setValue(QStringLiteral("toDayTime"), GuideVC::todayString()); }
    ui::ViewController* page() const { return delegate->window()->contentViewController(); }

    std::unique_ptr<AppDelegate> delegate;
    QString savedBase;
};

TEST_F(LaunchedApp, LaunchOpensTheCentredMainWindowWithAPage) {
    consentGivenToday();
    launch();
    ui::Window* window = delegate->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The login page sizes the window to its 800 x 550 around the same centre.
    EXPECT_EQ(window->widget()->size(), QSize(800, 550));
    EXPECT_EQ(window->styleMask(), 15u);
    EXPECT_FALSE(window->isOpaque());
    EXPECT_FALSE(window->isReleasedWhenClosed());
    EXPECT_TRUE(window->isMovableByWindowBackground());
    ASSERT_NE(qobject_cast<LoginVC*>(page()), nullptr);
    EXPECT_EQ(window->contentView(), page()->view());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect frame = window->widget()->geometry();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1);
}

// The main window is shown once, already in its final style: a shown window
// whose style changes is hidden and shown again, which on X11 can leave it
// unmapped while the window manager still takes the first map.
TEST_F(LaunchedApp, TheMainWindowIsShownOnceInItsFinalStyle) {
    struct ShowsAndHides : QObject {
        std::vector<std::pair<QObject*, QEvent::Type>> seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->isWindow())
                seen.emplace_back(watched, event->type());
            return false;
        }
    } watcher;
    for (bool consentToday : {false, true}) {
        SCOPED_TRACE(consentToday ? "login page" : "consent page");
        if (consentToday) consentGivenToday();
        watcher.seen.clear();
        qApp->installEventFilter(&watcher);
        launch();
        qApp->removeEventFilter(&watcher);
        QObject* main = delegate->window()->widget();
        std::vector<QEvent::Type> ofMain;
        for (const auto& [widget, type] : watcher.seen)
            if (widget == main) ofMain.push_back(type);
        EXPECT_EQ(ofMain, std::vector<QEvent::Type>{QEvent::Show});
        EXPECT_TRUE(delegate->window()->isVisible());
    }
}

TEST_F(LaunchedApp, ConsentPageRecordsTheDayAndLeadsToTheLoginPage) {
    launch();
    auto* consent = qobject_cast<GuideVC*>(page());
    ASSERT_NE(consent, nullptr);
    EXPECT_EQ(defaults().string(QStringLiteral("toDayTime")), GuideVC::todayString());
    consent->sureBtnAction();
    EXPECT_NE(qobject_cast<LoginVC*>(page()), nullptr);
}

TEST_F(LaunchedApp, GuideVariantLeadsHomeOnce) {
    UserBaseModel profile;
    profile.userId = QStringLiteral("1");
    profile.vipPageView = UserBaseModelVipPageView{QStringLiteral("E"), QString()};
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    launch();
    auto* guide = qobject_cast<NewGuideVC*>(page());
    ASSERT_NE(guide, nullptr);
    EXPECT_FALSE(defaults().string(QStringLiteral("toDayTime")));
    guide->nextButtonAction();
    EXPECT_EQ(page(), guide);
    guide->nextButtonAction();
    auto* home = qobject_cast<HomeVC*>(page());
    ASSERT_NE(home, nullptr);
}

TEST_F(LaunchedApp, ForcedSignOutShowsTheLoginPageOnGrey) {
    UserBaseModel profile;
    profile.userId = QStringLiteral("1");
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    consentGivenToday();
    launch();
    ASSERT_NE(qobject_cast<HomeVC*>(page()), nullptr);
    installNetworkToolHandlers();
    FNetworkTool::shared().forceLogout();
    EXPECT_NE(qobject_cast<LoginVC*>(page()), nullptr);
    EXPECT_EQ(delegate->window()->backgroundColor().toQt(), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_FALSE(defaults().get(DefaultsKeys::userInfo<UserBaseModel>()));
    FNetworkTool::shared().setHandlers({});
}

// Every sign-out road closes the translation settings window, whose export
// tab lists, plays and exports the user's sessions; the next user gets a new one.
TEST_F(LaunchedApp, EverySignOutRoadClosesTheSettingsWindow) {
    installFeaturePages();
    installHomeLaunchers();
    // The AI chat panel runs Chromium, which these offscreen cases do not start.
    HomeFeatureLaunchers::shared().makeAIChatPage = nullptr;
    installNetworkToolHandlers();
    struct Road {
        const char* name;
        std::function<void()> signOut;
    };
    const Road roads[] = {
        {"forced by the service", [] { FNetworkTool::shared().forceLogout(); }},
        {"the home window's sign-out", [this] { qobject_cast<HomeVC*>(page())->logout(); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        UserBaseModel profile;
        profile.userId = QStringLiteral("7");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        consentGivenToday();
        launch();
        ASSERT_NE(qobject_cast<HomeVC*>(page()), nullptr);
        QPointer<ui::Window> settings = VtGlobalOptionManager::shared().settingWindow();
        settings->makeKeyAndOrderFront();
        QPointer<ui::ViewController> settingsPage = settings->contentViewController();
        ASSERT_TRUE(settingsPage);
        road.signOut();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_NE(qobject_cast<LoginVC*>(page()), nullptr);
        EXPECT_TRUE(settings.isNull());
        EXPECT_TRUE(settingsPage.isNull());
    }
    FNetworkTool::shared().setHandlers({});
}

TEST_F(LaunchedApp, SubtitleOptionsReachTheFeaturePagesAndTheHomePage) {
    UserBaseModel profile;
    profile.userId = QStringLiteral("7");
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    consentGivenToday();
    launch();
    installFeaturePages();
    auto* home = qobject_cast<HomeVC*>(page());
    ASSERT_NE(home, nullptr);

    VtGlobalOptionManager::shared().showTranslateWindow();
    ui::Window* floating = VtGlobalOptionManager::shared().translateWindow();
    ASSERT_NE(floating, nullptr);
    EXPECT_NE(qobject_cast<VtTranslatePagerVC*>(floating->contentViewController()), nullptr);
    VtGlobalOptionManager::shared().closeTranslateWindow();

    VtGlobalOptionManager::shared().showMePage();
    EXPECT_EQ(home->selectIndex(), 1);
}

TEST_F(LaunchedApp, TheHomeWindowOpensTheHeadphonesAndSpeechPagesAndStopsThemHarmlessly) {
    installHomeLaunchers();
    const HomeFeatureLaunchers& launchers = HomeFeatureLaunchers::shared();
    ASSERT_TRUE(launchers.makeHeadphonesPage && launchers.makeSpeechPage);
    for (const auto& make : {launchers.makeHeadphonesPage, launchers.makeSpeechPage}) {
        FeaturePage made = make();
        const bool expected = qobject_cast<HeadphonesTranslateVC*>(made.page) ||
                              qobject_cast<SpeechRecognitionVC*>(made.page);
        EXPECT_TRUE(expected);
        ASSERT_TRUE(made.stop);
        made.stop(); // nothing runs: nothing happens
        delete made.page;
        made.stop(); // a closed page is gone: still nothing
    }
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
}

// Every tile of the board, through the factories the app installs: each opens
// its window or popup, a second click reuses what is open, closing the
// windows stops their pages, and a sign-out after all that is harmless.
TEST_F(LaunchedApp, EveryHomeTileOpensWhatTheAppWires) {
    UserBaseModel profile;
    profile.userId = QStringLiteral("7");
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
    consentGivenToday();
    installFeaturePages();
    installHomeLaunchers();
    // The AI chat panel runs Chromium, which these offscreen cases do not
    // start; it is no tile either.
    HomeFeatureLaunchers::shared().makeAIChatPage = nullptr;
    launch();
    QPointer<HomeVC> home = qobject_cast<HomeVC*>(page());
    ASSERT_NE(home, nullptr);
    for (int round = 0; round < 2; ++round) {
        for (int index = 0; index <= 9; ++index) {
            home->showFeature(index);
            QTest::qWait(1);
        }
        for (int index = 0; index <= 4; ++index) {
            home->showMoreFeature(index);
            QTest::qWait(1);
        }
        home->openInterviewWindow();
        QTest::qWait(300);  // the contact popup pins itself a moment later
        ASSERT_TRUE(home);
        EXPECT_NE(VtGlobalOptionManager::shared().translateWindow(), nullptr);
        for (ui::Window* window : {home->screenWindow(), home->headphonesWindow(), home->speechWindow(),
                                   home->aiIntervireWindow(), home->meetingWindow()}) {
            ASSERT_NE(window, nullptr);
            EXPECT_NE(window->contentViewController(), nullptr);
        }
        // Close every window the tiles opened; the next round builds them anew.
        for (ui::Window* window : {home->screenWindow(), home->headphonesWindow(), home->speechWindow(),
                                   home->aiIntervireWindow(), home->meetingWindow()})
            window->performClose();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(home->headphonesWindow(), nullptr);
        EXPECT_EQ(home->meetingWindow(), nullptr);
        EXPECT_NE(home->screenWindow(), nullptr);  // kept for the window's life
    }
    home->showFeature(4);
    home->showFeature(8);
    home->didTap5();  // sign out with windows open
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(20);
    EXPECT_NE(qobject_cast<LoginVC*>(page()), nullptr);
    EXPECT_TRUE(home.isNull());
}

TEST_F(LaunchedApp, WindowMenuGetsOneSeparatorAndShowMainWindow) {
    consentGivenToday();
    launch();
    ui::Menu* windowMenu = ui::Application::shared().mainMenu()->itemWithTitle("Window")->submenu();
    const int count = windowMenu->numberOfItems();
    ASSERT_GE(count, 2);
    EXPECT_TRUE(windowMenu->itemAt(count - 2)->isSeparatorItem());
    ui::MenuItem* show = windowMenu->itemAt(count - 1);
    EXPECT_EQ(show->title(), "Show Main Window");
    EXPECT_EQ(show->keyEquivalent(), "0");
    EXPECT_EQ(show->keyEquivalentModifierMask(), ui::ModifierFlag::command);
}

TEST_F(LaunchedApp, ClosingHidesWithoutQuittingAndReopenBringsItBack) {
    consentGivenToday();
    launch();
    QPointer<ui::Window> window = delegate->window();
    bool quit = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { quit = true; });
    window->performClose();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(window.isNull());
    EXPECT_FALSE(window->isVisible());
    QTest::qWait(20);
    EXPECT_FALSE(quit);
    ui::Application::shared().reopen();
    EXPECT_TRUE(window->isVisible());
    window->performClose();
    ui::Menu* windowMenu = ui::Application::shared().mainMenu()->itemWithTitle("Window")->submenu();
    windowMenu->itemWithTitle("Show Main Window")->perform();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->window(), window.data());
}

// What a quit could not tell an account (a session the service had not
// confirmed) is told when the program starts with that account signed in,
// through the delegate's sign-in as the program wires it; a start with
// another account signed in tells it nothing.
TEST_F(LaunchedApp, ANoticeKeptAtAQuitIsToldAtItsAccountsStartOnly) {
    const auto boxesSaying = [](const QString& text) {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible() && box->text() == text) ++count;
        return count;
    };
    const QString told = QStringLiteral("上次退出时，会话还没有等到语音服务确认全部语音");
    keepSessionNoticeForNextStart(QStringLiteral("42"), told, QString());
    consentGivenToday();
    for (const char* userId : {"7", "42"}) {
        SCOPED_TRACE(userId);
        UserBaseModel profile;
        profile.userId = QString::fromLatin1(userId);
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        launch();
        if (profile.userId == QStringLiteral("7")) {
            QTest::qWait(100);
            EXPECT_EQ(boxesSaying(told), 0) << "not another account's";
        } else {
            EXPECT_TRUE(waitUntil([&] { return boxesSaying(told) == 1; })) << "told to its own account";
        }
    }
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget)) widget->close();
}

}  // namespace
