#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

#include "api/api_base_url.h"
#include "api/defaults_fixture.h"
#include "api/f_network_tool.h"
#include "api/service_endpoints.h"
#include "app/app_hooks.h"
#include "history/sqlite_data_manager.h"
#include "login/captcha_view.h"
#include "login/login_form_controls.h"
#include "login/login_mian_view.h"
#include "login/login_vc.h"
#include "platform/appkit/window.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "platform/web/recording_web_backend.h"
#include "platform/web/web_view.h"
#include "shell/app_delegate.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

namespace {

// The program as its entry wires it, signed in through the login page against
// the fake service on 127.0.0.1, over a temporary preferences store. The home
// page is a blank one: nothing opens the history store until the test does.
class HistoryOwnerSignIn : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        ASSERT_TRUE(service.start());
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        platform::HotKeyBackend::setShared(std::make_unique<platform::TestHotKeyBackend>());
        web::WebView::setBackendFactory([] { return std::make_unique<web::RecordingWebBackend>(); });
        // The login page's start-up asks for its code picture, contacts and version.
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        service.setReply("/api/Member/GetNewCode", ScriptedReply::success(png.toBase64().toStdString()));
        service.setReply("/api/LinkUs", ScriptedReply::success(nlohmann::json::array()));
        service.setReply("/api/sysversion/getversion", ScriptedReply::success({{"version", "1.0.0"}, {"enable", false}}));
        service.setReply("/api/Member/NewLogin", ScriptedReply::success({{"token", "tok-secret-1"}}));
        service.setHandler("/api/Member/getuserinfo", [this](const RecordedRequest&) {
            return ScriptedReply::success({{"id", accountId}, {"nickName", "用户"}, {"account", "user"}});
        });
        FNetworkToolHandlers handlers;
        handlers.showLoginAfterSignOut = [this] {
            if (delegate && delegate->window()) delegate->window()->setContentViewController(new LoginVC);
        };
        FNetworkTool::shared().setHandlers(handlers);
        defaults().setValue(QStringLiteral("toDayTime"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }
    void TearDown() override {
        delegate.reset();
        FNetworkTool::shared().setHandlers({});
        web::WebView::setBackendFactory({});
        platform::HotKeyBackend::setShared(nullptr);
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }

    void launch() {
        AppDelegate::Hooks hooks = appHooks();
        hooks.makeHomePage = [] { return new ui::ViewController; };
        hooks.touchAudioDeviceManager = nullptr;
        hooks.startCrashReporter = nullptr;
        delegate = std::make_unique<AppDelegate>(hooks);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->window()->widget()));
    }
    LoginVC* login() const { return qobject_cast<LoginVC*>(delegate->window()->contentViewController()); }

    // Types an account into the login page, clicks the button, passes the
    // captcha and waits for the home page.
    void signInAs(int id) {
        accountId = id;
        LoginVC* page = login();
        ASSERT_NE(page, nullptr);
        page->view()->rootView()->layoutSubtreeIfNeeded();
        LoginPwdView* form = page->mianView()->pwdView();
        form->phoneText()->textFiled()->setStringValue(QStringLiteral("user%1").arg(id));
        form->pwdText()->textFiled()->setStringValue(QStringLiteral("pass-secret"));
        ui::View* button = form->loginBtn();
        QWidget* top = button->QWidget::window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return page->captchaView() != nullptr; }));
        static_cast<web::RecordingWebBackend*>(page->captchaView()->webView()->backend())
            ->postObject(CaptchaView::handlerName, {{"type", "success"}, {"data", {{"validate", "validate-secret"}}}});
        ASSERT_TRUE(waitUntil([&] { return delegate->window()->contentViewController() != page && !login(); }));
    }

    // A history file as a version from before rows had owners left it.
    void writeFileWithoutOwners() {
        ASSERT_TRUE(QDir().mkpath(folder()));
        SQLite::Database db(QDir(folder()).filePath(SQLiteDataManager::databaseFileName()).toStdString(),
                            SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        SQLiteDataManager::migrator().migrate(db, QStringLiteral("createTranslationDetailRecords"));
        db.exec("INSERT INTO historys (title, timeStr, fileName, \"index\", count, time, type) "
                "VALUES ('旧会议', 5.0, '1700000000', 0, 0, '2026-01-01 10:00:00', 22)");
    }
    QString folder() const { return QDir(temp.path()).filePath(QStringLiteral("Tolkaro")); }
    QStringList sessionsSeen(SQLiteDataManager& store) {
        QStringList titles;
        for (const HistoryRecord& record : store.fetchHistories()) titles << record.title;
        return titles;
    }

    QTemporaryDir temp;
    FakeService service;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    std::unique_ptr<AppDelegate> delegate;
    int accountId = 0;
};

}  // namespace

// The rows from before owners go to the first account that signs in after the
// upgrade, even when it signs out and another account signs in before any
// page opens the history.
TEST_F(HistoryOwnerSignIn, RowsFromBeforeOwnersGoToTheFirstAccountSignedInThroughTheLoginPage) {
    writeFileWithoutOwners();
    launch();  // nobody signed in: the login page
    ASSERT_NE(login(), nullptr);
    signInAs(987);
    FNetworkTool::shared().forceLogout();
    ASSERT_NE(login(), nullptr);
    signInAs(654);
    ASSERT_EQ(SQLiteDataManager::currentOwner(), "654");

    // Only now does anything open the store.
    QString failure;
    std::unique_ptr<SQLiteDataManager> store = SQLiteDataManager::setup(folder(), failure);
    ASSERT_TRUE(store) << failure.toStdString();
    EXPECT_TRUE(sessionsSeen(*store).isEmpty()) << "the second account got the first one's sessions";
    FNetworkTool::shared().forceLogout();
    signInAs(987);
    EXPECT_EQ(sessionsSeen(*store), QStringList{"旧会议"});
}
