#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

#include "api/login_session.h"
#include "login/code_login_views.h"
#include "login/email_login_vc.h"
#include "login/login_form_controls.h"
#include "login/login_mian_view.h"
#include "login/phone_login_vc.h"
#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "sign_in_fixture.h"
#include "support/temporary_home.h"
#include "support/web_engine_test_setup.h"

namespace {

// Standard output into a file for the test, to read what was printed.
class CapturedOutput {
public:
    CapturedOutput() {
        file_.open();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    QByteArray finish() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        QFile read(file_.fileName());
        read.open(QIODevice::ReadOnly);
        return read.readAll();
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

ScriptedReply html(const QByteArray& body) {
    ScriptedReply reply;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = body;
    return reply;
}

// The captcha page: a frame of another origin posts a success of its own
// first; the page itself passes once the frame has spoken.
class LoginEngineTest : public SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        web::WebView::setBackendFactory({});  // the real engine
        const QByteArray frame = "https://localhost:" + QByteArray::number(service.port()) + "/frame";
        service.setReply("/", html(R"(<!doctype html><html><body><p>captcha</p><script>
            window.addEventListener('message', function () {
              window.sendMessageToNative({type: 'success', data: {validate: 'page-validate-secret'}});
            });
            </script><iframe src=")" + frame + R"("></iframe></body></html>)"));
        service.setReply("/frame", html(R"(<!doctype html><html><body><script>
            try { window.webkit.messageHandlers.captchaHandler.postMessage({type: 'success', data: {validate: 'frame'}}); } catch (e) {}
            try { parent.webkit.messageHandlers.captchaHandler.postMessage({type: 'success', data: {validate: 'frame'}}); } catch (e) {}
            try { window.sendMessageToNative({type: 'success', data: {validate: 'frame'}}); } catch (e) {}
            parent.postMessage('done', '*');
            </script></body></html>)"));
        service.setReply("/api/Member/NewLogin", ScriptedReply::success({{"token", "engine-token-secret"}}));
        launch();
    }
    void TearDown() override {
        SignInFixture::TearDown();
    }
    QString validateSent(const QString& path) const {
        const auto requests = service.requestsTo(path);
        if (requests.isEmpty()) return {};
        if (requests[0].json) return QString::fromStdString(requests[0].json->value("validate", std::string()));
        return requests[0].query.queryItemValue("validate");
    }
};

}  // namespace

TEST_F(LoginEngineTest, PasswordSmsAndEmailSignInReachHomeThroughTheRealCaptcha) {
    CapturedOutput output;
    // Password.
    LoginVC* login = pageAs<LoginVC>();
    ASSERT_NE(login, nullptr);
    login->mianView()->pwdView()->phoneText()->textFiled()->setStringValue("user1");
    login->mianView()->pwdView()->pwdText()->textFiled()->setStringValue("engine-pass-secret");
    login->index = 3;
    login->handleSelection();
    ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }, 60000));
    EXPECT_EQ(validateSent("/api/Member/NewLogin"), "page-validate-secret");

    // SMS and e-mail code: the code is sent after the captcha, then the login.
    for (bool sms : {true, false}) {
        SCOPED_TRACE(sms ? "sms" : "email");
        service.clearRequests();
        window()->setContentViewController(sms ? static_cast<ui::ViewController*>(new PhoneLoginVC) : new EmailLoginVC);
        layout();
        auto* page = pageAs<CodeLoginVC>();
        page->form()->phoneText()->textFiled()->setStringValue(sms ? "13800138000" : "new@example.com");
        page->askForCode();
        const QString path = sms ? "/api/Member/sendcode" : "/api/Member/SendEmail";
        ASSERT_TRUE(waitUntil([&] { return requestCount(path) == 1; }, 60000));
        EXPECT_EQ(validateSent(path), "page-validate-secret");
        page->form()->codeText()->textFiled()->setStringValue("246810");
        page->isStartRigster = true;
        page->login();
        ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }, 30000));
    }
    runEventLoopFor(100);
    const QByteArray printed = output.finish();
    EXPECT_TRUE(printed.contains("NewLogin"));
    const QByteArray document = storedBytes();
    for (const char* secret : {"engine-pass-secret", "page-validate-secret", "engine-token-secret", "246810"}) {
        EXPECT_FALSE(printed.contains(secret)) << secret;
        EXPECT_FALSE(document.contains(secret)) << secret;
    }
    EXPECT_EQ(loginSession::loginToken(), "engine-token-secret");
}

TEST_F(LoginEngineTest, UntrustedCertificateShowsNoCaptchaPage) {
    ServiceEndpoints::shared().extraCaFile.clear();
    auto* page = new EmailLoginVC;
    window()->setContentViewController(page);
    layout();
    page->form()->phoneText()->textFiled()->setStringValue("new@example.com");
    page->askForCode();
    ASSERT_NE(page->captchaView(), nullptr);
    runEventLoopFor(2000);
    EXPECT_TRUE(service.requestsTo("/").isEmpty());
    EXPECT_EQ(requestCount("/api/Member/SendEmail"), 0);
    EXPECT_NE(page->captchaView(), nullptr);  // the user closes it
}

int main(int argc, char** argv) {
    const TemporaryHome home;
    prepareWebEngineForTests();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
