#pragma once

#include "api/api_base_url.h"
#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/service_endpoints.h"
#include "translation_kit/popup_kit.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/save_panel.h"
#include "platform/keychain/memory_keychain.h"
#include "shell/shell_test_support.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

// Preferences in a temporary store, the fake service over TLS on loopback
// behind a REST client of the test's own, a shown window whose content is the
// host of the popups, and the file panels answered by the test.
class FeatureFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Defaults::setShared(std::make_unique<Defaults>(dir.filePath("prefs/preferences.sqlite"), keychain));
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        ASSERT_TRUE(service.start());
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        tool.setHandlers({[this](const QString& text) { hudTexts.append(text); }, [] {}});
        host = new ui::View(ui::Rect(0, 0, 1000, 700));
        window.content()->addSubview(host);
    }
    void TearDown() override {
        popupkit::toastDelayFactor() = 1.0;
        ui::OpenPanel::setPresenter({});
        ui::SavePanel::setPresenter({});
        delete host;
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        Defaults::setShared(nullptr);
    }

    // Signs a user in as far as the per-user keys are concerned.
    static void signIn(const QString& userId) {
        Defaults::shared().set(Defaults::OptionalKey<nlohmann::json>{QStringLiteral("userInfo")},
                               nlohmann::json{{"userId", userId.toStdString()}});
    }
    static void answerOpenPanel(std::optional<QStringList> paths) {
        ui::OpenPanel::setPresenter([paths](const ui::OpenPanel&) { return paths; });
    }

    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    FakeService service;
    FNetworkTool tool;
    QStringList hudTexts;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    TestWindow window{1000, 700};
    ui::View* host = nullptr;
};
