/*
 * Drives the account registration, phone registration and password recovery pages in a real window
 * against a scripted service. A test scripts its replies, opens a page, fills the form and clicks,
 * then waits on the event loop until a request, a page switch or a control state shows up. Held
 * replies keep a request in flight so that second clicks and early departures can be tested before
 * the reply is released. A reply has to be scripted before the click or page opening that asks for
 * it. The closing tests render pages to an image and check geometry and colours.
 */
#include <gtest/gtest.h>

#include "api/login_session.h"
#include "common/country_codes.h"
#include "login/forget_pwd_vc.h"
#include "login/login_form_controls.h"
#include "login/login_left_view.h"
#include "login/login_mian_view.h"
#include "login/register_form_views.h"
#include "login/register_phone_vc.h"
#include "login/register_vc.h"
#include "platform/appkit/button.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "sign_in_fixture.h"

namespace {

// Values for the four inputs the pages have in common, in the order the brace lists in the tests
// rely on. The account registration tests put the account name in phone.
struct Form {
    QString phone, code, password, confirmation;
};

// Writes all four inputs, empty strings included, so a table row leaves nothing behind from the
// row before. The passwords go into pwdText and pwdAText, the fields in use while the eyes are
// closed. A test that opens an eye must also set the plain field, pwd1Text or pwdA1Text.
void fill(PasswordPairFormView* view, const Form& form) {
    view->phoneText()->textFiled()->setStringValue(form.phone);
    view->codeText()->textFiled()->setStringValue(form.code);
    view->pwdText()->textFiled()->setStringValue(form.password);
    view->pwdAText()->textFiled()->setStringValue(form.confirmation);
}

// Adds working replies for the three submit endpoints to the sign-in fixture. The two registration
// tokens differ, so a test can tell from the stored token which endpoint signed the user in.
class RegisterTest : public SignInFixture {
protected:
    // The replies are in place before launch(), so a page that submits without further scripting
    // gets a success. Tests that need a refusal or a held reply replace the entry for that path
    // afterwards.
    void SetUp() override {
        SignInFixture::SetUp();
        service.setReply("/api/Member/Regiest", ScriptedReply::success({{"token", "tok-reg"}}));
        service.setReply("/api/Member/MobileRegiest", ScriptedReply::success({{"token", "tok-mobile"}}));
        service.setReply("/api/Member/forgetpassword", ScriptedReply::success());
        launch();
    }
    // Installs a new page in the main window and lays it out, so its controls have their geometry
    // before a test clicks them. The pointer is for use while the page is installed; after a
    // switch, tests look the current page up again with pageAs.
    template <class T>
    T* open() {
        window()->setContentViewController(new T);
        layout();
        return pageAs<T>();
    }
    // Clicks "确认" and returns the alert it raised (empty when none).
    QString confirmAlert(PasswordPairFormView* view) {
        // Clears an alert left by an earlier click, which would otherwise be read as the result of
        // this one.
        dismissAlert();
        click(view->loginBtn());
        return alertMessage();
    }
};

TEST_F(RegisterTest, AccountFormChecksInOrder) {
    RegisterVC* page = open<RegisterVC>();
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/GetNewCode") == 1; }));
    // Each row passes the checks of the rows above it and fails the next one, which pins the
    // order: account, password, confirmation, match, code present, code well formed. "Secret"
    // against "secret" shows that the match is case-sensitive. The one-letter pair "s" and "s"
    // passes the password checks, so the last two rows reach the code, first empty and then 129
    // characters long.
    const QList<QPair<Form, QString>> cases = {
        {{"", "", "", ""}, "请输入账号"},
        {{"newuser", "", "", ""}, "请输入6-12位的数字字母组合"},
        {{"newuser", "", "a", ""}, "请输入确认密码"},
        {{"newuser", "", "Secret", "secret"}, "两次密码不一致"},
        {{"newuser", "", "s", "s"}, "请输入验证码"},
        {{"newuser", QString(129, QLatin1Char('7')), "s", "s"}, "请输入正确的验证码"},
    };
    for (const auto& [form, alert] : cases) {
        SCOPED_TRACE(alert.toStdString());
        fill(page->mianView(), form);
        EXPECT_EQ(confirmAlert(page->mianView()), alert);
        // A refused form must leave the in-progress flag clear, since no reply will come to reset
        // it.
        EXPECT_FALSE(page->isStartRigster);
    }
    EXPECT_EQ(requestCount("/api/Member/Regiest"), 0);
}

TEST_F(RegisterTest, PhoneFormChecksInOrder) {
    RegisterPhoneVC* page = open<RegisterPhoneVC>();
    // The order differs from the account form: the code is asked for before the password, and the
    // format checks come last. "138" followed by a control character is not empty, so it gets past
    // the first check and is refused only once the other fields are filled and the passwords
    // match. The 129-digit code is refused after that.
    const QList<QPair<Form, QString>> cases = {
        {{"", "", "", ""}, "请输入账号"},
        {{"13800138000", "", "", ""}, "请输入验证码"},
        {{"13800138000", "123456", "", ""}, "请输入6-12位的数字字母组合"},
        {{"13800138000", "123456", "a", ""}, "请输入确认密码"},
        {{"13800138000", "123456", "abC", "abc"}, "两次密码不一致"},
        {{QStringLiteral("138\u0007"), "123456", "a", "a"}, "请输入正确的手机号"},
        {{"13800138000", QString(129, QLatin1Char('7')), "a", "a"}, "请输入正确的验证码"},
    };
    for (const auto& [form, alert] : cases) {
        SCOPED_TRACE(alert.toStdString());
        fill(page->mianView(), form);
        EXPECT_EQ(confirmAlert(page->mianView()), alert);
        EXPECT_FALSE(page->isStartRigster);
    }
    EXPECT_EQ(requestCount("/api/Member/MobileRegiest"), 0);
}

TEST_F(RegisterTest, RecoveryFormChecksInOrder) {
    ForgetPwdVC* page = open<ForgetPwdVC>();
    // Same order as the phone form, but the empty number has its own wording here. The 129-digit
    // number counts as present and is refused only after the passwords have matched.
    const QList<QPair<Form, QString>> cases = {
        {{"", "", "", ""}, "请输入手机号"},
        {{"13800138000", "", "", ""}, "请输入验证码"},
        {{"13800138000", "123456", "", ""}, "请输入6-12位的数字字母组合"},
        {{"13800138000", "123456", "a", ""}, "请输入确认密码"},
        {{"13800138000", "123456", "abC", "abc"}, "两次密码不一致"},
        {{QString(129, QLatin1Char('1')), "123456", "a", "a"}, "请输入正确的手机号"},
    };
    for (const auto& [form, alert] : cases) {
        SCOPED_TRACE(alert.toStdString());
        fill(page->mianView(), form);
        EXPECT_EQ(confirmAlert(page->mianView()), alert);
    }
    EXPECT_EQ(requestCount("/api/Member/forgetpassword"), 0);
}

TEST_F(RegisterTest, ImageCodeButtonWaitsForItsReplyAndBadPicturesClear) {
    // The sign-in page under the register page asks for its own picture
    // first; that request is not the one held here.
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/GetNewCode") == 1; }));
    // Taken once the sign-in page has made its request, so the later check counts just what the
    // register page adds.
    const int before = requestCount("/api/Member/GetNewCode");
    service.setReply("/api/Member/GetNewCode", ScriptedReply::success("not base64 !!").held());
    RegisterVC* page = open<RegisterVC>();
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    // The button stays disabled while the picture request is in flight, so the click below must
    // not send a second one. The 50 ms of event loop give a stray request time to show up in the
    // count.
    EXPECT_FALSE(page->mianView()->codeBtn()->isEnabled());
    click(page->mianView()->codeBtn());
    runEventLoopFor(50);
    EXPECT_EQ(requestCount("/api/Member/GetNewCode"), before + 1);
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([page] { return page->mianView()->codeBtn()->isEnabled(); }));
    EXPECT_FALSE(page->mianView()->iconImg()->image());
    // A good picture shows; a reply that is Base64 but no picture clears it.
    scriptDefaultReplies();
    click(page->mianView()->codeBtn());
    ASSERT_TRUE(waitUntil([page] { return page->mianView()->iconImg()->image().has_value(); }));
    // "text" encoded as Base64 decodes without error but is no image. The picture from the
    // previous reply must go away, or the user would type a code that no longer matches.
    service.setReply("/api/Member/GetNewCode", ScriptedReply::success(QByteArray("text").toBase64().toStdString()));
    click(page->mianView()->codeBtn());
    ASSERT_TRUE(waitUntil([page] { return !page->mianView()->iconImg()->image().has_value(); }));
}

TEST_F(RegisterTest, AccountDoubleClickSendsOneRequestAndSignsIn) {
    // The reply is held so that the second click lands while the first request is still
    // unanswered.
    service.setReply("/api/Member/Regiest", ScriptedReply::success({{"token", "tok-reg"}}).held());
    RegisterVC* page = open<RegisterVC>();
    // The password eye open: the visible plain field is read.
    fill(page->mianView(), {"newuser", "AB12", "", "x"});
    // Opens the eye after the masked password was filled with an empty string. The "x" typed into
    // the plain field next is the only password that can satisfy the form and match the
    // confirmation.
    page->mianView()->didTap(page->mianView()->seeImg());
    page->mianView()->pwd1Text()->textFiled()->setStringValue("x");
    click(page->mianView()->loginBtn());
    click(page->mianView()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    runEventLoopFor(50);
    EXPECT_EQ(requestCount("/api/Member/Regiest"), 1);
    // The whole body is compared, so an extra key would fail too. The confirmation is checked on
    // the page and is not sent.
    EXPECT_EQ(*service.requestsTo("/api/Member/Regiest")[0].json,
              (nlohmann::json{{"account", "newuser"}, {"password", "x"}, {"osRegister", "mac-official"},
                              {"verificationCode", "AB12"}}));
    EXPECT_TRUE(ProgressHUD::shared().isVisible());
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
    EXPECT_EQ(loginSession::loginToken(), "tok-reg");
    EXPECT_EQ(window()->styleMask(), 15u);
    EXPECT_EQ(window()->backgroundColor().toQt(), QColor(Qt::black));
    // The HUD may take a moment to disappear, so its absence is waited for, up to 2000 ms, instead
    // of being checked at once.
    EXPECT_TRUE(waitUntil([] { return !ProgressHUD::shared().isVisible(); }, 2000));
    // Registering signs in with the token but does not store the account name, unlike password
    // recovery.
    EXPECT_FALSE(defaults().string("login_user"));
}

TEST_F(RegisterTest, PhoneRegistrationSendsTheShownCountry) {
    RegisterPhoneVC* page = open<RegisterPhoneVC>();
    EXPECT_EQ(page->countryModel.value("code"), "86");
    ui::PopUpButton* chooser = page->mianView()->countryBtn()->selectBtn();
    const QList<CountryRow> countries = countryCodeList();
    // The chooser has no code of its own to read: its selected index is the row number in
    // countryCodeList(), so the two must keep the same order.
    EXPECT_EQ(countries.value(chooser->indexOfSelectedItem()).value("code"), "86");
    chooser->selectItemAtIndex(19);
    // The selection above is made in code, so the test calls the handler itself to carry row 19
    // over into countryModel. Both requests below must then send 82 instead of the initial 86.
    page->toSelct();
    EXPECT_EQ(page->countryModel.value("code"), "82");
    fill(page->mianView(), {"13800138000", "123456", "p", "p"});
    click(page->mianView()->codeBtn());
    ASSERT_TRUE(waitUntil([page] { return page->countdown()->isRunning(); }));
    EXPECT_EQ(service.requestsTo("/api/Member/sendcode")[0].query.toString(), "country=82&mobile=13800138000");
    EXPECT_FALSE(page->mianView()->codeBtn()->isEnabled());
    // The countdown starts at 59, and the button shows the remaining seconds while it is disabled.
    EXPECT_EQ(page->mianView()->codeBtn()->title(), "59s");
    click(page->mianView()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
    EXPECT_EQ(*service.requestsTo("/api/Member/MobileRegiest")[0].json,
              (nlohmann::json{{"country", "82"}, {"account", "13800138000"}, {"verificationCode", "123456"},
                              {"password", "p"}, {"osRegister", "mac-official"}}));
    EXPECT_EQ(loginSession::loginToken(), "tok-mobile");
    EXPECT_EQ(window()->backgroundColor().toQt(), QColor(Qt::black));
}

TEST_F(RegisterTest, FailureHidesTheHUDAndTheNextClickSends) {
    service.setReply("/api/Member/MobileRegiest", ScriptedReply::refusal(QStringLiteral("验证码错误")));
    RegisterPhoneVC* page = open<RegisterPhoneVC>();
    fill(page->mianView(), {"13800138000", "123456", "p", "p"});
    click(page->mianView()->loginBtn());
    // The flag falling back to false shows that the refusal has been handled. Until then a click
    // on the button would be ignored as a repeat.
    ASSERT_TRUE(waitUntil([page] { return !page->isStartRigster; }));
    EXPECT_TRUE(waitUntil([] { return !ProgressHUD::shared().isVisible(); }, 2000));
    EXPECT_FALSE(loginSession::loginToken());
    click(page->mianView()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return requestCount("/api/Member/MobileRegiest") == 2; }));
}

TEST_F(RegisterTest, LinksSwitchPages) {
    RegisterVC* page = open<RegisterVC>();
    click(page->mianView()->rigsterPLab());
    // The style mask changes within the click itself, while the new page is waited for on the next
    // line.
    EXPECT_EQ(window()->styleMask(), 1u);
    ASSERT_TRUE(waitUntil([this] { return pageAs<RegisterPhoneVC>() != nullptr; }));
    click(pageAs<RegisterPhoneVC>()->mianView()->cancleBtn());
    ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
    EXPECT_EQ(window()->styleMask(), 15u);
}

// Each password row has a masked and a plain field, of which one is visible. Toggling the eye
// copies the text across, so an edit made in either field survives.
TEST_F(RegisterTest, EyeKeepsTheTypedText) {
    RegisterPhoneVC* page = open<RegisterPhoneVC>();
    RegisterPhoneMainView* view = page->mianView();
    view->pwdAText()->textFiled()->setStringValue("Conf1");
    click(view->see1Img());
    EXPECT_TRUE(view->isPwdSee1);
    EXPECT_TRUE(view->pwdAText()->isHidden());
    EXPECT_FALSE(view->pwdA1Text()->isHidden());
    EXPECT_EQ(view->pwdA1Text()->textFiled()->stringValue(), "Conf1");
    // The two eyes are independent: opening the one for the confirmation leaves the password
    // masked.
    EXPECT_FALSE(view->isPwdSee);
    view->pwdA1Text()->textFiled()->setStringValue("Conf2");
    click(view->see1Img());
    // The edit to "Conf2" was made in the plain field. Reading it after the eye has closed shows
    // that the text was copied back over the old "Conf1".
    EXPECT_EQ(view->confirmation(), "Conf2");
    EXPECT_FALSE(view->pwdAText()->isHidden());
}

TEST_F(RegisterTest, RecoveryStoresTheAccountAndFillsTheLogin) {
    service.setReply("/api/Member/forgetpassword", ScriptedReply::success().held());
    ForgetPwdVC* page = open<ForgetPwdVC>();
    fill(page->mianView(), {"13800138000", "654321", "newPass1", "newPass1"});
    click(page->mianView()->loginBtn());
    click(page->mianView()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    runEventLoopFor(50);
    EXPECT_EQ(requestCount("/api/Member/forgetpassword"), 1);
    // The country was not touched, so the initial 86 is sent. The confirmation stays on the page
    // here as well.
    EXPECT_EQ(*service.requestsTo("/api/Member/forgetpassword")[0].json,
              (nlohmann::json{{"country", "86"}, {"mobile", "13800138000"}, {"code", "654321"}, {"password", "newPass1"}}));
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
    EXPECT_EQ(window()->styleMask(), 15u);
    EXPECT_EQ(defaults().string("login_user"), "13800138000");
    EXPECT_EQ(defaults().string("login_pwd"), "newPass1");
    // The password reads back through string() but must not appear as plain text in the stored
    // bytes.
    EXPECT_FALSE(storedBytes().contains("newPass1"));
    layout();
    LoginPwdView* form = pageAs<LoginVC>()->mianView()->pwdView();
    // The sign-in form is filled from the two values stored just before the page switch, so the
    // user can sign in without typing them again.
    EXPECT_EQ(form->account(), "13800138000");
    EXPECT_EQ(form->password(), "newPass1");
}

TEST_F(RegisterTest, ReplyAfterLeavingStoresNothing) {
    service.setReply("/api/Member/forgetpassword", ScriptedReply::success().held());
    ForgetPwdVC* page = open<ForgetPwdVC>();
    fill(page->mianView(), {"13800138000", "654321", "newPass1", "newPass1"});
    click(page->mianView()->codeBtn());
    ASSERT_TRUE(waitUntil([page] { return page->countdown()->isRunning(); }));
    // A QPointer turns null when its object is destroyed. The countdown may be deleted along with
    // the page, so the check after leaving accepts either a null pointer or a stopped countdown.
    QPointer<CodeCountdown> countdown = page->countdown();
    click(page->mianView()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    click(page->mianView()->cancleBtn());
    ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
    EXPECT_TRUE(!countdown || !countdown->isRunning());
    service.releaseHeld();
    // Gives the released reply time to arrive and be handled, as there is no visible event to wait
    // for when nothing should happen.
    runEventLoopFor(200);
    EXPECT_FALSE(defaults().string("login_user"));
    EXPECT_FALSE(defaults().string("login_pwd"));
}

// A page that has left is still alive until the next page is installed (here
// it sits in a window of its own, so it stays alive): a reply arriving then
// stores nothing and signs nobody in, and the page takes no more clicks.
TEST_F(RegisterTest, PageThatHasLeftIgnoresItsReplyAndClicks) {
    // One page under test: path both scripts the reply and counts the requests, and open installs
    // the page in the given window and returns its form as the shared base type.
    struct Case {
        const char* path;
        std::function<PasswordPairFormView*(ui::Window*)> open;
        Form form;
    };
    const std::vector<Case> cases = {
        {"/api/Member/forgetpassword",
         [](ui::Window* w) {
             auto* page = new ForgetPwdVC;
             w->setContentViewController(page);
             return static_cast<PasswordPairFormView*>(page->mianView());
         },
         {"13800138000", "654321", "newPass1", "newPass1"}},
        {"/api/Member/MobileRegiest",
         [](ui::Window* w) {
             auto* page = new RegisterPhoneVC;
             w->setContentViewController(page);
             return static_cast<PasswordPairFormView*>(page->mianView());
         },
         {"13800138000", "123456", "p", "p"}},
        {"/api/Member/Regiest",
         [](ui::Window* w) {
             auto* page = new RegisterVC;
             w->setContentViewController(page);
             return static_cast<PasswordPairFormView*>(page->mianView());
         },
         {"newuser", "AB12", "p", "p"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The reply carries a token for the recovery path too, so a handler that still ran would
        // have something to store or sign in with.
        service.setReply(c.path, ScriptedReply::success({{"token", "late"}}).held());
        // The window belongs to this round of the loop and is destroyed with its page at the end
        // of it, so the next case starts with a new one.
        auto side = std::make_unique<ui::Window>(ui::Rect(0, 0, 800, 550), 15u);
        PasswordPairFormView* form = c.open(side.get());
        side->makeKeyAndOrderFront();
        // The window has to be on screen before clicks are sent to its controls.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(side->widget()));
        fill(form, c.form);
        click(form->loginBtn());
        ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
        click(form->cancleBtn());
        ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
        // This click comes after the page has left and before the reply is released. The count of
        // exactly 1 below proves that it sent nothing.
        click(form->loginBtn());
        service.releaseHeld();
        runEventLoopFor(300);
        EXPECT_EQ(requestCount(c.path), 1);
        EXPECT_FALSE(loginSession::loginToken());
        EXPECT_FALSE(defaults().string("login_user"));
        EXPECT_FALSE(defaults().string("login_pwd"));
        EXPECT_NE(pageAs<LoginVC>(), nullptr);
        EXPECT_FALSE(ProgressHUD::shared().isVisible());
    }
}

// Here the page is in the main window, so leaving it replaces it while the request is open. The
// HUD it raised must still be hidden when the late reply comes, or it would stay over the sign-in
// page.
TEST_F(RegisterTest, PhoneRegistrationLateReplyHidesTheHUD) {
    service.setReply("/api/Member/MobileRegiest", ScriptedReply::success({{"token", "late"}}).held());
    RegisterPhoneVC* page = open<RegisterPhoneVC>();
    fill(page->mianView(), {"13800138000", "123456", "p", "p"});
    click(page->mianView()->loginBtn());
    ASSERT_TRUE(waitUntil([this] { return service.heldCount() == 1; }));
    EXPECT_TRUE(ProgressHUD::shared().isVisible());
    click(page->mianView()->cancleBtn());
    ASSERT_TRUE(waitUntil([this] { return pageAs<LoginVC>() != nullptr; }));
    service.releaseHeld();
    EXPECT_TRUE(waitUntil([] { return !ProgressHUD::shared().isVisible(); }, 2000));
    runEventLoopFor(100);
    EXPECT_NE(pageAs<LoginVC>(), nullptr);
    EXPECT_FALSE(loginSession::loginToken());
}

}  // namespace

namespace {

TEST_F(RegisterTest, RecoveryPageAsDrawn) {
    ForgetPwdVC* page = open<ForgetPwdVC>();
    layout();
    runEventLoopFor(50);
    layout();
    // RGB32 has no transparency, so the pixels compare directly with opaque colours.
    const QImage image = page->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::temp().filePath(QStringLiteral("ForgetPwdVC.png")));
    // Stops the test before any pixel is read if the image is not one pixel per point. On a scaled
    // display the grab would be larger, and view coordinates would hit the wrong pixels.
    ASSERT_EQ(image.size(), QSize(800, 550));
    // Gives a view's rectangle in page coordinates, whatever its parent, so rectangles of nested
    // views can be compared with each other and used as pixel positions.
    auto rectOf = [page](ui::View* view) { return QRect(view->mapTo(page->view(), QPoint(0, 0)), view->size()); };
    ForgetPwdView* form = page->mianView();
    // The card: 380 wide, 20 in from the right, full height, white.
    const QRect card = rectOf(form->bgView());
    EXPECT_EQ(card, QRect(800 - 20 - 380, 0, 380, 550));
    EXPECT_EQ(image.pixelColor(card.left() + 10, 540), QColor(Qt::white));
    // "确认" green and "返回" grey pills, inset 20, 40 high, 10 apart.
    const QRect confirm = rectOf(form->loginBtn());
    const QRect back = rectOf(form->cancleBtn());
    EXPECT_EQ(confirm.left(), card.left() + 20);
    EXPECT_EQ(confirm.width(), 340);
    EXPECT_EQ(confirm.height(), 40);
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so 1 is added before
    // the gap. The same holds for right() below.
    EXPECT_EQ(back.top(), confirm.bottom() + 1 + 10);
    EXPECT_EQ(image.pixelColor(confirm.left() + 30, confirm.center().y()), QColor(121, 213, 140));
    const QColor grey = image.pixelColor(back.left() + 30, back.center().y());
    // Equal red and green with a value under 240 tells the pill from the white card without fixing
    // an exact shade.
    EXPECT_LT(grey.red(), 240);
    EXPECT_EQ(grey.red(), grey.green());
    // Separators F0F0F0, 15 below each row's icon.
    EXPECT_EQ(rectOf(form->line(1)).top(), rectOf(form->countryImg()).bottom() + 1 + 15);
    const QRect line5 = rectOf(form->line(5));
    EXPECT_EQ(image.pixelColor(line5.center()), QColor(0xF0, 0xF0, 0xF0));
    // The code button 70 x 30 at the card's right, the phone row 25 high.
    EXPECT_EQ(rectOf(form->codeBtn()).size(), QSize(70, 30));
    // The card covers x from 400 to 779, so its edge is at 780 and the button must end at 760, in
    // line with the pills, which run from 420 for 340 points.
    EXPECT_EQ(rectOf(form->codeBtn()).right() + 1, card.right() + 1 - 20);
    EXPECT_EQ(rectOf(form->phoneText()).height(), 25);
    // The left panel fills the left 400 points.
    EXPECT_EQ(rectOf(form->leftView()), QRect(0, 0, 400, 550));
}

}  // namespace

namespace {

TEST_F(RegisterTest, AccountPageAsDrawn) {
    RegisterVC* page = open<RegisterVC>();
    // The picture arrives with a reply, so the page is not grabbed until it is there; the centre
    // pixel checked below belongs to it.
    ASSERT_TRUE(waitUntil([page] { return page->mianView()->iconImg()->image().has_value(); }));
    layout();
    runEventLoopFor(50);
    layout();
    const QImage image = page->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir::temp().filePath(QStringLiteral("RegisterVC.png")));
    auto rectOf = [page](ui::View* view) { return QRect(view->mapTo(page->view(), QPoint(0, 0)), view->size()); };
    RegisterMainView* form = page->mianView();
    // The image code sits left of its button; the phone link is centred
    // 20 below "返回".
    const QRect code = rectOf(form->iconImg());
    EXPECT_EQ(code.size(), QSize(80, 40));
    EXPECT_EQ(code.right() + 1, rectOf(form->codeBtn()).left());
    EXPECT_EQ(image.pixelColor(code.center()), QColor(Qt::red));
    const QRect link = rectOf(form->rigsterPLab());
    EXPECT_EQ(link.size(), QSize(100, 60));
    EXPECT_EQ(link.top(), rectOf(form->cancleBtn()).bottom() + 1 + 20);
    EXPECT_EQ(link.center().x(), rectOf(form->bgView()).center().x());
}

}  // namespace

namespace {

TEST_F(RegisterTest, CodeButtonChecksTheNumberFirst) {
    for (bool recovery : {false, true}) {
        SCOPED_TRACE(recovery);
        // The two page types have no common pointer type for the conditional, so one side is cast
        // to the shared base and the other converts to it.
        CountryCodeFormVC* page = recovery ? static_cast<CountryCodeFormVC*>(open<ForgetPwdVC>()) : open<RegisterPhoneVC>();
        // The code button makes its own check of the number, with the other fields still empty. An
        // empty number gets this wording on both pages, although the confirm button of the phone
        // page asks for the account instead. The tab in the second value makes it present but
        // malformed.
        const QList<QPair<QString, QString>> cases = {{"", "请输入手机号"}, {QStringLiteral("12\tab"), "请输入正确的手机号"}};
        for (const auto& [phone, alert] : cases) {
            page->form()->phoneText()->textFiled()->setStringValue(phone);
            dismissAlert();
            click(page->form()->codeBtn());
            EXPECT_EQ(alertMessage(), alert);
            // A refused number must not start the countdown, which would lock the button.
            EXPECT_TRUE(page->form()->codeBtn()->isEnabled());
        }
        EXPECT_EQ(requestCount("/api/Member/sendcode"), 0);
    }
}

TEST_F(RegisterTest, LoginPageOpensRecoveryWithATitleOnlyWindow) {
    // The sign-in page creates the recovery page through this factory, so it has to be set before
    // the link is clicked.
    LoginVC::setForgetPasswordPageFactory([] { return new ForgetPwdVC; });
    LoginVC* login = pageAs<LoginVC>();
    ASSERT_NE(login, nullptr);
    click(login->mianView()->pwdView()->forgetLab());
    EXPECT_EQ(window()->styleMask(), 1u);
    ASSERT_TRUE(waitUntil([this] { return pageAs<ForgetPwdVC>() != nullptr; }));
    EXPECT_EQ(window()->frame().size.width, 800);
    // The factory is static and would outlive this test, so it is emptied again.
    LoginVC::setForgetPasswordPageFactory({});
}

}  // namespace
