// The news the store tells at the start (a full disk, a read-only folder, a
// damaged earlier document) must stay above the first window the user sees,
// on a real X server with a window manager, until the user closes it: the
// start activates its window after the alert was told, and a window manager
// stacks an alert that names no window under the window it activates.

#include "api/api_base_url.h"
#include "api/service_endpoints.h"
#include "app/preferences_damage_notice.h"
#include "login/captcha_view.h"
#include "login/login_form_controls.h"
#include "login/login_mian_view.h"
#include "login/login_vc.h"
#include "store/defaults.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/button.h"
#include "platform/appkit/window.h"
#include "platform/capture/screen_capture.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/web/recording_web_backend.h"
#include "platform/web/web_view.h"
#include "shell/app_delegate.h"
#include "shell/store_write_alerts.h"
#include "support/fake_service.h"
#include "support/own_window_manager.h"
#include "support/visible_windows.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

enum class Told { storeFullDisk, storeReadOnly, damagedEarlierDocument };
enum class When { beforeTheFirstWindow, asTheFirstWindowShows };

struct Case {
    const char* name;
    Told told;
    When when;
};

const Case kCases[] = {
    {"a full disk told before the first window", Told::storeFullDisk, When::beforeTheFirstWindow},
    {"a full disk told as the first window shows", Told::storeFullDisk, When::asTheFirstWindowShows},
    {"a read-only folder told as the first window shows", Told::storeReadOnly, When::asTheFirstWindowShows},
    {"a damaged earlier document told before the first window", Told::damagedEarlierDocument,
     When::beforeTheFirstWindow},
    {"a damaged earlier document met by the start", Told::damagedEarlierDocument, When::asTheFirstWindowShows},
};

QMessageBox* shownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Where the window manager stacks the window: 0 for the frontmost of the
// display's windows; none while it is not on screen.
// (_NET_CLIENT_LIST_STACKING, read through the screen capture).
std::optional<size_t> stackPlace(WId window) {
    const auto windows = platform::ScreenCapture::shared().onScreenWindows();
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].windowNumber == window) return i;
    return std::nullopt;
}
std::optional<size_t> stackPlace(const QWidget* widget) { return stackPlace(widget->winId()); }

bool boxAbove(const QWidget* box, const QWidget* window) {
    const auto boxAt = stackPlace(box), windowAt = stackPlace(window);
    return boxAt && windowAt && *boxAt < *windowAt;
}

// The frontmost of the display's windows at `point` (on the screen), by
// _NET_CLIENT_LIST_STACKING and the windows' frames: the one a click there
// lands on.
std::optional<WId> frontmostAt(QPoint point) {
    for (const auto& window : platform::ScreenCapture::shared().onScreenWindows())
        if (window.bounds.contains(QPointF(point))) return window.windowNumber;
    return std::nullopt;
}

// Writes an earlier document of the store cut inside a number, with today's
// date kept (the start goes to the login page).
void writeEarlierDocumentCutInANumber(const QString& storePath) {
    QFile document(Defaults::earlierDocumentPath(storePath));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write("{\"values\": {\"toDayTime\": \"" +
                   QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8() +
                   "\", \"translateSetting42\": {\"size\": 1");
}

// Whether a press of the mouse reached one of `view`'s widgets.
class PressWatch : public QObject {
public:
    explicit PressWatch(const QWidget* view) : view_(view) { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }
    bool pressed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && view_) {
            auto* widget = static_cast<QWidget*>(watched);
            pressed = pressed || widget == view_ || view_->isAncestorOf(widget);
        }
        return false;
    }

private:
    QPointer<const QWidget> view_;
};

class AlertsAtStartX11 : public OwnWindowManagerTest {
protected:
    void SetUp() override {
        OwnWindowManagerTest::SetUp();
        if (IsSkipped()) return;
        platform::HotKeyBackend::setShared(std::make_unique<platform::TestHotKeyBackend>());
        ASSERT_TRUE(platform::ScreenCapture::shared().isAvailable());
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
        Defaults::setShared(nullptr);
        Defaults::setDamageHandler({});
        platform::HotKeyBackend::setShared(nullptr);
        OwnWindowManagerTest::TearDown();
    }
};

} // namespace

TEST_F(AlertsAtStartX11, AnAlertToldAtTheStartStaysAboveTheFirstWindowUntilClosed) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
        platform::MemoryKeychain keychain;
        if (c.told == Told::damagedEarlierDocument) {
            installPreferencesDamageNotice();
            ASSERT_NO_FATAL_FAILURE(writeEarlierDocumentCutInANumber(path));
        }
        Defaults::setShared(std::make_unique<Defaults>(path, keychain));
        const auto tell = [&] {
            if (c.told == Told::storeFullDisk)
                showStoreWriteProblem(Defaults::WriteProblem::diskFull, QStringLiteral("database or disk is full"));
            else if (c.told == Told::storeReadOnly)
                showStoreWriteProblem(Defaults::WriteProblem::readOnly,
                                      QStringLiteral("attempt to write a readonly database"));
            else
                Defaults::shared().string(QStringLiteral("toDayTime")); // the store meets the document
        };
        tell();
        if (c.when == When::beforeTheFirstWindow) {
            // On screen, framed by the window manager, before any window is.
            ASSERT_TRUE(waitUntil([] { return shownBox() && stackPlace(shownBox()); }, 10000))
                << manager.windowManagerState();
        }
        // The start: its first window, made key and ordered front.
        auto delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        QWidget* home = delegate->window()->widget();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() && shownBox() && stackPlace(home); }, 10000));
        QMessageBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(waitUntil([&] { return boxAbove(box, home); }, 3000))
            << "the alert is under the first window: " << stackPlace(box).value_or(99) << " against "
            << stackPlace(home).value_or(99);
        // The user clicks the window where the alert does not cover it: the
        // alert stays above it until the user closes it.
        const QPoint corner = home->mapToGlobal(QPoint(10, 10));
        ASSERT_FALSE(box->frameGeometry().contains(corner));
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(corner.x()),
                                            QString::number(corner.y()), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return home->isActiveWindow(); }, 10000));
        EXPECT_TRUE(boxAbove(box, home)) << "the alert went under the window once the user went to it";
        const WId boxWindow = box->winId();
        box->close();
        EXPECT_TRUE(waitUntil([&] { return !stackPlace(boxWindow) && stackPlace(home); }, 10000));
        delegate.reset();
        Defaults::setShared(nullptr);
        Defaults::setDamageHandler({});
    }
}

// The login page comes with the notice of a damaged earlier document over
// it. The user types the password and clicks 立即登录: the captcha it opens
// (its page played by the test) takes the click at its place, and the
// notice, which asks nothing, stays in sight above the window until closed.
TEST_F(AlertsAtStartX11, TheCaptchaOpenedUnderTheNoticeTakesTheClickAtItsPlace) {
    FakeService service;
    ASSERT_TRUE(service.start());
    const ServiceEndpoints savedEndpoints = ServiceEndpoints::shared();
    const QString savedBase = apiBaseURL();
    service.configure(ServiceEndpoints::shared());
    apiBaseURL() = service.baseUrl();
    web::WebView::setBackendFactory([] { return std::make_unique<web::RecordingWebBackend>(); });
    std::unique_ptr<AppDelegate> delegate;
    const auto restore = qScopeGuard([&] {
        delegate.reset();
        web::WebView::setBackendFactory({});
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
    });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    platform::MemoryKeychain keychain;
    installPreferencesDamageNotice();
    ASSERT_NO_FATAL_FAILURE(writeEarlierDocumentCutInANumber(path));
    Defaults::setShared(std::make_unique<Defaults>(path, keychain));
    AppDelegate::Hooks hooks;
    hooks.makeLoginPage = [] { return new LoginVC; };
    hooks.makeHomePage = [] { return new ui::ViewController; };
    hooks.makeConsentPage = [] { return new ui::ViewController; };
    delegate = std::make_unique<AppDelegate>(hooks);
    delegate->applicationDidFinishLaunching();
    QWidget* window = delegate->window()->widget();
    auto* login = qobject_cast<LoginVC*>(delegate->window()->contentViewController());
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shownBox() && QApplication::activeWindow() && boxAbove(shownBox(), window); },
                          10000))
        << "the notice did not come over the login page";
    QMessageBox* box = shownBox();

    LoginPwdView* form = login->mianView()->pwdView();
    form->phoneText()->textFiled()->setStringValue(QStringLiteral("demo"));
    form->pwdText()->textFiled()->setStringValue(QStringLiteral("demo1234"));
    ui::Button* loginButton = form->loginBtn();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      loginButton->mapTo(window, loginButton->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return login->captchaView() && login->captchaView()->isVisible(); }, 10000))
        << "立即登录 opened no captcha";
    CaptchaView* captcha = login->captchaView();
    QWidget* page = captcha->webView();
    const QPoint place = page->mapToGlobal(page->rect().center());

    EXPECT_TRUE(waitUntil([&] { return frontmostAt(place) == window->winId(); }, 5000))
        << "at the captcha's place the frontmost window is " << frontmostAt(place).value_or(0) << ", the notice is "
        << box->winId() << ", the login window " << window->winId();
    PressWatch presses(captcha);
    runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(place.x()),
                                        QString::number(place.y()), QStringLiteral("click"), QStringLiteral("1")});
    EXPECT_TRUE(waitUntil([&] { return presses.pressed; }, 5000)) << "the click at the captcha's place missed it";
    EXPECT_TRUE(box->isVisible() && boxAbove(box, window)) << "the notice went out of sight before it was closed";

    const WId boxWindow = box->winId();
    box->close();
    EXPECT_TRUE(waitUntil([&] { return !stackPlace(boxWindow); }, 10000));
}
