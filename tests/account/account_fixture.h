#pragma once

#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include "api/api_base_url.h"
#include "store/defaults_fixture.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "api/user_base_model.h"
#include "platform/appkit/pasteboard.h"
#include "shell/image_download_cache.h"
#include "shell/progress_hud.h"
#include "shell/shell_test_support.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

// With TOLKARO_GRAB_DIR set, a grab is also written there as a PNG to look at.
inline void keepGrab(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("TOLKARO_GRAB_DIR");
    if (!dir.isEmpty()) image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A signed-in user over a temporary preferences store and keychain, the fake
// service over TLS on loopback as the API line and every host, and a REST
// client of the test's own that records what it would tell the user.
class AccountTest : public DefaultsFixture {
protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        tool.setHandlers({[this](const QString& text) { toasts.append(text); }, [this] { ++forcedSignOuts; }});
        loginSession::setLoginToken(QStringLiteral("token-1"));
        profile.userId = QStringLiteral("7");
        profile.account = QStringLiteral("demo");
        profile.nickName = QStringLiteral("小明");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        ProgressHUD::shared().containerView = host.content();
        ImageDownloadCache::shared().clearMemory();
    }
    void TearDown() override {
        ProgressHUD::shared().hide(false);
        ProgressHUD::shared().containerView = nullptr;
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }

    // Lets queued replies and main-queue work run for a while.
    static void settle(int ms = 100) { QTest::qWait(ms); }
    static QString hudText() { return ProgressHUD::shared().statusText(); }

    TestWindow host{1000, 600};
    FakeService service;
    FNetworkTool tool;
    QStringList toasts;
    int forcedSignOuts = 0;
    UserBaseModel profile;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
};
