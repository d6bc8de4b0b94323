/*
 * Runs the real application shell and login page in a test, with the network service, web view
 * backend and hot keys replaced by fakes. SetUp saves the process-wide endpoint settings, points
 * them at the fake service and installs the fakes; a test may then change replies before launch()
 * builds the delegate and shows the window. window() and page() dereference the delegate, so they
 * need launch() first. Toasts and sign-outs are recorded through the network tool's handlers, and
 * TearDown puts the shared settings back.
 */
#pragma once

#include <QBuffer>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

#include "api/api_base_url.h"
#include "store/defaults_fixture.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "api/user_base_model.h"
#include "login/captcha_view.h"
#include "login/login_vc.h"
#include "platform/appkit/application.h"
#include "platform/appkit/window.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "platform/web/recording_web_backend.h"
#include "platform/web/web_view.h"
#include "shell/app_delegate.h"
#include "shell/home_tip_views.h"
#include "shell/progress_hud.h"
#include "shell/tip_alert_view.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

// The home page as the sign-in pages see it: whatever the factory makes.
class HomeStubVC : public ui::ViewController {
    Q_OBJECT
protected:
    void loadView() override { setView(new ui::View(ui::Rect(0, 0, 1000, 600))); }
};

// The application's main window with the login page, over a temporary
// preferences store, the fake service on 127.0.0.1 over TLS and the recording
// web backend (so the captcha is played by the test).
class SignInFixture : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        // Both copies must be taken before configure() and the new base URL overwrite the shared
        // values, since TearDown restores from them.
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        platform::HotKeyBackend::setShared(std::make_unique<platform::TestHotKeyBackend>());
        web::WebView::setBackendFactory([] { return std::make_unique<web::RecordingWebBackend>(); });
        scriptDefaultReplies();
        FNetworkToolHandlers handlers;
        handlers.showText = [this](const QString& text) { toasts << text; };
        handlers.showLoginAfterSignOut = [this] {
            // The handler is installed before launch() creates the delegate, so a sign-out that
            // comes earlier is counted and swaps no page.
            ++signOuts;
            if (delegate && delegate->window()) delegate->window()->setContentViewController(new LoginVC);
        };
        FNetworkTool::shared().setHandlers(handlers);
        defaults().setValue(QStringLiteral("toDayTime"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    void TearDown() override {
        // The tip and the progress view are process-wide and may still sit in this test's window,
        // so they are taken away before the delegate is dropped.
        if (auto* tip = TipAlertView::shared().tipView()) tip->removeFromSuperview();
        ProgressHUD::shared().hide(false);
        delegate.reset();
        // The installed handlers capture this fixture, so they must be gone before it is
        // destroyed.
        FNetworkTool::shared().setHandlers({});
        web::WebView::setBackendFactory({});
        platform::HotKeyBackend::setShared(nullptr);
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        // Gives work already queued a short turn of the event loop while the preferences store of
        // this test still exists.
        runEventLoopFor(20);
        DefaultsFixture::TearDown();
    }

    void scriptDefaultReplies() {
        // A 4 x 4 red picture encoded as PNG in memory; the reply carries its bytes as base64
        // text.
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        service.setReply("/api/Member/GetNewCode", ScriptedReply::success(png.toBase64().toStdString()));
        service.setReply("/api/LinkUs", ScriptedReply::success(nlohmann::json::array(
                                            {{{"type", 2}, {"value", "help@example.com"}},
                                             {{"type", 2}, {"value", "tolkaro_help"}},
                                             {{"type", 2}, {"value", service.baseUrl().toStdString() + "/qr.png"}}})));
        service.setReply("/api/sysversion/getversion", ScriptedReply::success({{"version", "1.0.0"}, {"enable", false}}));
        service.setReply("/api/Member/NewLogin", ScriptedReply::success({{"token", "tok-secret-1"}}));
        service.setReply("/api/Member/getuserinfo",
                         ScriptedReply::success({{"id", 987}, {"nickName", "新用户"}, {"account", "user1"}}));
        service.setReply("/api/Member/sendcode", ScriptedReply::success());
        service.setReply("/api/Member/SendEmail", ScriptedReply::success());
    }

    void launch() {
        AppDelegate::Hooks hooks;
        hooks.makeLoginPage = [] { return new LoginVC; };
        hooks.makeHomePage = [] { return new HomeStubVC; };
        hooks.makeConsentPage = [] { return new ui::ViewController; };
        delegate = std::make_unique<AppDelegate>(hooks);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()->widget()));
        layout();
    }
    ui::Window* window() const { return delegate->window(); }
    ui::ViewController* page() const { return window()->contentViewController(); }
    // Gives null when the current page is of another class, so a test can use it to check or wait
    // for a page change.
    template <class T>
    T* pageAs() const { return qobject_cast<T*>(page()); }
    void layout() {
        if (page() && page()->view()) page()->view()->rootView()->layoutSubtreeIfNeeded();
        QCoreApplication::processEvents();
    }

    // A real click in the middle of a view (or at an offset from its top left).
    void click(ui::View* view, std::optional<QPoint> at = std::nullopt) {
        // The layout has to be settled first, because mapTo() below works from the geometry the
        // widgets have at this moment.
        layout();
        QWidget* top = view->QWidget::window();
        const QPoint point = view->mapTo(top, at ? *at : view->rect().center());
        // The click goes to the native window and not straight to the view, so Qt finds the
        // receiver itself and a view lying on top would get the click.
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, point);
        QCoreApplication::processEvents();
    }

    // The alert's message while it is shown, else empty.
    QString alertMessage() const {
        // The shared tip can outlive its alert, so being in a view tree, and not merely existing,
        // is what counts as shown.
        HomeTipNoView* tip = TipAlertView::shared().tipView();
        return tip && tip->superview() ? tip->tipLab()->stringValue() : QString();
    }
    void dismissAlert() {
        if (auto* tip = TipAlertView::shared().tipView()) tip->removeFromSuperview();
    }

    static web::RecordingWebBackend* webOf(CaptchaView* captcha) {
        // The cast holds because SetUp's factory makes a RecordingWebBackend for web views; a
        // captcha view given another backend must not be passed here.
        return static_cast<web::RecordingWebBackend*>(captcha->webView()->backend());
    }
    // The captcha page on its host, posting as the main frame.
    static void passCaptcha(CaptchaView* captcha, const QString& validate = QStringLiteral("validate-secret")) {
        webOf(captcha)->postObject(CaptchaView::handlerName,
                                   {{"type", "success"}, {"data", {{"validate", validate.toStdString()}}}});
    }

    int requestCount(const QString& path) const { return int(service.requestsTo(path).size()); }

    FakeService service;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    std::unique_ptr<AppDelegate> delegate;
    QStringList toasts;
    int signOuts = 0;
};
