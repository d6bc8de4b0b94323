/*
 * Opens the account and general settings pages in a real HomeVC, with its requests answered by a
 * FakeService. SetUp works in a fixed order: it redirects the endpoints and the base URL, installs
 * the service data, signs in, stores a profile and installs the launchers, and only then builds
 * the home window that relies on them. The tests pick a menu index and wait for views to fill or
 * for requests to reach the service, since both happen asynchronously.
 */
#include "account/business_cooperation_alert_view.h"
#include "account/me_main_view.h"
#include "account/me_mian_vc.h"
#include "account/share_app_alert_view.h"
#include "account/system_setting_vc.h"
#include "api/api_base_url.h"
#include "store/defaults_fixture.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "api/user_base_model.h"
#include "app/app_hooks.h"
#include "home/home_feature_launchers.h"
#include "home/home_vc.h"
#include "platform/appkit/window.h"
#include "support/dev_service.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QStandardPaths>
#include <QTest>

namespace {

// The home window with the app's launchers against the dev server's data, as
// a signed-in user first meets the account and settings pages.
class AccountPagesTest : public DefaultsFixture {
protected:
    void SetUp() override {
        // Moves the standard paths to test locations, ahead of any code that might look one up, so
        // the user's own data is not touched.
        QStandardPaths::setTestModeEnabled(true);
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        // Both the endpoints and the base URL are process-wide, so both are saved before being
        // redirected and are restored in TearDown.
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        installDevServiceData(service, DevAccount{});
        // The login is a real request to the service, so the base URL and the account data must be
        // in place by now.
        signIn();
        UserBaseModel profile;
        profile.userId = QStringLiteral("10001");
        profile.account = QStringLiteral("demo");
        profile.nickName = QStringLiteral("演示用户");
        // The first test expects this same nickname in the account page's name label.
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        installHomeLaunchers();
        // The AI chat panel runs Chromium, which these offscreen cases do not
        // start; its own tests run it under Xvfb.
        HomeFeatureLaunchers::shared().makeAIChatPage = nullptr;
        window = new ui::Window(ui::Rect(0, 0, 1000, 600), 15);
        // TearDown closes the window and then deletes it, so close() must not delete it as well.
        window->setReleasedWhenClosed(false);
        home = new HomeVC;
        window->setContentViewController(home);
        window->makeKeyAndOrderFront();
    }
    void TearDown() override {
        window->setContentViewController(nullptr);
        window->close();
        // A QPointer gives null if the window is already gone, and deleting null does nothing.
        delete window.data();
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }
    // Signs the demo account in by password, as the login page would.
    void signIn() {
        bool done = false;
        FNetworkTool::shared().request(QStringLiteral("/api/Member/NewLogin"), HTTPMethod::post,
                                       {{"account", "demo"}, {"password", "demo1234"}},
                                       [&done](FResponseStatus status, std::optional<nlohmann::json> json,
                                               std::optional<QString>) {
                                           // The token is stored only on success, but done is set
                                           // either way. A refused login therefore ends the wait
                                           // at once and shows up in the token check, not as a
                                           // timeout.
                                           if (status == FResponseStatus::success && json)
                                               loginSession::setLoginToken(jsonStringValue((*json)["result"], "token"));
                                           done = true;
                                       });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_TRUE(loginSession::loginToken().has_value());
    }
    // With TOLKARO_GRAB_DIR set, the window is written there as a PNG.
    void keepGrab(const QString& name) {
        // Layout and pending events are settled first, so the picture shows the finished page.
        // This happens even when no directory is set and nothing is written.
        home->view()->layoutSubtreeIfNeeded();
        QCoreApplication::processEvents();
        const QString dir = qEnvironmentVariable("TOLKARO_GRAB_DIR");
        if (!dir.isEmpty()) home->view()->grab().toImage().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    FakeService service;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    QPointer<ui::Window> window;
    QPointer<HomeVC> home;
};

TEST_F(AccountPagesTest, TheMenuOpensTheAccountPageAndItsToolsWork) {
    home->setSelectIndex(1);
    auto* page = qobject_cast<MeMianVC*>(home->meVC());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->view()->superview(), home->view());
    // The name is filled in some time after the page opens, so the text is compared only once the
    // label is no longer empty.
    ASSERT_TRUE(waitUntil([&] { return !page->meView()->nameLab()->stringValue().isEmpty(); }));
    EXPECT_EQ(page->meView()->nameLab()->stringValue(), QStringLiteral("演示用户"));
    // The request itself is the evidence that the page asked for the picture; what it draws is not
    // checked.
    EXPECT_TRUE(waitUntil([&] { return !service.requestsTo(QStringLiteral("/avatar.png")).isEmpty(); }));
    keepGrab(QStringLiteral("home_account"));

    page->moreItemSelected(1);
    // The share view is expected directly on the home view, not inside the account page; the
    // business view below follows the same rule.
    ASSERT_TRUE(waitUntil([&] { return page->shareView()->superview() == home->view(); }));
    EXPECT_EQ(page->shareView()->urlString, QStringLiteral("https://www.tolkaro.com"));
    keepGrab(QStringLiteral("home_share"));
    page->shareView()->didTap1();

    page->moreItemSelected(2);
    ASSERT_TRUE(waitUntil([&] { return page->businessView()->superview() == home->view(); }));
    EXPECT_EQ(page->businessView()->phoneView()->tip1Lab()->stringValue(), QStringLiteral("+86 400-800-1234"));
    keepGrab(QStringLiteral("home_business"));
}

TEST_F(AccountPagesTest, TheMenuOpensTheGeneralSettingsPage) {
    home->setSelectIndex(3);
    auto* page = qobject_cast<SystemSettingVC*>(home->settingVC());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->view()->superview(), home->view());
    // The count covers every request for this path since the service started, those made during
    // SetUp included, so at least two is expected, not an exact number.
    EXPECT_TRUE(waitUntil([&] { return service.requestsTo(QStringLiteral("/networkline.json")).size() >= 2; }));
}

}  // namespace
