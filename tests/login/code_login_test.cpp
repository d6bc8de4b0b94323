/*
 * Runs the phone and email code logins through the same tests, against a scripted service that
 * records requests and can hold its replies. A test types into the form, clicks, passes the
 * captcha where a code is asked for, and then checks the requests, alerts, button, countdown and
 * stored token. Holding a reply freezes the time between request and answer, which is how repeated
 * clicks and leaving the page midway are tested. A last test covers the phone page's country
 * chooser.
 */
#include <gtest/gtest.h>

#include "api/login_session.h"
#include "common/country_codes.h"
#include "login/code_login_views.h"
#include "login/email_login_vc.h"
#include "login/login_form_controls.h"
#include "login/phone_login_vc.h"
#include "platform/appkit/button.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "sign_in_fixture.h"

namespace {

// Selects the page under test, and with it the account, the endpoint for sending codes and the
// expected request bodies.
enum class Kind { phone, email };

class CodeLoginTest : public SignInFixture, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        launch();
        // The cast gives both branches of the conditional a common pointer type.
        window()->setContentViewController(GetParam() == Kind::phone ? static_cast<ui::ViewController*>(new PhoneLoginVC)
                                                                     : new EmailLoginVC);
        layout();
        // A fatal failure in SetUp skips the test body, which would otherwise dereference a null
        // page.
        ASSERT_NE(vc(), nullptr);
    }
    // Looked up anew at each call, since the window's page changes during some tests; a page that
    // has to outlive its place in the window needs its own pointer.
    CodeLoginVC* vc() const { return pageAs<CodeLoginVC>(); }
    // The email page uses the same form, so phoneText holds the email address there.
    void typeAccount(const QString& text) { vc()->form()->phoneText()->textFiled()->setStringValue(text); }
    void typeCode(const QString& text) { vc()->form()->codeText()->textFiled()->setStringValue(text); }
    QString goodAccount() const { return GetParam() == Kind::phone ? "13800138000" : "new@example.com"; }
    QString sendPath() const { return GetParam() == Kind::phone ? "/api/Member/sendcode" : "/api/Member/SendEmail"; }
    ui::Button* codeBtn() const { return vc()->form()->codeBtn(); }
};

}  // namespace

TEST_P(CodeLoginTest, InputAlertsSendNothing) {
    struct Case {
        QString account;
        QString code;
        bool askCode;  // the code button, else the login button
        QString alert;
    };
    const bool phone = GetParam() == Kind::phone;
    const QString empty = phone ? "请输入手机号" : "请输入邮箱";
    const QString malformed = phone ? "请输入正确的手机号" : "请输入正确的邮箱";
    // Only what no request should carry is refused: overlong text and
    // control characters. The server judges the rest.
    const QString overlong(129, QLatin1Char('1'));
    // One bell character inside otherwise ordinary text, so the control character alone must cause
    // the refusal.
    const QString control = QStringLiteral("138\u0007") + goodAccount();
    // The first three rows press the code button, where the empty code field is no obstacle. The
    // five login rows spoil one field at a time, so the alert has to name the field at fault.
    const QList<Case> cases = {
        {"", "", true, empty},
        {overlong, "", true, malformed},
        {control, "", true, malformed},
        {"", "123456", false, empty},
        {overlong, "123456", false, malformed},
        {goodAccount(), "", false, "请输入验证码"},
        {goodAccount(), overlong, false, "请输入正确的验证码"},
        {goodAccount(), QStringLiteral("12\u001b34"), false, "请输入正确的验证码"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.account + "/" + c.code).toStdString());
        // Clears the previous row's alert, so that the message read below belongs to this row.
        dismissAlert();
        typeAccount(c.account);
        typeCode(c.code);
        click(c.askCode ? static_cast<ui::View*>(codeBtn()) : vc()->form()->loginBtn());
        EXPECT_EQ(alertMessage(), c.alert);
        EXPECT_EQ(vc()->captchaView(), nullptr);
        EXPECT_FALSE(vc()->isStartRigster);  // a later click works again
    }
    // Requests arrive through the event loop; without this time a request sent by mistake could go
    // uncounted.
    runEventLoopFor(50);
    EXPECT_EQ(requestCount(sendPath()), 0);
    EXPECT_EQ(requestCount("/api/Member/NewLogin"), 0);
}

TEST_P(CodeLoginTest, AnyTypedAccountAndCodeGoToTheServer) {
    // Letter case, spaces, a long code: the server judges them, not the form.
    const bool phone = GetParam() == Kind::phone;
    const QStringList accounts = phone ? QStringList{"138 0013 8000", "+44 20 7946 0958", "1234"}
                                       : QStringList{"NAME@GMAIL.COM", "a@MyCompany.com", "user@intranet"};
    for (const QString& account : accounts) {
        SCOPED_TRACE(account.toStdString());
        dismissAlert();
        typeAccount(account);
        click(codeBtn());
        EXPECT_EQ(alertMessage(), QString());
        ASSERT_NE(vc()->captchaView(), nullptr);
        // Closes the captcha unsolved, so the next account's click has to open one again.
        vc()->captchaViewDidClose(vc()->captchaView());
    }
    service.setReply("/api/Member/NewLogin", ScriptedReply::refusal(QStringLiteral("验证码错误")));
    typeAccount(accounts.first());
    typeCode(QStringLiteral("12 34 ABCDEFGHIJ"));
    click(vc()->form()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/NewLogin") == 1; }));
    // A missing request or body becomes a null JSON value and fails the checks below instead of
    // crashing the test.
    const nlohmann::json body = service.requestsTo("/api/Member/NewLogin").value(0).json.value_or(nlohmann::json());
    // The spaces must survive: a trimmed or compacted code would not be found in the body. The
    // account below is checked the same way, including its letter case.
    EXPECT_EQ(body.dump().find("12 34 ABCDEFGHIJ") != std::string::npos, true) << body.dump();
    EXPECT_EQ(body.dump().find(accounts.first().toStdString()) != std::string::npos, true) << body.dump();
}

TEST_P(CodeLoginTest, CaptchaSuccessSendsOneCodeRequestAndCountsDown) {
    typeAccount(goodAccount());
    // Holding the reply keeps the button in its waiting state long enough to check it and click it
    // again.
    service.setReply(sendPath(), ScriptedReply::success().held());
    click(codeBtn());
    CaptchaView* captcha = vc()->captchaView();
    ASSERT_NE(captcha, nullptr);
    click(codeBtn());  // a second click while the captcha shows
    EXPECT_EQ(vc()->captchaView(), captcha);
    passCaptcha(captcha, "V-2");
    EXPECT_EQ(vc()->captchaView(), nullptr);
    EXPECT_FALSE(codeBtn()->isEnabled());  // from the captcha's success to the reply
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    // The captcha has gone but the reply is still out; a click now must not open another captcha.
    click(codeBtn());
    EXPECT_EQ(vc()->captchaView(), nullptr);
    const RecordedRequest sent = service.requestsTo(sendPath()).value(0);
    // Decoded, so that characters such as the @ compare as typed, and sorted, because the order of
    // the query items does not matter.
    QList<QPair<QString, QString>> items = sent.query.queryItems(QUrl::FullyDecoded);
    std::sort(items.begin(), items.end());
    if (GetParam() == Kind::phone) {
        EXPECT_EQ(items, (QList<QPair<QString, QString>>{{"country", "86"}, {"mobile", goodAccount()}, {"validate", "V-2"}}));
    } else {
        EXPECT_EQ(items, (QList<QPair<QString, QString>>{{"email", goodAccount()}, {"validate", "V-2"}}));
    }
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([this] { return vc()->countdown()->isRunning(); }));
    EXPECT_EQ(codeBtn()->title(), "59s");
    EXPECT_FALSE(codeBtn()->isEnabled());
    // Ticking by hand saves waiting a minute. From 59 the 57 ticks lead to 2; the next one does
    // not show 1s but ends the countdown and gives the button back.
    for (int i = 0; i < 57; ++i) vc()->countdown()->tick();
    EXPECT_EQ(codeBtn()->title(), "2s");
    EXPECT_FALSE(codeBtn()->isEnabled());
    vc()->countdown()->tick();
    EXPECT_EQ(codeBtn()->title(), "发送");
    EXPECT_TRUE(codeBtn()->isEnabled());
    EXPECT_FALSE(vc()->countdown()->isRunning());
    // The counter is back at its full value, ready for another countdown.
    EXPECT_EQ(vc()->countdown()->timer, 60);
    // Counts over the whole test: neither the click during the captcha nor the one during the held
    // reply sent a second request.
    EXPECT_EQ(requestCount(sendPath()), 1);
}

TEST_P(CodeLoginTest, FailedSendReenablesTheButton) {
    service.setReply(sendPath(), ScriptedReply::refusal(QStringLiteral("发送太频繁")));
    typeAccount(goodAccount());
    click(codeBtn());
    passCaptcha(vc()->captchaView());
    // The button is disabled from the captcha's success until the reply, so its return means the
    // refusal was handled.
    ASSERT_TRUE(waitUntil([this] { return codeBtn()->isEnabled(); }));
    // A finished countdown leaves 发送 as the title; a refused send starts no countdown and must not
    // show it.
    EXPECT_EQ(codeBtn()->title(), "获取验证码");
    EXPECT_FALSE(vc()->countdown()->isRunning());
}

TEST_P(CodeLoginTest, DoubleClickSendsOneLoginWithTheExactBody) {
    // The held reply makes sure the second click falls while the first login is still on its way.
    service.setReply("/api/Member/NewLogin", ScriptedReply::success({{"token", "tok-code"}}).held());
    typeAccount(goodAccount());
    typeCode("123456");
    click(vc()->form()->loginBtn());
    click(vc()->form()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    // Gives a second request time to arrive before the count.
    runEventLoopFor(50);
    EXPECT_EQ(requestCount("/api/Member/NewLogin"), 1);
    // The phone body carries the code under two keys and adds the country; the email body has
    // neither the second key nor the country. The whole object is compared, so an extra or missing
    // field fails too.
    const nlohmann::json expected =
        GetParam() == Kind::phone
            ? nlohmann::json{{"type", 1}, {"country", "86"}, {"account", goodAccount().toStdString()},
                             {"verificationCode", "123456"}, {"code", "123456"}, {"osRegister", "mac-official"}}
            : nlohmann::json{{"type", 10}, {"account", goodAccount().toStdString()}, {"code", "123456"},
                             {"osRegister", "mac-official"}};
    EXPECT_EQ(*service.requestsTo("/api/Member/NewLogin")[0].json, expected);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
    EXPECT_EQ(loginSession::loginToken(), "tok-code");
    EXPECT_EQ(window()->styleMask(), 15u);
    EXPECT_EQ(window()->backgroundColor().toQt(), QColor(Qt::black));
    EXPECT_TRUE(waitUntil([] { return !ProgressHUD::shared().isVisible(); }, 2000));
}

TEST_P(CodeLoginTest, RefusedLoginAllowsTheNextClick) {
    service.setReply("/api/Member/NewLogin", ScriptedReply::refusal(QStringLiteral("验证码错误")));
    typeAccount(goodAccount());
    typeCode("000000");
    click(vc()->form()->loginBtn());
    // The request is counted when it reaches the service, before the page has handled the answer.
    // Waiting for the flag as well ensures that the next click is not swallowed as a repeat.
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/NewLogin") == 1 && !vc()->isStartRigster; }));
    EXPECT_FALSE(loginSession::loginToken());
    click(vc()->form()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/NewLogin") == 2; }));
}

TEST_P(CodeLoginTest, LeavingStopsTheCountdownAndALateReplyHidesTheHUD) {
    typeAccount(goodAccount());
    click(codeBtn());
    passCaptcha(vc()->captchaView());
    ASSERT_TRUE(waitUntil([this] { return vc()->countdown()->isRunning(); }));
    // The countdown may be deleted along with its page, so a QPointer is kept and the check after
    // leaving accepts either a null pointer or a stopped countdown.
    QPointer<CodeCountdown> countdown = vc()->countdown();
    // A login on its way when the user goes back.
    service.setReply("/api/Member/NewLogin", ScriptedReply::success({{"token", "late"}}).held());
    typeCode("123456");
    click(vc()->form()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    EXPECT_TRUE(ProgressHUD::shared().isVisible());
    click(vc()->form()->cancleBtn());
    ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
    EXPECT_TRUE(!countdown || !countdown->isRunning());
    // Released only after the login page is back, so the successful reply arrives for a page the
    // user has left.
    service.releaseHeld();
    runEventLoopFor(200);
    EXPECT_TRUE(waitUntil([] { return !ProgressHUD::shared().isVisible(); }, 2000));
    EXPECT_NE(pageAs<LoginVC>(), nullptr);  // the old page's reply does nothing
    EXPECT_FALSE(loginSession::loginToken());
}

// A page that has left lives on until the next page is installed (here it sits
// in a window of its own, so it stays alive): its late login reply signs
// nobody in and it takes no more clicks.
TEST_P(CodeLoginTest, PageThatHasLeftIgnoresItsReplyAndClicks) {
    service.setReply("/api/Member/NewLogin", ScriptedReply::success({{"token", "late"}}).held());
    auto side = std::make_unique<ui::Window>(ui::Rect(0, 0, 800, 550), 15u);
    // Kept as a plain pointer because vc() looks for the page in the app's window, and this one
    // sits in the side window.
    auto* page = GetParam() == Kind::phone ? static_cast<CodeLoginVC*>(new PhoneLoginVC) : new EmailLoginVC;
    side->setContentViewController(page);
    side->makeKeyAndOrderFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(side->widget()));
    page->form()->phoneText()->textFiled()->setStringValue(goodAccount());
    page->form()->codeText()->textFiled()->setStringValue("123456");
    click(page->form()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    click(page->form()->cancleBtn());
    // Going back puts the login page in the app's window; the side window still holds the old
    // page, which can therefore be clicked below.
    ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
    // Both buttons are tried before the reply is released: the login count must stay at the one
    // request sent before leaving, and no captcha may open.
    click(page->form()->loginBtn());
    click(page->form()->codeBtn());
    service.releaseHeld();
    runEventLoopFor(300);
    EXPECT_EQ(requestCount("/api/Member/NewLogin"), 1);
    EXPECT_EQ(page->captchaView(), nullptr);
    EXPECT_FALSE(loginSession::loginToken());
    EXPECT_NE(pageAs<LoginVC>(), nullptr);
    EXPECT_FALSE(ProgressHUD::shared().isVisible());
}

// The returned text ends each test's name, as in
// Pages/CodeLoginTest.FailedSendReenablesTheButton/Sms; GoogleTest requires such names to be
// unique within the suite.
INSTANTIATE_TEST_SUITE_P(Pages, CodeLoginTest, ::testing::Values(Kind::phone, Kind::email),
                         [](const auto& info) { return info.param == Kind::phone ? "Sms" : "Email"; });

class PhoneCountryTest : public SignInFixture {};

TEST_F(PhoneCountryTest, ChooserOpensOnChinaAndSendsTheShownCode) {
    launch();
    window()->setContentViewController(new PhoneLoginVC);
    auto* phone = pageAs<PhoneLoginVC>();
    ui::PopUpButton* chooser = phone->mianView()->countryBtn()->selectBtn();
    const QList<CountryRow> countries = countryCodeList();
    // The chooser's items stand in the order of countryCodeList(), so an item's index also finds
    // its row in the list.
    EXPECT_EQ(countries.value(chooser->indexOfSelectedItem()).value("code"), "86");
    EXPECT_EQ(phone->mianView()->codeLab()->stringValue(), "+86");
    // The same 86 is expected as the country in the phone requests above, where nothing is chosen.
    EXPECT_EQ(phone->countryModel.value("code"), "86");
    int korea = -1;
    for (int i = 0; i < countries.size(); ++i) {
        if (countries[i].value("code") == "82") korea = i;
    }
    // With no row for 82 the index would stay at -1 and must not be selected.
    ASSERT_GE(korea, 0);
    chooser->selectItemAtIndex(korea);
    // The choice handler is called directly; it has to bring both the label and countryModel to
    // the selected row, so that the code shown and the code kept agree.
    phone->toSelct();
    EXPECT_EQ(phone->mianView()->codeLab()->stringValue(), "+82");
    EXPECT_EQ(phone->countryModel.value("code"), "82");
}
