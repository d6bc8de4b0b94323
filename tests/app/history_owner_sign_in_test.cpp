#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/app_hooks.h"
#include "history/database_migrator.h"
#include "history/sqlite_data_manager.h"
#include "login/login_form_controls.h"
#include "login/login_mian_view.h"
#include "platform/appkit/button.h"
#include "login/sign_in_fixture.h"

namespace {

// The program as its entry wires it, signed in through the login page. The
// home page is a blank one: nothing opens the history store until the test
// does.
class HistoryOwnerSignIn : public SignInFixture {
protected:
    void SetUp() override {
        SignInFixture::SetUp();
        ASSERT_TRUE(temp.isValid());
        service.setHandler("/api/Member/getuserinfo", [this](const RecordedRequest&) {
            return ScriptedReply::success({{"id", accountId}, {"nickName", "用户"}, {"account", "user"}});
        });
        AppDelegate::Hooks hooks = appHooks();
        hooks.makeHomePage = [] { return new HomeStubVC; };
        hooks.touchAudioDeviceManager = nullptr;
        hooks.startCrashReporter = nullptr;
        delegate = std::make_unique<AppDelegate>(hooks);
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()->widget()));
    }

    // Types the account into the login page, clicks its button, passes the
    // captcha and waits for the home page.
    void signInAs(int id) {
        accountId = id;
        LoginVC* login = pageAs<LoginVC>();
        ASSERT_NE(login, nullptr);
        layout();
        LoginPwdView* form = login->mianView()->pwdView();
        form->phoneText()->textFiled()->setStringValue(QStringLiteral("user%1").arg(id));
        form->pwdText()->textFiled()->setStringValue(QStringLiteral("pass-secret"));
        click(form->loginBtn());
        ASSERT_TRUE(waitUntil([&] { return login->captchaView() != nullptr; }));
        passCaptcha(login->captchaView());
        ASSERT_TRUE(waitUntil([this] { return pageAs<HomeStubVC>() != nullptr; }));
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
    static QStringList sessionsSeen(SQLiteDataManager& store) {
        QStringList titles;
        for (const HistoryRecord& record : store.fetchHistories()) titles << record.title;
        return titles;
    }

    QTemporaryDir temp;
    int accountId = 0;
};

}  // namespace

// The rows from before owners go to the first account that signs in after the
// upgrade, even when it signs out and another account signs in before any
// page opens the history.
TEST_F(HistoryOwnerSignIn, RowsFromBeforeOwnersGoToTheFirstAccountSignedInThroughTheLoginPage) {
    writeFileWithoutOwners();
    signInAs(987);
    FNetworkTool::shared().forceLogout();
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
