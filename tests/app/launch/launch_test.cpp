#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QProcess>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>

#include "platform/keychain/keychain.h"
#include "support/test_window_manager.h"
#include "support/ui_probe.h"
#include "support/visible_windows.h"
#include "support/wait_until.h"

// The real program on the test display, driven from outside as a user drives
// it: real clicks and keys through the X server (xdotool), at the places the
// program's window map says its texts are. Each run has a home of its own and
// a dev server of its own. A run fails when the program crashes, says a
// sanitizer found something, or leaves a crash report.
//
// The longer series over many runs (scripts/first-minute) run these same
// cases; TOLKARO_LAUNCH_ROUNDS sets how many times a case signs out and in
// again.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlow = 4;  // everything runs several times slower under the sanitizers
#else
constexpr int kSlow = 1;
#endif

// What in the program's output means memory or undefined behaviour went wrong.
const QRegularExpression& faultReport() {
    static const QRegularExpression pattern(QStringLiteral(
        "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer|"
        "WARNING: ThreadSanitizer|double free|free\\(\\): |malloc\\(\\): |munmap_chunk|corrupted size|"
        "corrupted double-linked|Tolkaro crash report"));
    return pattern;
}

// The program's viewable windows as the X server stacks them, bottom first
// (the window manager's _NET_CLIENT_LIST_STACKING), each with its frame on
// the screen and whether it is a dialog.
struct StackedWindow {
    QString id; // in decimal, as xdotool names it
    QRect rect;
    bool dialog = false;
};

std::vector<StackedWindow> stackedWindowsOf(qint64 pid) {
    const QStringList own = visibleWindowsOf(pid);
    const QString stacking =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    std::vector<StackedWindow> windows;
    QRegularExpressionMatchIterator ids = QRegularExpression(QStringLiteral("0x[0-9a-fA-F]+")).globalMatch(stacking);
    while (ids.hasNext()) {
        const QString id = QString::number(ids.next().captured().toULongLong(nullptr, 16));
        if (!own.contains(id)) continue;
        const QString type = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_WINDOW_TYPE")});
        windows.push_back({id, screenRectOf(id), type.contains(QLatin1String("_NET_WM_WINDOW_TYPE_DIALOG"))});
    }
    return windows;
}

std::string describe(const std::vector<StackedWindow>& windows) {
    std::string said;
    for (const StackedWindow& window : windows)
        said += (window.dialog ? " dialog " : " window ") + window.id.toStdString() + " at " +
                std::to_string(window.rect.x()) + "," + std::to_string(window.rect.y()) + " " +
                std::to_string(window.rect.width()) + "x" + std::to_string(window.rect.height()) + ";";
    return said.empty() ? " none" : said;
}

// Every window of the process, mapped or not, with what the window manager
// knows of it: where a window expected on screen is not, this tells whether
// the program never made it, hid it, or the window manager has it withdrawn.
std::string everyWindowOf(qint64 pid) {
    std::string said = "\nevery window of the program:";
    const QStringList ids =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        said += "\n  " + id.toStdString() + ":";
        for (const QString& line : runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("Map State")) || line.contains(QLatin1String("-geometry")))
                said += " " + line.trimmed().toStdString() + ";";
        said += " " + runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_NAME"),
                                                        QStringLiteral("WM_STATE"), QStringLiteral("_NET_WM_WINDOW_TYPE"),
                                                        QStringLiteral("WM_TRANSIENT_FOR"), QStringLiteral("_NET_WM_STATE")})
                              .simplified()
                              .toStdString();
    }
    return said;
}

// Whether the program's one dialog is on screen whole: no window of the
// program above it covers any of it.
bool dialogInSight(const std::vector<StackedWindow>& windows) {
    auto dialog = std::find_if(windows.begin(), windows.end(), [](const StackedWindow& w) { return w.dialog; });
    if (dialog == windows.end() || dialog->rect.isEmpty()) return false;
    for (auto above = dialog + 1; above != windows.end(); ++above)
        if (above->rect.intersects(dialog->rect)) return false;
    return true;
}

// A picture of the whole screen, as it shows, into $TOLKARO_TEST_SHOTS when
// it is set.
void keepScreen(const char* name) {
    if (qEnvironmentVariableIsEmpty("TOLKARO_TEST_SHOTS")) return;
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(qEnvironmentVariable("TOLKARO_TEST_SHOTS")).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        for (const char* tool : {"xdotool", "openbox"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        ASSERT_TRUE(home_.isValid());
        // The session's keyring outlives each test's home: the password an
        // earlier test's sign-in kept there, which the login page fills in,
        // is not this new user's.
        for (const char* key : {"login_pwd", "login_token"})
            platform::Keychain::shared().remove(QString::fromLatin1(key));
        rounds_ = qEnvironmentVariableIsSet("TOLKARO_LAUNCH_ROUNDS") ? qEnvironmentVariableIntValue("TOLKARO_LAUNCH_ROUNDS")
                                                                   : 2;
        // A window manager of this test's own; when one already runs on the
        // display this one leaves at once, and that one serves.
        const QString noManager = manager_.start();
        ASSERT_TRUE(noManager.isEmpty()) << noManager.toStdString();

        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove(QStringLiteral("TOLKARO_DEBUG"));
        env_.insert(QStringLiteral("HOME"), home_.path());
        env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env_.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env_.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        const QString runtime = home_.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        env_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const QString endpoints = home_.filePath(QStringLiteral("endpoints.json"));
        env_.insert(QStringLiteral("TOLKARO_ENDPOINTS"), endpoints);
        probePath_ = home_.filePath(QStringLiteral("run/ui-probe"));
        env_.insert(QStringLiteral("TOLKARO_UI_PROBE"), probePath_);

        server_.setProcessEnvironment(env_);
        QObject::connect(&server_, &QProcess::readyReadStandardOutput, [this] { serverSaid_ += server_.readAllStandardOutput(); });
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start(QStringLiteral(TOLKARO_DEVSERVER), {QStringLiteral("--write-endpoints"), endpoints});
        ASSERT_TRUE(server_.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(endpoints); }, 30000)) << serverSaid_.toStdString();
    }

    void TearDown() override {
        if (app_ && app_->state() != QProcess::NotRunning) {
            app_->kill();
            app_->waitForFinished(5000);
        }
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();  // only the processes this test started
            if (!server_.waitForFinished(5000)) server_.kill();
            server_.waitForFinished(2000);
        }
        manager_.stop();
        if (HasFailure()) {
            std::printf("--- the program said (last 6000 bytes):\n%s\n", said_.right(6000).constData());
            std::printf("--- the dev server said (last 2000 bytes):\n%s\n", serverSaid_.right(2000).constData());
        }
    }

    // ---- the program --------------------------------------------------------

    void startApp() {
        app_ = std::make_unique<QProcess>();
        app_->setProcessEnvironment(env_);
        app_->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(app_.get(), &QProcess::readyReadStandardOutput, [this] { said_ += app_->readAllStandardOutput(); });
        app_->start(QStringLiteral(TOLKARO_APP), QStringList());
        ASSERT_TRUE(app_->waitForStarted());
        probe_.reset();
    }

    bool appRuns() const { return app_ && app_->state() == QProcess::Running; }

    // How the program ended, for messages.
    std::string howItEnded() const {
        if (!app_) return "it never started";
        if (appRuns()) return "it still runs";
        if (app_->exitStatus() == QProcess::CrashExit) return "it crashed";
        return "it exited with " + std::to_string(app_->exitCode());
    }

    // Ends the program as the desktop does at log-out; it must go cleanly.
    void quitApp() {
        ASSERT_TRUE(appRuns()) << "the program ended by itself: " << howItEnded();
        app_->terminate();
        ASSERT_TRUE(waitUntil([&] { return !appRuns(); }, 15000 * kSlow)) << "the program did not end after SIGTERM";
        app_->waitForFinished(1000);
        EXPECT_EQ(app_->exitStatus(), QProcess::NormalExit) << "the program crashed while quitting";
        EXPECT_EQ(app_->exitCode(), 0);
#if defined(__SANITIZE_ADDRESS__)
        // The leak check runs only at the end of an orderly quit: a quit the
        // deadline cut short ended without it, and without its teardown checked.
        EXPECT_FALSE(said_.contains("quitting took too long")) << "the quit was cut short before the leak check";
#endif
        expectNoFault();
    }

    void expectNoFault() {
        const QRegularExpressionMatch fault = faultReport().match(QString::fromLocal8Bit(said_));
        EXPECT_FALSE(fault.hasMatch()) << "the program reported \"" << fault.captured().toStdString() << "\"";
        QDirIterator reports(home_.path(), {QStringLiteral("crash-*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(reports.hasNext()) << "a crash report was left";
    }

    // One request to the program's window map; empty while it cannot answer.
    QString ask(const QString& request) {
        if (!probe_) probe_ = std::make_unique<UiProbe>(probePath_, [this] { return appRuns(); }, 10000 * kSlow);
        return probe_->ask(request);
    }

    // Waits, with the program running, until `done` holds.
    bool waitWhileRunning(const std::function<bool()>& done, int ms) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms * kSlow) {
            if (!appRuns()) return false;
            if (done()) return true;
            waitUntil([] { return false; }, 150);
        }
        return false;
    }

    bool pageIs(const char* page) { return ask(QStringLiteral("pages")).split(QLatin1Char(' ')).contains(QLatin1String(page)); }

    void waitForPage(const char* page, int ms = 30000) {
        ASSERT_TRUE(waitWhileRunning([&] { return pageIs(page); }, ms))
            << (appRuns() ? "the program did not show " : "the program ended before it showed ") << page << " ("
            << howItEnded() << ")"
            << "; pages: " << ask(QStringLiteral("pages")).toStdString();
    }

    static QList<int> numbers(const QString& answer) { return UiProbe::numbers(answer); }

    static void xdotool(const QStringList& arguments) { QProcess::execute(QStringLiteral("xdotool"), arguments); }

    static void clickAt(int x, int y) {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(x), QString::number(y)});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // Clicks the text where the program shows it, once it shows it.
    void click(const QString& text, int ms = 20000) {
        QList<int> at;
        ASSERT_TRUE(waitWhileRunning([&] { return (at = numbers(ask(QStringLiteral("find ") + text))).size() == 2; }, ms))
            << "\"" << text.toStdString() << "\" was not shown (" << howItEnded()
            << "); pages: " << ask(QStringLiteral("pages")).toStdString();
        clickAt(at[0], at[1]);
    }

    // Types into the field that shows `placeholder`, or already holds `text`.
    void typeInto(const QString& placeholder, const QString& text) {
        QString shown;
        ASSERT_TRUE(waitWhileRunning(
            [&] {
                for (const QString& candidate : {placeholder, text})
                    if (numbers(ask(QStringLiteral("find ") + candidate)).size() == 2) shown = candidate;
                return !shown.isEmpty();
            },
            20000))
            << "no field \"" << placeholder.toStdString() << "\" (" << howItEnded() << ")";
        ASSERT_NO_FATAL_FAILURE(click(shown));
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
    }

    // Passes the dev server's captcha, a button on a web page in a box over
    // the sign-in page, and waits until the box has gone.
    void passCaptcha() {
        const QString box = QStringLiteral("rect web::WebView in CaptchaView");
        QList<int> rect;
        ASSERT_TRUE(waitWhileRunning([&] { return (rect = numbers(ask(box))).size() == 4; }, 20000))
            << "no captcha came up (" << howItEnded() << ")";
        // The button sits centred under a line of text near the page's top;
        // the page may still be loading, so click until the box goes.
        const bool passed = waitWhileRunning(
            [&] {
                rect = numbers(ask(box));
                if (rect.size() != 4) return true;
                waitUntil([] { return false; }, 1000);
                if ((rect = numbers(ask(box))).size() != 4) return true;
                clickAt(rect[0] + rect[2] / 2, rect[1] + 131);
                return false;
            },
            30000);
        ASSERT_TRUE(passed) << "the captcha did not pass (" << howItEnded() << ")";
    }

    void signInWithPassword(bool typeTheAccount) {
        ASSERT_NO_FATAL_FAILURE(waitForPage("LoginVC"));
        if (typeTheAccount) {
            ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("请输入账号"), QStringLiteral("demo")));
            ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("请输入密码"), QStringLiteral("demo1234")));
        }
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("立即登录")));
        ASSERT_NO_FATAL_FAILURE(passCaptcha());
        ASSERT_NO_FATAL_FAILURE(waitForPage("HomeVC"));
    }

    // The home window is up and built: its sign-out entry shows; then it is
    // left a few seconds to load its pages.
    void settleAtHome() {
        ASSERT_NO_FATAL_FAILURE(waitForPage("HomeVC"));
        ASSERT_TRUE(waitWhileRunning([&] { return numbers(ask(QStringLiteral("find 退出登录"))).size() == 2; }, 30000))
            << "the home window never showed its sign-out entry";
        waitWhileRunning([] { return false; }, 4000);
        ASSERT_TRUE(appRuns()) << "the program ended on the home window: " << howItEnded();
    }

    void signOut() {
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("退出登录")));
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("确认退出")));
        ASSERT_NO_FATAL_FAILURE(waitForPage("LoginVC"));
    }

    // The six-digit code the dev server last "sent" to a number.
    QString codeSentTo(const QString& number) {
        QString code;
        const QRegularExpression line(QStringLiteral("验证码 \\+86 %1 -> (\\d{6})").arg(number));
        waitWhileRunning(
            [&] {
                QRegularExpressionMatchIterator all = line.globalMatch(QString::fromUtf8(serverSaid_));
                while (all.hasNext()) code = all.next().captured(1);
                return !code.isEmpty();
            },
            20000);
        return code;
    }

    // An earlier preferences document, with today's date kept (the start goes
    // to the login page) and `more` written after it as it is.
    void writeEarlierDocument(const QByteArray& more) {
        ASSERT_TRUE(QDir().mkpath(home_.filePath(QStringLiteral("config/tolkaro"))));
        QFile earlier(home_.filePath(QStringLiteral("config/tolkaro/preferences.json")));
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("{\"values\": {\"toDayTime\": \"" +
                      QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8() + "\", " + more);
    }

    void passConsent() {
        ASSERT_NO_FATAL_FAILURE(waitForPage("GuideVC"));
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("同意")));
    }

    QTemporaryDir home_;
    QProcessEnvironment env_;
    QString probePath_;
    TestWindowManager manager_;
    QProcess server_;
    std::unique_ptr<QProcess> app_;
    std::unique_ptr<UiProbe> probe_;
    QByteArray said_, serverSaid_;
    int rounds_ = 2;
};

// A new user's first minute: the consent page, a password sign-in through the
// captcha, the home window, signing out and in again; then a new start with
// the sign-in it kept, and signing out from there.
TEST_F(LaunchTest, ConsentPasswordSignInSignOutAndInAgainThenAStoredSignIn) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(passConsent());
    ASSERT_NO_FATAL_FAILURE(signInWithPassword(true));
    ASSERT_NO_FATAL_FAILURE(settleAtHome());
    for (int round = 0; round < rounds_; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(signOut());
        ASSERT_NO_FATAL_FAILURE(signInWithPassword(false));  // the form keeps the account
        ASSERT_NO_FATAL_FAILURE(settleAtHome());
    }
    ASSERT_NO_FATAL_FAILURE(quitApp());

    ASSERT_NO_FATAL_FAILURE(startApp());
    if (said_.contains("keychain refused \"login_token\"")) {
        // Without a keychain that keeps it, the sign-in lasted one run only:
        // this start ends on the login page (at once, or after the home
        // window's first request is refused).
        ASSERT_NO_FATAL_FAILURE(waitForPage("LoginVC"));
        ASSERT_NO_FATAL_FAILURE(signInWithPassword(true));
    }
    ASSERT_NO_FATAL_FAILURE(settleAtHome());
    ASSERT_NO_FATAL_FAILURE(signOut());
    ASSERT_NO_FATAL_FAILURE(quitApp());
}

// Signing in with a code the dev server "sends" by SMS (it prints it), then
// signing out and in again the same way.
TEST_F(LaunchTest, SmsCodeSignInSignOutAndInAgain) {
    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(passConsent());
    const QString number = QStringLiteral("13800138000");
    for (int round = 0; round <= rounds_ / 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(waitForPage("LoginVC"));
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("手机验证")));
        ASSERT_NO_FATAL_FAILURE(waitForPage("PhoneLoginVC"));
        ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("请输入手机号码"), number));
        serverSaid_.clear();
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("获取验证码")));
        ASSERT_NO_FATAL_FAILURE(passCaptcha());
        const QString code = codeSentTo(number);
        ASSERT_FALSE(code.isEmpty()) << "the dev server sent no code";
        ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("请输入验证码"), code));
        ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("登录")));
        ASSERT_NO_FATAL_FAILURE(settleAtHome());
        ASSERT_NO_FATAL_FAILURE(signOut());
    }
    ASSERT_NO_FATAL_FAILURE(quitApp());
}

// An earlier preferences document cut inside a number: the start shows the
// login page with a notice of what could not be restored, which asks
// nothing. The user signs in under it; the home window that then takes the
// sign-in page's place, and the user's click on it, leave the notice above
// it, whole on screen, until the user closes it with 确定.
TEST_F(LaunchTest, TheStartsNoticeStaysAboveTheHomeWindowUntilRead) {
    for (const char* tool : {"xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << "needs " << tool;
    ASSERT_NO_FATAL_FAILURE(writeEarlierDocument("\"fontSize\": 2"));

    ASSERT_NO_FATAL_FAILURE(startApp());
    ASSERT_NO_FATAL_FAILURE(waitForPage("LoginVC"));
    std::vector<StackedWindow> windows;
    ASSERT_TRUE(waitWhileRunning([&] { return dialogInSight(windows = stackedWindowsOf(app_->processId())); }, 20000))
        << "no notice in sight over the login page:" << describe(windows) << everyWindowOf(app_->processId());
    keepScreen("notice-over-login");
    ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("请输入账号"), QStringLiteral("demo")));
    ASSERT_NO_FATAL_FAILURE(typeInto(QStringLiteral("请输入密码"), QStringLiteral("demo1234")));
    ASSERT_NO_FATAL_FAILURE(click(QStringLiteral("立即登录")));
    ASSERT_NO_FATAL_FAILURE(passCaptcha());
    ASSERT_NO_FATAL_FAILURE(settleAtHome());
    windows = stackedWindowsOf(app_->processId());
    keepScreen("notice-over-home");
    EXPECT_TRUE(dialogInSight(windows)) << "the home window covers the notice:" << describe(windows);

    // The user goes to the home window, where the notice is not.
    auto home = std::find_if(windows.begin(), windows.end(), [](const StackedWindow& w) { return !w.dialog; });
    ASSERT_NE(home, windows.end());
    clickAt(home->rect.left() + 20, home->rect.bottom() - 10);
    waitWhileRunning([] { return false; }, 1000);
    windows = stackedWindowsOf(app_->processId());
    keepScreen("notice-after-click-on-home");
    EXPECT_TRUE(dialogInSight(windows)) << "the notice went under the window the user went to:" << describe(windows);

    // 确定 closes it.
    auto dialog = std::find_if(windows.begin(), windows.end(), [](const StackedWindow& w) { return w.dialog; });
    ASSERT_NE(dialog, windows.end());
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog->id});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(waitWhileRunning(
        [&] {
            windows = stackedWindowsOf(app_->processId());
            return std::none_of(windows.begin(), windows.end(), [](const StackedWindow& w) { return w.dialog; });
        },
        10000))
        << "确定 left the notice:" << describe(windows);
    ASSERT_NO_FATAL_FAILURE(quitApp());
}

// A desktop whose session bus takes connections and never answers (one just
// started and still busy, or hung): the start goes on within its bound to
// the login page, and tells the user that the keychain is not used this run.
TEST_F(LaunchTest, ASessionBusThatDoesNotAnswerHoldsTheStartNoLongerThanItsBound) {
    for (const char* tool : {"xprop", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << "needs " << tool;
    QLocalServer silentBus; // takes each connection and never says a word
    const QString socket = home_.filePath(QStringLiteral("silent-bus"));
    ASSERT_TRUE(silentBus.listen(socket));
    env_.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + socket);
    ASSERT_NO_FATAL_FAILURE(writeEarlierDocument("\"fontSize\": 20}}"));

    ASSERT_NO_FATAL_FAILURE(startApp());
    // Well under the 25 s each call on the silent bus would wait.
    ASSERT_NO_FATAL_FAILURE(waitForPage("LoginVC", 15000));
    std::vector<StackedWindow> windows;
    EXPECT_TRUE(waitWhileRunning([&] { return dialogInSight(windows = stackedWindowsOf(app_->processId())); }, 10000))
        << "the user was not told:" << describe(windows);
    keepScreen("session-bus-not-answering");
    EXPECT_TRUE(said_.contains("session bus: no answer within 5 s")) << "the log does not say why";
    ASSERT_NO_FATAL_FAILURE(quitApp());
}

}  // namespace
