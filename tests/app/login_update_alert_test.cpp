/*
 * Opens the login page in a window against an in-process fake service and counts the alert views
 * under the window's content view. SetUp redirects the shared endpoints and base URL to that
 * service, and TearDown restores them. What the service announces has to be set before openLogin.
 */
#include "api/api_base_url.h"
#include "store/defaults_fixture.h"
#include "api/service_endpoints.h"
#include "app/app_hooks.h"
#include "login/login_vc.h"
#include "platform/appkit/window.h"
#include "shell/version_alert_views.h"
#include "support/dev_service.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QStandardPaths>
#include <QTest>

namespace {

// The login page with the app's sign-in pieces: a newer release announced by
// the service shows the update alert over the page; an up-to-date one does not.
class LoginUpdateAlertTest : public DefaultsFixture {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        // Copied before configure() overwrites the shared endpoints in place.
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        installDevServiceData(service, DevAccount{});
        installSignInPieces();
    }
    void TearDown() override {
        // Null when a test never opened the page.
        if (window) {
            window->setContentViewController(nullptr);
            window->close();
            delete window.data();
        }
        // Static on LoginVC, so a check left set would reach later tests.
        LoginVC::setVersionCheck({});
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }
    void openLogin() {
        window = new ui::Window(ui::Rect(0, 0, 1000, 600), 15);
        // TearDown deletes the window itself after closing it.
        window->setReleasedWhenClosed(false);
        window->setContentViewController(new LoginVC);
        window->makeKeyAndOrderFront();
    }
    int alerts() const { return int(window->contentView()->findChildren<VersionForceAlertView*>().size()); }

    FakeService service;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    QPointer<ui::Window> window;
};

TEST_F(LoginUpdateAlertTest, ANewerReleaseShowsTheAlertOverTheLoginPage) {
    installDevUpdateAnnouncement(service, false);
    openLogin();
    ASSERT_TRUE(waitUntil([&] { return alerts() == 1; }));
}

TEST_F(LoginUpdateAlertTest, AnUpToDateClientSeesNoAlert) {
    openLogin();
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/api/sysversion/getversion").size() == 1; }));
    // The recorded request only proves the page asked; the pause leaves time for the reply to
    // raise an alert, without which zero could pass too early.
    QTest::qWait(200);
    EXPECT_EQ(alerts(), 0);
}

}  // namespace
