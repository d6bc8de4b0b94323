#include "home_fixture.h"

#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "home/home_header_view.h"
#include "home/home_left_view.h"
#include "home/home_main_view.h"
#include "home/version_mian_vc.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/layout_engine.h"
#include "shell/home_tip_views.h"
#include "shell/sign_out_hooks.h"

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------- start-up

TEST_F(HomeTest, StartupStoresSwitchesAndSendsTheFourRequestsAndTheVersionCheck) {
    open();
    for (const char* path : {"/api/Member/getuserinfo", "/api/SecretKey/GetDefaultList", "/api/banner/getlist",
                             "/api/SysConfig/GetSysSwitch", "/api/sysversion/getversion"})
        EXPECT_EQ(service.requestsTo(QString::fromLatin1(path)).size(), 1) << path;
    const auto switches = defaults().get(DefaultsKeys::systemSwitch());
    ASSERT_TRUE(switches.has_value());
    EXPECT_EQ(switches->gjModel, 2);
    EXPECT_EQ(switches->marketPage, 0);
}

TEST_F(HomeTest, NodeListNamesHighNodesByRegionAndStoresTheReplyLocal) {
    struct Case {
        std::optional<int> local;  // none: absent from the reply
        const char* highName;
        int storedLocal;
    };
    const Case cases[] = {{1, "港澳台通用节点", 1}, {0, "中国大陆通用节点", 0}, {std::nullopt, "中国大陆通用节点", 0}};
    for (const Case& c : cases) {
        json reply = {{"isSucceed", "true"},
                      {"message", ""},
                      {"result", json::array({{{"name", "A"}, {"isHeight", 1}, {"key", ""}, {"target", 1}},
                                              {{"name", "B"}, {"isHeight", 2}, {"key", ""}, {"target", 0}}})}};
        if (c.local) reply["local"] = *c.local;
        service.setReply(QStringLiteral("/api/SecretKey/GetDefaultList"), ScriptedReply::json(reply));
        open();
        const auto list = defaults().get(DefaultsKeys::secretList());
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0].name, QString::fromUtf8(c.highName));
        EXPECT_EQ(list[1].name, QStringLiteral("B"));
        EXPECT_EQ(list[0].local, c.storedLocal);
        EXPECT_EQ(list[1].local, c.storedLocal);
        window->setContentViewController(nullptr);
        service.clearRequests();
    }
}

TEST_F(HomeTest, EmptyNodeListIsStoredAndARefusalKeepsTheStoredList) {
    SecretListModel kept;
    kept.name = QStringLiteral("旧节点");
    defaults().set(DefaultsKeys::secretList(), {kept});
    service.setReply(QStringLiteral("/api/SecretKey/GetDefaultList"), ScriptedReply::refusal(QStringLiteral("忙")));
    service.setReply(QStringLiteral("/api/SysConfig/GetSysSwitch"), ScriptedReply::refusal(std::nullopt));
    open();
    ASSERT_EQ(defaults().get(DefaultsKeys::secretList()).size(), 1u);
    EXPECT_FALSE(defaults().get(DefaultsKeys::systemSwitch()).has_value());

    window->setContentViewController(nullptr);
    service.setReply(QStringLiteral("/api/SecretKey/GetDefaultList"), ScriptedReply::success(json::array()));
    open();
    EXPECT_TRUE(waitUntil([this] { return defaults().get(DefaultsKeys::secretList()).empty(); }));
    EXPECT_TRUE(defaults().keptUndecodable(QStringLiteral("secretList")) == std::nullopt);
}

TEST_F(HomeTest, NodeKeysAreNeverPrinted) {
    // The key arrives as the service enciphers it; whatever it holds, the
    // diagnostic line shows only a mask.
    service.setReply(QStringLiteral("/api/SecretKey/GetDefaultList"),
                     ScriptedReply::success(json::array({{{"name", "A"}, {"key", "c2VjcmV0LWtleS12YWx1ZQ=="},
                                                          {"target", 3}}})));
    testing::internal::CaptureStdout();
    open();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("3:secretKey = ***"), std::string::npos) << out;
    EXPECT_EQ(out.find("c2VjcmV0LWtleS12YWx1ZQ"), std::string::npos);
    const auto list = defaults().get(DefaultsKeys::secretList());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].cipherKey, QStringLiteral("c2VjcmV0LWtleS12YWx1ZQ=="));  // stored as delivered
}

TEST_F(HomeTest, RepliesAfterTheHomeWindowIsGoneChangeNothing) {
    for (const char* path : {"/api/SecretKey/GetDefaultList", "/api/banner/getlist", "/api/SysConfig/GetSysSwitch",
                             "/api/sysversion/getversion"})
        service.setReply(QString::fromLatin1(path), ScriptedReply::success(json::array({{{"name", "X"}}})).held());
    open(false);
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 4; }));
    window->setContentViewController(nullptr);
    ASSERT_TRUE(waitUntil([&] { return home.isNull(); }));
    service.releaseHeld();
    runEventLoopFor(300);
    EXPECT_TRUE(defaults().get(DefaultsKeys::secretList()).empty());
    EXPECT_FALSE(defaults().get(DefaultsKeys::systemSwitch()).has_value());
}

// ---------------------------------------------------------------- navigation

TEST_F(HomeTest, NavigationShowsPagesHighlightsAndAsksBeforeSigningOut) {
    open();
    struct Case {
        int index;
        const char* shown;  // "board", "me", "setting", "version", "none", "same"
        int highlighted;    // menu selectIndex afterwards
        bool confirmation;
    };
    const Case cases[] = {
        {1, "me", 1, false},      {3, "setting", 3, false}, {5, "version", 5, false}, {0, "board", 0, false},
        {7, "same", 0, true},     {8, "same", 0, true},     {2, "none", 2, true},     {1, "me", 1, true},
        {1, "me", 1, true},
    };
    for (const Case& c : cases) {
        ui::View* before = nullptr;
        for (ui::View* page : {static_cast<ui::View*>(home->mainView()), home->meVC()->view(), home->settingVC()->view(),
                               home->versionVC()->view()})
            if (page->superview() == root()) before = page;
        home->setSelectIndex(c.index);
        layout();
        ui::View* expected = nullptr;
        const std::string shown = c.shown;
        if (shown == "board") expected = home->mainView();
        if (shown == "me") expected = home->meVC()->view();
        if (shown == "setting") expected = home->settingVC()->view();
        if (shown == "version") expected = home->versionVC()->view();
        if (shown == "same") expected = before;
        int placed = 0;
        for (ui::View* page : {static_cast<ui::View*>(home->mainView()), home->meVC()->view(), home->settingVC()->view(),
                               home->versionVC()->view()})
            placed += page->superview() == root();
        EXPECT_EQ(placed, expected ? 1 : 0) << c.index;
        if (expected) {
            EXPECT_EQ(expected->superview(), root()) << c.index;
            const ui::Rect frame = expected->frame();
            EXPECT_EQ(frame.size, ui::Size(800, 550)) << c.index;
            EXPECT_EQ(frame.origin.x, 180) << c.index;
        }
        EXPECT_EQ(home->leftView()->selectIndex, c.highlighted) << c.index;
        EXPECT_EQ(home->tip1View()->superview() == root(), c.confirmation) << c.index;
        EXPECT_EQ(home->selectIndex(), c.index);
    }
    // The pages are made once and kept.
    EXPECT_EQ(home->meVC()->parentController(), home.data());
}

TEST_F(HomeTest, MenuClicksReachTheControllerAndSignOutEntryShowsTheConfirmation) {
    open();
    home->leftView()->didTap3();
    EXPECT_EQ(home->selectIndex(), 3);
    home->leftView()->didTap7();
    layout();
    EXPECT_EQ(topmost(), home->tip1View());
    EXPECT_EQ(home->leftView()->selectIndex, 3);
    home->tip1View()->didTap1();  // its own close dismisses without signing out
    EXPECT_EQ(home->tip1View()->superview(), nullptr);
    EXPECT_TRUE(loginSession::loginToken().has_value());
}

// ---------------------------------------------------------------- AI chat

TEST_F(HomeTest, AIChatSwitchResizesTheWindowAndKeepsOneChatPage) {
    open();
    EXPECT_TRUE(waitUntil([&] { return window->frame().size.width == 1300; }));
    ui::ViewController* chat = home->aiWebVC();
    EXPECT_EQ(chat->view()->superview(), root());
    EXPECT_FALSE(home->headerView()->cleanButton()->isHidden());
    layout();
    EXPECT_EQ(chat->view()->frame().size, ui::Size(320, 550));
    EXPECT_EQ(chat->view()->frame().origin.x, 980);

    home->headerView()->aiSwitch()->performClick();
    EXPECT_FALSE(defaults().get(DefaultsKeys::aiChatFlag()));
    EXPECT_EQ(window->frame().size.width, 1000);
    EXPECT_EQ(chat->view()->superview(), nullptr);
    EXPECT_TRUE(home->headerView()->cleanButton()->isHidden());

    home->headerView()->aiSwitch()->performClick();
    EXPECT_EQ(window->frame().size.width, 1300);
    EXPECT_EQ(home->aiWebVC(), chat);
    EXPECT_EQ(chat->view()->superview(), root());
    EXPECT_EQ(chatPagesMade, 1);

    home->cleanAction();
    ASSERT_EQ(clearedChats.size(), 1);
    EXPECT_EQ(clearedChats.front(), chat);
}

TEST_F(HomeTest, ALowerMainWindowTakesTheHomeWindowsHeight) {
    window = new ui::Window(ui::Rect(0, 0, 1000, 500), 15);  // the size the shell starts with
    window->setReleasedWhenClosed(false);
    open();
    ASSERT_TRUE(waitUntil([&] { return window->frame().size == ui::Size(1300, 600); }));
    layout();
    EXPECT_EQ(home->headerView()->frame().size.height, 50);
    EXPECT_EQ(home->leftView()->frame().size.height, 550);
}

// The home page arrives in a window of another size (the sign-in page's, the
// shell's first one) and lays out before the window grows to it: the layout
// must hold at every size on the way, with and without the chat page, and
// the layout engine must not have to leave any constraint out.
TEST_F(HomeTest, NoConstraintIsLeftOutOnTheWayToTheHomeWindowsSize) {
    struct Start {
        const char* name;
        ui::Size size;
        bool chat;
    };
    const std::vector<Start> starts = {
        {"the sign-in page's size, chat on", {800, 550}, true},
        {"the sign-in page's size, chat off", {800, 550}, false},
        {"the shell's first size, chat on", {1000, 500}, true},
        {"already the home size, chat on", {1000, 600}, true},
    };
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        defaults().set(DefaultsKeys::aiChatFlag(), start.chat);
        window = new ui::Window(ui::Rect(200, 100, start.size.width, start.size.height), 15);
        window->setReleasedWhenClosed(false);
        const int reported = ui::LayoutEngine::diagnosticCount();
        open();
        const double width = start.chat ? 1300 : 1000;
        ASSERT_TRUE(waitUntil([&] { return window->frame().size == ui::Size(width, 600); }));
        layout();
        EXPECT_EQ(home->leftView()->frame().size, ui::Size(180, 550));
        if (start.chat) {
            EXPECT_EQ(home->aiWebVC()->view()->frame(), ui::Rect(980, 0, 320, 550));
        }
        // The switch both ways, and every menu page.
        home->headerView()->aiSwitch()->performClick();
        layout();
        home->headerView()->aiSwitch()->performClick();
        layout();
        for (int page : {1, 3, 5, 0}) {
            home->setSelectIndex(page);
            layout();
        }
        EXPECT_EQ(home->aiWebVC()->view()->frame(), ui::Rect(980, 0, 320, 550));
        EXPECT_EQ(ui::LayoutEngine::diagnosticCount(), reported);

        window->setContentViewController(nullptr);
        window->close();
        delete window.data();
        runEventLoopFor(20);
    }
}

TEST_F(HomeTest, SignInAndOutKeepTheWindowsCentre) {
    // The sign-in page's size, centred somewhere: the home window grows
    // around that centre, and shrinking back around it returns the same place.
    window = new ui::Window(ui::Rect(300, 200, 800, 550), 15);
    window->setReleasedWhenClosed(false);
    const ui::Rect login = window->frame();
    open();
    ASSERT_TRUE(waitUntil([&] { return window->frame().size == ui::Size(1300, 600); }));
    const ui::Rect grown = window->frame();
    EXPECT_NEAR(grown.midX(), login.midX(), 1);
    EXPECT_NEAR(grown.midY(), login.midY(), 1);
    // The chat switch widens and narrows to the right only.
    home->headerView()->aiSwitch()->performClick();
    EXPECT_EQ(window->frame().origin.x, grown.origin.x);
    EXPECT_EQ(window->frame().maxY(), grown.maxY());
}

TEST_F(HomeTest, RealClicksReachTheMenuTheSwitchAndTheClearButton) {
    open();
    layout();
    clickAt(home->leftView()->settingBtn());
    EXPECT_EQ(home->selectIndex(), 3);
    clickAt(home->headerView()->cleanButton());
    EXPECT_EQ(clearedChats.size(), 1);
    clickAt(home->headerView()->aiSwitch());
    EXPECT_FALSE(defaults().get(DefaultsKeys::aiChatFlag()));
    EXPECT_EQ(window->frame().size.width, 1000);
}

TEST_F(HomeTest, WithTheChatSwitchedOffTheWindowIsNarrowAndTheChatStillExists) {
    defaults().set(DefaultsKeys::aiChatFlag(), false);
    open();
    runEventLoopFor(150);
    EXPECT_EQ(window->frame().size.width, 1000);
    EXPECT_TRUE(home->headerView()->cleanButton()->isHidden());
    EXPECT_FALSE(home->headerView()->aiSwitch()->isOn());
    EXPECT_EQ(chatPagesMade, 1);  // "清空" always reaches a page
}

// ---------------------------------------------------------------- sign-out

TEST_F(HomeTest, SignOutClearsTheUserStopsEveryFeatureWindowOnceAndShowsLogin) {
    open();
    home->showFeature(1);  // screen
    home->showFeature(4);  // headphones
    home->showFeature(6);  // speech
    home->showFeature(8);  // meeting
    home->showFeature(7);
    startInterview();
    QList<QPointer<ui::Window>> windows = {home->screenWindow(), home->headphonesWindow(), home->speechWindow(),
                                           home->meetingWindow(), home->aiIntervireWindow()};
    for (const auto& w : windows) ASSERT_FALSE(w.isNull());

    VtGlobalOptionManager::shared().showTranslateWindow();
    ASSERT_NE(VtGlobalOptionManager::shared().translateWindow(), nullptr);
    home->setSelectIndex(7);
    home->didTap5();
    EXPECT_EQ(VtGlobalOptionManager::shared().translateWindow(), nullptr);
    EXPECT_FALSE(loginSession::loginToken().has_value());
    EXPECT_FALSE(defaults().get(DefaultsKeys::userInfo<UserBaseModel>()).has_value());
    for (FakeFeature* f : {&screen, &headphones, &speech, &meeting, &interview}) EXPECT_EQ(f->stopped, 1);
    ASSERT_FALSE(loginPage.isNull());
    EXPECT_EQ(window->contentViewController(), loginPage.data());
    EXPECT_EQ(window->backgroundColor(), ui::Color::white());
    ASSERT_TRUE(waitUntil([&] { return home.isNull(); }));
    runEventLoopFor(50);
    for (const auto& w : windows) EXPECT_TRUE(w.isNull());
    for (FakeFeature* f : {&screen, &headphones, &speech, &meeting, &interview}) EXPECT_EQ(f->stopped, 1);
}

TEST_F(HomeTest, AnyRoadThatReplacesTheHomeWindowStopsItsFeatureWindows) {
    open();
    home->showFeature(4);
    home->showFeature(8);
    QPointer<ui::Window> meetingWindow = home->meetingWindow();
    // The forced sign-out and the account deletion install a login page themselves.
    window->setContentViewController(new ui::ViewController);
    ASSERT_TRUE(waitUntil([&] { return home.isNull(); }));
    EXPECT_EQ(headphones.stopped, 1);
    EXPECT_EQ(meeting.stopped, 1);
    runEventLoopFor(50);
    EXPECT_TRUE(meetingWindow.isNull());
}

TEST_F(HomeTest, SignOutHooksStopTheFeatureWindowsBeforeTheHomeWindowGoes) {
    open();
    home->showFeature(6);
    int otherHook = 0;
    QObject owner;
    SignOutHooks::shared().add(&owner, [&] { ++otherHook; });
    // The forced sign-out runs the hooks, then replaces the page.
    SignOutHooks::shared().run();
    EXPECT_EQ(speech.stopped, 1);
    EXPECT_EQ(home->speechWindow(), nullptr);
    EXPECT_EQ(otherHook, 1);
    window->setContentViewController(new ui::ViewController);
    ASSERT_TRUE(waitUntil([&] { return home.isNull(); }));
    EXPECT_EQ(speech.stopped, 1);  // stopped once
    SignOutHooks::shared().run();   // the gone home window registered nothing that outlives it
    EXPECT_EQ(otherHook, 2);
    // Signing out from the home window runs the other owners' hooks too.
    open();
    home->logout();
    EXPECT_EQ(otherHook, 3);
}

TEST_F(HomeTest, AIChatPageSignsOutThroughItsLogoutClosure) {
    open();
    ASSERT_TRUE(chatLogout);
    chatLogout();
    EXPECT_EQ(window->contentViewController(), loginPage.data());
    ASSERT_TRUE(waitUntil([&] { return home.isNull(); }));
    chatLogout();  // a late call after the home window is gone does nothing
    EXPECT_EQ(window->contentViewController(), loginPage.data());
}

// The chat page starts the web engine: a home window not on screen yet shows
// its menu and tiles first and takes the chat in right after its first frame.
TEST_F(HomeTest, TheChatPageComesAfterTheWindowsFirstFrame) {
    defaults().set(DefaultsKeys::aiChatFlag(), true);
    window = new ui::Window(ui::Rect(0, 0, 1000, 600), 15);
    window->setReleasedWhenClosed(false);
    home = new HomeVC(launchers);
    home->setNetworkTool(&tool);
    window->setContentViewController(home);
    home->view()->layoutSubtreeIfNeeded();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->hasDrawnFirstFrame());
    EXPECT_EQ(chatPagesMade, 0);

    window->makeKeyAndOrderFront();
    ASSERT_TRUE(waitUntil([&] { return chatPagesMade == 1; }));
    EXPECT_TRUE(window->hasDrawnFirstFrame());
    ASSERT_TRUE(waitUntil([&] { return home->aiWebVC()->view()->superview() == home->view(); }));
    EXPECT_EQ(chatPagesMade, 1);

    // A home page put into a window already on screen takes the chat at once.
    window->setContentViewController(nullptr);
    home = new HomeVC(launchers);
    home->setNetworkTool(&tool);
    window->setContentViewController(home);
    ASSERT_TRUE(waitUntil([&] { return chatPagesMade == 2; }));
    EXPECT_EQ(home->aiWebVC()->view()->superview(), home->view());
    runEventLoopFor(100);
}

}  // namespace
