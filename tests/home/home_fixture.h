#pragma once

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include "api/api_base_url.h"
#include "store/defaults_fixture.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/service_endpoints.h"
#include "home/home_vc.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "shell/version_alert_views.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

// Receives what the home window hands to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// A page the fakes hand out, counting how often its work was stopped.
struct FakeFeature {
    int made = 0;
    int stopped = 0;
    QList<QPointer<ui::ViewController>> pages;

    std::function<FeaturePage()> maker() {
        return [this] {
            ++made;
            auto* page = new ui::ViewController;
            pages.append(page);
            return FeaturePage{page, [this] { ++stopped; }};
        };
    }
};

// The home window in a main window, against the fake service over TLS, with
// fake feature launchers and the preferences in a temporary store.
class HomeTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        loginSession::setLoginToken(QStringLiteral("token-1"));
        tool.setHandlers({[this](const QString& text) { toasts.append(text); }, [] {}});
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2.9"));
        VersionForceAlertView::setTerminateHandler([this] { ++quits; });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &browser, "open");

        service.setReply(QStringLiteral("/api/Member/getuserinfo"),
                         ScriptedReply::success({{"id", 7}, {"nickName", "测试"}}));
        service.setReply(QStringLiteral("/api/SecretKey/GetDefaultList"), ScriptedReply::success(nlohmann::json::array()));
        service.setReply(QStringLiteral("/api/banner/getlist"), ScriptedReply::success(nlohmann::json::array()));
        service.setReply(QStringLiteral("/api/SysConfig/GetSysSwitch"), ScriptedReply::success({{"gjModel", 2}}));
        service.setReply(QStringLiteral("/api/sysversion/getversion"),
                         ScriptedReply::success({{"version", "1.0.0"}, {"enable", true}}));

        launchers.makeScreenPage = screen.maker();
        launchers.makeHeadphonesPage = headphones.maker();
        launchers.makeSpeechPage = speech.maker();
        launchers.makeMeetingPage = meeting.maker();
        launchers.makeInterviewPage = [this](ui::View* popup) {
            interviewPopupSeen = popup;
            return interview.maker()();
        };
        const auto popupMaker = [this](const char* name) {
            return [this, name]() -> ui::View* {
                auto* popup = new ui::View;
                popup->setObjectName(QString::fromLatin1(name));
                madePopups.append(QString::fromLatin1(name));
                return popup;
            };
        };
        launchers.makeDocumentPopup = popupMaker("document");
        launchers.makePicturePopup = popupMaker("picture");
        launchers.makeContactPopup = popupMaker("contact");
        launchers.makeInterviewSetPopup = [this](std::function<void()> start) -> ui::View* {
            startInterview = std::move(start);
            auto* popup = new ui::View;
            popup->setObjectName(QStringLiteral("interviewSet"));
            madePopups.append(QStringLiteral("interviewSet"));
            return popup;
        };
        launchers.makeAIChatPage = [this](std::function<void()> logout) {
            ++chatPagesMade;
            chatLogout = std::move(logout);
            auto* page = new ui::ViewController;
            return page;
        };
        launchers.clearAIChat = [this](ui::ViewController* page) { clearedChats.append(page); };
        launchers.makeCustomerChatPage = [this] {
            ++customerChats;
            return new ui::ViewController;
        };
        launchers.makeLoginPage = [this] {
            auto* page = new ui::ViewController;
            page->setObjectName(QStringLiteral("login"));
            loginPage = page;
            return page;
        };
    }

    void TearDown() override {
        if (window) {
            window->setContentViewController(nullptr);
            window->close();
            delete window.data();
        }
        runEventLoopFor(20);
        for (ui::Window* w : ui::Window::allWindows()) {
            w->setDelegate(nullptr);
            delete w;
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        VersionForceAlertView::setTerminateHandler(nullptr);
        QCoreApplication::setApplicationVersion(QString());
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }

    // Opens the home window in a 1000 x 600 main window and waits for the
    // start-up requests (four plus the version check).
    HomeVC* open(bool waitForReplies = true) {
        if (!window) {
            window = new ui::Window(ui::Rect(0, 0, 1000, 600), 15);
            window->setReleasedWhenClosed(false);
        }
        const int before = int(service.requests().size());
        home = new HomeVC(launchers);
        home->setNetworkTool(&tool);
        window->setContentViewController(home);
        window->makeKeyAndOrderFront();
        home->view()->layoutSubtreeIfNeeded();
        if (waitForReplies) {
            EXPECT_TRUE(service.waitForRequests(before + 5));
            runEventLoopFor(150);
        }
        return home;
    }

    ui::View* root() const { return home->view(); }
    void layout() const {
        root()->layoutSubtreeIfNeeded();
        QCoreApplication::processEvents();
    }
    // A real click at the centre of a view.
    void clickAt(ui::View* view) const {
        layout();
        QWidget* top = view->QWidget::window();
        const QPoint inTop = view->mapTo(top, view->rect().center());
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, inTop);
        QCoreApplication::processEvents();
    }
    // The topmost subview of the root view.
    ui::View* topmost() const { return root()->subviews().back(); }

    FakeService service;
    FNetworkTool tool;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    QStringList toasts;
    UrlCatcher browser;
    int quits = 0;

    HomeFeatureLaunchers launchers;
    FakeFeature screen, headphones, speech, meeting, interview;
    QStringList madePopups;
    std::function<void()> startInterview;
    ui::View* interviewPopupSeen = nullptr;
    int chatPagesMade = 0;
    std::function<void()> chatLogout;
    QList<ui::ViewController*> clearedChats;
    int customerChats = 0;
    QPointer<ui::ViewController> loginPage;

    QPointer<ui::Window> window;
    QPointer<HomeVC> home;
};
