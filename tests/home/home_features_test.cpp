#include "home_fixture.h"

#include "api/preference_keys.h"
#include "common/color_from_hex.h"
#include "home/home_main_view.h"
#include "home/version_mian_vc.h"
#include "platform/appkit/pasteboard.h"
#include "shell/custom_tip_view.h"
#include "shell/home_tip_views.h"
#include "shell/progress_hud.h"
#include "support/alert_recorder.h"

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------- launch table

TEST_F(HomeTest, TilesOpenTheirWindowOrPopup) {
    open();
    struct Case {
        int group;  // 0 first group, 1 second
        int index;
        const char* opens;  // a popup's object name, a window field, or "tip2"
    };
    const Case cases[] = {
        {0, 1, "screenWindow"},   {0, 2, "document"},  {0, 3, "picture"},         {0, 4, "headphonesWindow"},
        {0, 5, "tip2"},           {0, 6, "speechWindow"}, {0, 7, "interviewSet"}, {0, 8, "meetingWindow"},
        {1, 0, "tip2"},           {1, 1, "tip2"},      {1, 2, "tip2"},
    };
    for (const Case& c : cases) {
        if (c.group == 0)
            home->mainView()->cyView()->didSelectItem(c.index);
        else
            home->mainView()->moreView()->didSelectItem(c.index);
        layout();
        const QString opens = QString::fromLatin1(c.opens);
        if (opens.endsWith(QLatin1String("Window"))) {
            ui::Window* w = opens == "screenWindow"       ? home->screenWindow()
                            : opens == "headphonesWindow" ? home->headphonesWindow()
                            : opens == "speechWindow"     ? home->speechWindow()
                                                          : home->meetingWindow();
            ASSERT_NE(w, nullptr) << c.opens;
            EXPECT_TRUE(w->isVisible()) << c.opens;
        } else if (opens == "tip2") {
            EXPECT_EQ(topmost(), home->tip2View()) << c.group << c.index;
            EXPECT_EQ(topmost()->frame().size, root()->frame().size);
        } else {
            EXPECT_EQ(topmost()->objectName(), opens) << c.opens;
            EXPECT_EQ(topmost()->frame().size, root()->frame().size);
        }
    }
    // Window sizes, levels and delegates.
    EXPECT_EQ(home->screenWindow()->frame().size, ui::Size(800, 350));
    EXPECT_EQ(home->screenWindow()->delegate(), nullptr);
    EXPECT_EQ(home->headphonesWindow()->frame().size, ui::Size(800, 350));
    EXPECT_EQ(home->headphonesWindow()->delegate(), home.data());
    EXPECT_EQ(home->meetingWindow()->frame().size, ui::Size(1000, 600));
    EXPECT_EQ(home->meetingWindow()->styleMask(), 11u);
    // Popups are made once and shown again.
    home->showFeature(2);
    EXPECT_EQ(madePopups.count(QStringLiteral("document")), 1);
}

TEST_F(HomeTest, ContactPopupIsPinnedAQuarterSecondLater) {
    open();
    home->mainView()->moreView()->didSelectItem(3);
    ASSERT_EQ(topmost()->objectName(), QStringLiteral("contact"));
    ui::View* popup = topmost();
    EXPECT_TRUE(waitUntil([&] {
        layout();
        return popup->frame().size == root()->frame().size;
    }));
}

TEST_F(HomeTest, WindowsAreReusedWhileOpenAndRebuiltAfterClosingExceptScreen) {
    open();
    home->showFeature(4);
    QPointer<ui::Window> first = home->headphonesWindow();
    first->miniaturize();
    home->showFeature(4);  // held: brought back, not rebuilt
    EXPECT_EQ(home->headphonesWindow(), first.data());
    EXPECT_EQ(headphones.made, 1);

    first->performClose();
    EXPECT_EQ(headphones.stopped, 1);
    EXPECT_EQ(home->headphonesWindow(), nullptr);
    home->showFeature(4);
    EXPECT_EQ(headphones.made, 2);
    EXPECT_NE(home->headphonesWindow(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); }));  // the closed window went away

    home->showFeature(6);
    home->speechWindow()->performClose();
    EXPECT_EQ(speech.stopped, 1);
    home->showFeature(8);
    home->meetingWindow()->performClose();
    EXPECT_EQ(meeting.stopped, 1);
    EXPECT_EQ(home->meetingWindow(), nullptr);

    home->showFeature(1);
    QPointer<ui::Window> screenWindow = home->screenWindow();
    screenWindow->performClose();
    EXPECT_FALSE(screenWindow->isVisible());
    home->showFeature(1);
    EXPECT_EQ(home->screenWindow(), screenWindow.data());
    EXPECT_TRUE(screenWindow->isVisible());
    EXPECT_EQ(screen.made, 1);
    EXPECT_EQ(screen.stopped, 0);
}

TEST_F(HomeTest, InterviewStartsFromItsSettingsPopupAndIsRaisedWhenOpen) {
    open();
    home->showFeature(7);
    ASSERT_TRUE(startInterview);
    startInterview();
    ASSERT_NE(home->aiIntervireWindow(), nullptr);
    EXPECT_EQ(interviewPopupSeen, home->interviewSetView());
    EXPECT_EQ(home->aiIntervireWindow()->level(), 3);
    EXPECT_EQ(home->aiIntervireWindow()->frame().size, ui::Size(1000, 600));
    startInterview();
    EXPECT_EQ(interview.made, 1);
    home->aiIntervireWindow()->performClose();
    EXPECT_EQ(interview.stopped, 1);
}

TEST_F(HomeTest, UnsetLaunchersOpenNothing) {
    launchers = {};
    open();
    for (int i = 1; i <= 8; ++i) home->showFeature(i == 5 ? 1 : i);
    for (int i = 0; i < 4; ++i) home->showMoreFeature(i == 3 ? 3 : 0);
    EXPECT_EQ(home->headphonesWindow(), nullptr);
    EXPECT_EQ(home->meetingWindow(), nullptr);
    EXPECT_EQ(home->documentView(), nullptr);
    home->logout();
    EXPECT_NE(window->contentViewController(), nullptr);  // an empty page stands in for login
}

TEST_F(HomeTest, MeetingBackgroundFromTheStoredLook) {
    struct Case {
        std::optional<const char*> stored;
        const char* storedAfter;
        const char* colour;
        double alpha;
    };
    const Case cases[] = {
        {std::nullopt, nullptr, "#1D1E1F", 0.7},
        {"#4A4A4A", "#1D1E1F", "#1D1E1F", 0.7},
        {"#4a4a4a", "#1D1E1F", "#1D1E1F", 0.7},
        {"#FFFFFF", "#FFFFFF", "#FFFFFF", 1.0},
        {"not a colour", "not a colour", "#1D1E1F", 0.7},
    };
    for (const Case& c : cases) {
        defaults().removeObject(QStringLiteral("meetingSettings"));
        if (c.stored) {
            MeetingSettingsModel settings;
            settings.backgroundColor = QString::fromUtf8(*c.stored);
            defaults().set(DefaultsKeys::meetingSettings(), settings);
        }
        const ui::Color colour = HomeVC::meetingBackgroundColor();
        const ui::Color expected = *colorFromHexString(QString::fromUtf8(c.colour), c.alpha);
        EXPECT_EQ(colour, expected) << (c.stored ? *c.stored : "none");
        if (c.storedAfter) {
            EXPECT_EQ(defaults().get(DefaultsKeys::meetingSettings()).backgroundColor, QString::fromUtf8(c.storedAfter));
        }
    }
}

// ---------------------------------------------------------------- board

TEST_F(HomeTest, ArrowsMoveTheBannerIndexWithinTheirBounds) {
    open();
    HomeMainView* board = home->mainView();
    const std::vector<int> left = {-1, 50, 49};
    for (int expected : left) {
        board->didTapl();
        EXPECT_EQ(board->scrollIndex, expected);
    }
    board->scrollIndex = 99;
    board->didTapr();
    EXPECT_EQ(board->scrollIndex, 100);
    board->didTapr();
    EXPECT_EQ(board->scrollIndex, 50);
}

TEST_F(HomeTest, FiveQuickClicksOnOneLabelHideTheWebSiteLine) {
    open();
    HomeMainView* board = home->mainView();
    double clock = 1000;
    board->now = [&clock] { return clock; };
    // Four on the caption, then the address restarts the count (and copies).
    for (int i = 0; i < 4; ++i, clock += 0.5) board->handleTipTap(board->tipLab());
    board->handleTipTap(board->tip1Lab());
    EXPECT_EQ(board->hideTipTapCount, 1);
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), ServiceEndpoints::shared().websiteHost);
    auto* message = qobject_cast<CustomSuccessTipView*>(board->superview()->subviews().back());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->tipLab()->stringValue(), QStringLiteral("复制成功"));
    message->removeFromSuperview();
    // A gap over one second restarts the count.
    clock += 1.5;
    board->handleTipTap(board->tipLab());
    EXPECT_EQ(board->hideTipTapCount, 1);
    for (int i = 0; i < 4; ++i) {
        clock += 1.0;
        board->handleTipTap(board->tipLab());
    }
    EXPECT_TRUE(board->tipLab()->isHidden());
    EXPECT_TRUE(board->tip1Lab()->isHidden());
    EXPECT_TRUE(board->moreView()->titleLab()->isHidden());
    EXPECT_TRUE(board->moreView()->lineView()->isHidden());
    EXPECT_FALSE(board->moreView()->collectionView()->isHidden());
    EXPECT_EQ(board->hideTipTapCount, 0);
}

TEST_F(HomeTest, BannerClicksOpenWebPagesOnlyForWebAddresses) {
    service.setReply(QStringLiteral("/api/banner/getlist"),
                     ScriptedReply::success(json::array({
                         {{"type", 1}, {"address", "https://www.tolkaro.com/a"}, {"bannerUrl", ""}},
                         {{"type", 2}, {"address", "file:///etc/passwd"}},
                         {{"type", 1}, {"address", "javascript:alert(1)"}},
                         {{"type", 11}, {"address", ""}},
                         {{"type", 3}, {"address", "https://x"}},
                         {{"type", 2}, {"address", "http://example.org/b"}},
                     })));
    open();
    ASSERT_EQ(home->bannerArr().size(), 6u);
    EXPECT_EQ(home->mainView()->bannerArr.size(), 6);
    testing::internal::CaptureStdout();
    for (int i : {0, 1, 2, 4, 5, 6, -1, 99}) home->openBanner(i);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened[0], QUrl(QStringLiteral("https://www.tolkaro.com/a")));
    EXPECT_EQ(browser.opened[1], QUrl(QStringLiteral("http://example.org/b")));
    EXPECT_NE(out.find("无法打开网页"), std::string::npos);

    // With no browser on the system (the offscreen platform has none), a web
    // address is shown to copy; the others are still refused without a word.
    for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    {
        AlertRecorder alerts(1);
        for (int i : {1, 2, 0}) home->openBanner(i);
        ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
        EXPECT_EQ(alerts.shown.size(), 1);
        EXPECT_TRUE(alerts.shown[0].endsWith("\nhttps://www.tolkaro.com/a")) << alerts.shown[0].toStdString();
    }

    // Kind 11: a new customer-service window per click.
    const size_t before = ui::Window::allWindows().size();
    home->openBanner(3);
    home->openBanner(3);
    ASSERT_TRUE(waitUntil([&] { return customerChats == 2; }));
    EXPECT_EQ(ui::Window::allWindows().size(), before + 2);

    // The chats are the signed-in user's: signing out closes them.
    home->logout();
    EXPECT_TRUE(waitUntil([&] { return ui::Window::allWindows().size() == before; }));
}

TEST_F(HomeTest, BannerStripReportsClicksByIndex) {
    service.setReply(QStringLiteral("/api/banner/getlist"),
                     ScriptedReply::success(json::array({{{"type", 3}}, {{"type", 3}}})));
    open();
    std::vector<int> clicked;
    home->mainView()->didSelectItem = [&](int i) { clicked.push_back(i); };
    ui::CollectionView* strip = home->mainView()->collectionView();
    layout();
    ASSERT_EQ(strip->numberOfItemsInSection(0), 2);
    for (int i : {1, 1, 0}) {
        strip->selectItemsAtIndexPaths({{0, i}});
        strip->delegate()->collectionViewDidSelectItemsAtIndexPaths(strip, {{0, i}});
    }
    EXPECT_EQ(clicked, (std::vector<int>{1, 1, 0}));
}

// ---------------------------------------------------------------- update alerts

TEST_F(HomeTest, UpdateAlertTableForTheHomeWindowAndTheVersionPage) {
    struct Case {
        const char* installed;
        const char* server;
        bool enable;
        bool isForce;
        bool homeAlert;
        bool pageAlert;  // else the toast
    };
    const Case cases[] = {
        {"1.2.9", "1.2.10", true, false, true, true},
        {"1.2.10", "1.3.0", true, true, true, true},    // 1210 vs 130 under the old rule: no alert
        {"1.2.9", "1.3", true, false, true, true},      // 129 vs 13 under the old rule: no alert
        {"1.1.5", "1.1.6", false, false, false, true},  // only the page ignores `enable`
        {"1.1.5", "1.1.5", true, false, false, false},
        {"1.3.0", "1.2.10", true, true, false, false},  // an up-to-date client is never told to quit
        {"1.1.5", "", true, false, false, false},
        {"1.1.5", "1.2b", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " / " + c.server);
        QCoreApplication::setApplicationVersion(QString::fromUtf8(c.installed));
        service.setReply(QStringLiteral("/api/sysversion/getversion"),
                         ScriptedReply::success({{"version", c.server}, {"enable", c.enable}, {"isForce", c.isForce},
                                                 {"content", "说明"}, {"package", "https://dl/p"}}));
        open();
        const bool homeShown = home->versionView()->superview() == root();
        EXPECT_EQ(homeShown, c.homeAlert);
        if (homeShown) {
            EXPECT_EQ(home->versionView()->closeImg()->isHidden(), c.isForce);
            EXPECT_FALSE(home->versionView()->isBackdropArmed());
            home->versionView()->removeFromSuperview();
        }
        // The version page.
        home->setSelectIndex(5);
        ProgressHUD::shared().containerView = root();
        ProgressHUD::shared().hide(false);
        const int before = service.requestsTo(QStringLiteral("/api/sysversion/getversion")).size();
        home->versionVC()->didTap();
        ASSERT_TRUE(waitUntil(
            [&] { return service.requestsTo(QStringLiteral("/api/sysversion/getversion")).size() == before + 1; }));
        runEventLoopFor(150);
        const bool pageShown = home->versionVC()->tipView()->superview() == root();
        EXPECT_EQ(pageShown, c.pageAlert);
        if (!c.pageAlert) {
            EXPECT_EQ(ProgressHUD::shared().statusText(), QStringLiteral("当前已经最新版本"));
        }
        if (pageShown) {
            EXPECT_EQ(home->versionVC()->tipView()->isBackdropArmed(), !c.enable);
            EXPECT_EQ(home->versionVC()->tipView()->tipLab()->stringValue(), QStringLiteral("说明"));
        }
        EXPECT_EQ(quits, 0);
        ProgressHUD::shared().hide(false);
        ProgressHUD::shared().containerView = nullptr;
        window->setContentViewController(nullptr);
        runEventLoopFor(20);
    }
}

TEST_F(HomeTest, VersionPageShowsTheInstalledVersionEachTime) {
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    open();
    home->setSelectIndex(5);
    EXPECT_EQ(home->versionVC()->tipLab()->stringValue(), QStringLiteral("当前版本：2.4.1"));
    home->setSelectIndex(0);
    QCoreApplication::setApplicationVersion(QStringLiteral("2.4.2"));
    home->setSelectIndex(5);
    EXPECT_EQ(home->versionVC()->tipLab()->stringValue(), QStringLiteral("当前版本：2.4.2"));
}

TEST_F(HomeTest, ForcedReleaseQuitsAfterCopying) {
    service.setReply(QStringLiteral("/api/sysversion/getversion"),
                     ScriptedReply::success({{"version", "9.0"}, {"enable", true}, {"isForce", true},
                                             {"package", "https://dl/force"}}));
    open();
    ASSERT_EQ(home->versionView()->superview(), root());
    home->versionView()->didTap1();
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(ui::Pasteboard::general().string().value_or(QString()), QStringLiteral("https://dl/force"));
}

}  // namespace
