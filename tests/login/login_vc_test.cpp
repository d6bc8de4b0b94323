#include <QImage>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include "api/login_session.h"
#include "login/email_login_vc.h"
#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "login/login_mian_view.h"
#include "login/phone_login_vc.h"
#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "shell/finishing_sessions.h"
#include "sign_in_fixture.h"

using web::MessageKind;

namespace {

class LoginVCTest : public SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        launch();
        ASSERT_NE(login(), nullptr);
        // The page's start-up requests are in before each case.
        ASSERT_TRUE(waitUntil([this] { return startupRequestsArrived(); }));
    }
    bool startupRequestsArrived() const {
        return requestCount("/api/sysversion/getversion") >= 1 && requestCount("/api/LinkUs") >= 1 &&
               requestCount("/api/Member/GetNewCode") >= 1;
    }
    LoginVC* login() const { return pageAs<LoginVC>(); }
    void type(const QString& account, const QString& password) {
        LoginPwdView* form = login()->mianView()->pwdView();
        form->phoneText()->textFiled()->setStringValue(account);
        form->pwdText()->textFiled()->setStringValue(password);
    }
    void clickLogin() { click(login()->mianView()->pwdView()->loginBtn()); }
};

}  // namespace

TEST_F(LoginVCTest, OpeningFetchesTheCodeContactsAndVersionAndDropsTheToken) {
    EXPECT_EQ(requestCount("/api/Member/GetNewCode"), 1);
    EXPECT_TRUE(service.requestsTo("/api/Member/GetNewCode")[0].query.hasQueryItem("num"));
    ASSERT_TRUE(waitUntil([this] { return login()->mianView()->leftView()->tip8Lab()->stringValue().contains("help@"); }));
    EXPECT_EQ(login()->mianView()->leftView()->tip8Lab()->stringValue(), "邮箱： help@example.com");
    EXPECT_EQ(login()->mianView()->leftView()->tip9Lab()->stringValue(), "微信： tolkaro_help");
    EXPECT_FALSE(loginSession::loginToken());
}

TEST_F(LoginVCTest, TwoContactsLeaveThePanelAlone) {
    service.setReply("/api/LinkUs", ScriptedReply::success(nlohmann::json::array(
                                        {{{"type", 2}, {"value", "a@b.c"}}, {{"type", 2}, {"value", "x"}}})));
    window()->setContentViewController(new LoginVC);
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/LinkUs") == 2; }));
    runEventLoopFor(50);
    EXPECT_EQ(login()->mianView()->leftView()->tip9Lab()->stringValue(), "微信：xxxxxxxx");
}

TEST_F(LoginVCTest, EmptyFieldsAlertAndShowNoCaptcha) {
    type("", "");
    clickLogin();
    EXPECT_EQ(alertMessage(), "请输入账号");
    EXPECT_EQ(login()->captchaView(), nullptr);
    dismissAlert();
    type("user1", "");
    clickLogin();
    EXPECT_EQ(alertMessage(), "请输入密码");
    EXPECT_EQ(login()->captchaView(), nullptr);
}

TEST_F(LoginVCTest, CaptchaMessagesDispatch) {
    struct Case {
        const char* name;
        MessageKind kind;
        nlohmann::json body;
        bool logsIn;
        bool boxGoes;
        bool dimmingGoes;
    };
    const nlohmann::json success = {{"type", "success"}, {"data", {{"validate", "V-1"}}}};
    const Case cases[] = {
        {"object success", MessageKind::object, success, true, true, true},
        {"success as JSON text", MessageKind::text, success.dump(), true, true, true},
        {"captchaSuccess", MessageKind::object, {{"type", "captchaSuccess"}, {"data", {{"validate", "V"}}}}, false, false, true},
        {"success without data", MessageKind::object, {{"type", "success"}}, false, false, true},
        {"success, data not an object", MessageKind::object, {{"type", "success"}, {"data", "V"}}, false, false, true},
        {"success without validate", MessageKind::object, {{"type", "success"}, {"data", nlohmann::json::object()}}, false, false, true},
        {"captchaFailure", MessageKind::object, {{"type", "captchaFailure"}}, false, false, true},
        {"captchaCancel", MessageKind::object, {{"type", "captchaCancel"}}, false, true, true},
        {"close", MessageKind::text, "close", false, true, true},
        {"captchaComplete", MessageKind::text, "captchaComplete", false, true, true},
        {"Close", MessageKind::text, "Close", false, false, false},
        {"closed", MessageKind::text, "closed", false, false, false},
        {"a number", MessageKind::other, 12, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window()->setContentViewController(new LoginVC);
        layout();
        service.clearRequests();
        type("user1", "pass-secret");
        clickLogin();
        QPointer<LoginVC> vc = login();
        QPointer<CaptchaView> captcha = vc->captchaView();
        ASSERT_NE(captcha, nullptr);
        EXPECT_EQ(webOf(captcha)->loads, QList<QUrl>{CaptchaView::captchaURL()});
        QPointer<ui::View> dimming = captcha->bg();
        ASSERT_NE(dimming, nullptr);
        EXPECT_EQ(dimming->superview(), window()->contentView());
        webOf(captcha)->postMessage(CaptchaView::handlerName, c.kind, c.body);
        runEventLoopFor(30);
        EXPECT_EQ(!vc || vc->captchaView() == nullptr, c.boxGoes);
        EXPECT_EQ(!dimming || !dimming->superview(), c.dimmingGoes);
        if (c.logsIn) {
            ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/NewLogin") == 1; }));
            EXPECT_EQ(*service.requestsTo("/api/Member/NewLogin")[0].json,
                      (nlohmann::json{{"type", 11}, {"account", "user1"}, {"password", "pass-secret"},
                                      {"osRegister", "mac-official"}, {"validate", "V-1"}}));
            ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
        } else {
            runEventLoopFor(50);
            EXPECT_EQ(requestCount("/api/Member/NewLogin"), 0);
        }
    }
}

TEST_F(LoginVCTest, SecondClickWhileTheCaptchaShowsMakesNoSecondOne) {
    type("user1", "pass-secret");
    clickLogin();
    QPointer<CaptchaView> first = login()->captchaView();
    ASSERT_NE(first, nullptr);
    clickLogin();
    EXPECT_EQ(login()->captchaView(), first);
    QPointer<ui::View> dimming = first->bg();
    click(first->closeButton());
    EXPECT_EQ(login()->captchaView(), nullptr);
    runEventLoopFor(10);
    EXPECT_TRUE(!dimming || !dimming->superview());
    EXPECT_EQ(requestCount("/api/Member/NewLogin"), 0);
}

TEST_F(LoginVCTest, SuccessStoresTheSessionAndGoesHome) {
    type("user1", "pass-secret");
    clickLogin();
    passCaptcha(login()->captchaView());
    ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
    EXPECT_EQ(window()->styleMask(), 15u);
    EXPECT_EQ(window()->backgroundColor().toQt(), QColor(Qt::white));
    EXPECT_EQ(loginSession::loginToken(), "tok-secret-1");
    EXPECT_EQ(defaults().string("login_user"), "user1");
    EXPECT_EQ(defaults().string("login_pwd"), "pass-secret");
    auto profile = defaults().get(DefaultsKeys::userInfo<UserBaseModel>());
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->userId, "987");
    EXPECT_TRUE(waitUntil([] { return !ProgressHUD::shared().isVisible(); }, 2000));
    // The secrets live in the keychain, never in the preferences document.
    const QByteArray document = storedBytes();
    for (const char* secret : {"tok-secret-1", "pass-secret", "validate-secret"}) {
        EXPECT_FALSE(document.contains(secret)) << secret;
    }
    EXPECT_TRUE(document.contains("userInfo"));
}

// Launched signed out, the screen-translation hot key waits; a sign-in
// registers it at once, without a relaunch or a visit to its settings.
TEST_F(LoginVCTest, ASignInRegistersTheStoredHotKeys) {
    EXPECT_EQ(delegate->captureHotkey1(), nullptr);
    type("user1", "pass-secret");
    clickLogin();
    passCaptcha(login()->captchaView());
    ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
    HotKey* screenKey = delegate->captureHotkey1();
    ASSERT_NE(screenKey, nullptr);
    EXPECT_TRUE(screenKey->isActive());
    auto& keys = static_cast<platform::TestHotKeyBackend&>(platform::HotKeyBackend::shared());
    EXPECT_TRUE(keys.isGrabbed(screenKey->keyCombo().carbonKeyCode, screenKey->keyCombo().carbonModifiers));
}

// A session the last account stopped still takes its late answers into that
// account's history: the next account's home page opens only once it has
// finished, so the two never hold live work at once.
TEST_F(LoginVCTest, TheHomePageWaitsForTheLastAccountsStoppedSessionToFinish) {
    QObject stopped;
    bool finishedEarly = false;
    FinishingSessions::shared().begin(&stopped, [&] { finishedEarly = true; });
    type("user1", "pass-secret");
    clickLogin();
    passCaptcha(login()->captchaView());
    // Signed in (its hot keys are registered just before the home page is
    // asked for), and the home page held back.
    ASSERT_TRUE(waitUntil([this] { return delegate->captureHotkey1() != nullptr; }));
    EXPECT_FALSE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }, 500))
        << "opened while the stopped session was still finishing";
    FinishingSessions::shared().end(&stopped);
    EXPECT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
    EXPECT_FALSE(finishedEarly) << "the session was cut short, not waited for";
    EXPECT_TRUE(FinishingSessions::shared().isEmpty());
}

TEST_F(LoginVCTest, FailedProfileStillGoesHome) {
    service.setReply("/api/Member/getuserinfo", ScriptedReply::refusal(QStringLiteral("稍后再试")));
    type("user1", "pass-secret");
    clickLogin();
    passCaptcha(login()->captchaView());
    ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
    EXPECT_EQ(loginSession::loginToken(), "tok-secret-1");
}

TEST_F(LoginVCTest, RefusalStoresNothingAndAllowsANewAttempt) {
    service.setReply("/api/Member/NewLogin", ScriptedReply::refusal(QStringLiteral("密码错误")));
    type("user1", "wrong");
    clickLogin();
    passCaptcha(login()->captchaView());
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/NewLogin") == 1; }));
    ASSERT_TRUE(waitUntil([this] { return !login()->isLoginPending(); }));
    EXPECT_FALSE(loginSession::loginToken());
    EXPECT_FALSE(defaults().string("login_user"));
    EXPECT_FALSE(defaults().string("login_pwd"));
    EXPECT_TRUE(waitUntil([] { return !ProgressHUD::shared().isVisible(); }, 2000));
    EXPECT_NE(login(), nullptr);
    clickLogin();
    EXPECT_NE(login()->captchaView(), nullptr);
}

TEST_F(LoginVCTest, RememberedAccountAndPasswordFillTheForm) {
    defaults().setValue("login_user", "kept");
    defaults().setValue("login_pwd", "kept-pwd");
    window()->setContentViewController(new LoginVC);
    EXPECT_EQ(login()->mianView()->pwdView()->account(), "kept");
    EXPECT_EQ(login()->mianView()->pwdView()->password(), "kept-pwd");
}

TEST_F(LoginVCTest, ItemsSwitchPages) {
    struct Case {
        int index;
        std::function<bool()> arrived;
    };
    const Case cases[] = {
        {0, [this] { return pageAs<PhoneLoginVC>() != nullptr; }},
        {1, [this] { return pageAs<EmailLoginVC>() != nullptr; }},
    };
    for (const Case& c : cases) {
        window()->setContentViewController(new LoginVC);
        login()->index = c.index;
        QElapsedTimer sinceSelection;
        sinceSelection.start();
        login()->handleSelection();
        EXPECT_EQ(window()->styleMask(), 1u);
        EXPECT_NE(login(), nullptr);  // not yet
        ASSERT_TRUE(waitUntil(c.arrived, 5000));
        // The switch waits 0.25 s (a coarse timer may fire 5 % early); a
        // busy machine only makes it later, so that is all there is to judge.
        EXPECT_GE(sinceSelection.elapsed(), 230);
        EXPECT_EQ(window()->styleMask(), 1u);
        // "返回" brings a new login page with the full window back.
        auto* code = qobject_cast<CodeLoginVC*>(page());
        ASSERT_NE(code, nullptr);
        code->goBack();
        EXPECT_EQ(window()->styleMask(), 15u);
        ASSERT_TRUE(waitUntil([this] { return login() != nullptr; }));
    }
}

TEST_F(LoginVCTest, VersionReplyReachesTheUpdateCheck) {
    ui::View* host = nullptr;
    nlohmann::json result;
    LoginVC::setVersionCheck([&](ui::View* h, const nlohmann::json& r) {
        host = h;
        result = r;
    });
    service.setReply("/api/sysversion/getversion", ScriptedReply::success({{"version", "1.2.10"}, {"enable", true}}));
    window()->setContentViewController(new LoginVC);
    ASSERT_TRUE(waitUntil([&] { return host != nullptr; }));
    LoginVC::setVersionCheck({});
    EXPECT_EQ(result["version"], "1.2.10");
    EXPECT_TRUE(host == login()->view() || host == login()->view()->superview());
}

class ForcedSignOutTest : public SignInFixture {};

TEST_F(ForcedSignOutTest, EveryReplyRejectedGivesOneLoginPage) {
    // Signed in, at home; then the service rejects everything.
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), UserBaseModel{});
    loginSession::setLoginToken("tok");
    launch();
    ASSERT_NE(pageAs<HomeStubVC>(), nullptr);
    service.clearReplies();
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::unauthorized(false); });
    FNetworkTool::shared().request("/api/Member/getuserinfo", HTTPMethod::get, nlohmann::json::object(),
                                   [](FResponseStatus, std::optional<nlohmann::json>, std::optional<QString>) {});
    ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
    QPointer<ui::ViewController> first = page();
    ASSERT_TRUE(waitUntil([this] {
        return requestCount("/api/sysversion/getversion") == 1 && requestCount("/api/LinkUs") == 1 &&
               requestCount("/api/Member/GetNewCode") == 1;
    }));
    runEventLoopFor(300);
    EXPECT_EQ(signOuts, 1);
    EXPECT_EQ(page(), first.data());
    for (const char* path : {"/api/sysversion/getversion", "/api/LinkUs", "/api/Member/GetNewCode"}) {
        EXPECT_EQ(requestCount(path), 1) << path;
    }
    EXPECT_FALSE(loginSession::hasSignedInUser());
}

TEST_F(ForcedSignOutTest, OtherDeviceRefusalsInARowSignOutOnce) {
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), UserBaseModel{});
    loginSession::setLoginToken("tok");
    launch();
    service.clearReplies();
    service.setFallback([](const RecordedRequest&) { return ScriptedReply::otherDeviceLogin(); });
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        FNetworkTool::shared().request("/api/banner/getlist", HTTPMethod::get, nlohmann::json::object(),
                                       [&](FResponseStatus status, std::optional<nlohmann::json>, std::optional<QString>) {
                                           EXPECT_EQ(status, FResponseStatus::unusual);
                                           ++answered;
                                       });
    }
    ASSERT_TRUE(waitUntil([&] { return answered == 3; }));
    runEventLoopFor(200);
    EXPECT_EQ(signOuts, 1);
    EXPECT_NE(pageAs<LoginVC>(), nullptr);
}

TEST_F(LoginVCTest, CaptchaCloseButtonSitsInsideTheWhiteBox) {
    type("user1", "pass-secret");
    clickLogin();
    CaptchaView* captcha = login()->captchaView();
    ASSERT_NE(captcha, nullptr);
    layout();
    runEventLoopFor(20);
    layout();
    ui::View* page = login()->view();
    const QImage image = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect box(captcha->mapTo(page, QPoint(0, 0)), captcha->size());
    const QRect close(captcha->closeButton()->mapTo(page, QPoint(0, 0)), captcha->closeButton()->size());
    EXPECT_TRUE(box.contains(close)) << "the ✕ lies within the captcha box";
    // Around the ✕ the box is white, not the grey dimming.
    for (const QPoint p : {close.topLeft() + QPoint(2, 2), close.topRight() + QPoint(-9, 9),
                           close.bottomLeft() + QPoint(2, -2), close.bottomRight() + QPoint(-4, -4)}) {
        EXPECT_EQ(image.pixelColor(p), QColor(Qt::white)) << p.x() << "," << p.y();
    }
}

TEST_F(LoginVCTest, DimmingCoversTheWindowContentAndFollowsItsSize) {
    type("user1", "pass-secret");
    clickLogin();
    CaptchaView* captcha = login()->captchaView();
    ASSERT_NE(captcha, nullptr);
    ui::View* dimming = captcha->bg();
    layout();
    EXPECT_EQ(dimming->frame(), window()->contentView()->bounds());
    const ui::Rect frame = window()->frame();
    window()->setFrame(ui::Rect(frame.origin.x, frame.origin.y, frame.size.width + 120, frame.size.height + 40));
    runEventLoopFor(20);
    layout();
    EXPECT_EQ(dimming->frame().size.width, window()->contentView()->bounds().size.width);
    EXPECT_EQ(dimming->frame().size.height, window()->contentView()->bounds().size.height);
    // The box: 330 x 240, centred 15 right of and 15 above the page's centre.
    const ui::Rect box = captcha->frame();
    EXPECT_EQ(box.size.width, 330);
    EXPECT_EQ(box.size.height, 240);
}
