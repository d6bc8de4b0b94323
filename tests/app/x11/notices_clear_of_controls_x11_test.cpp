// The app's windows as a user meets them, with notices of its pages up that
// ask nothing (a session's end told in the floating subtitles, in 语音识别,
// in 耳机翻译), on a real X server with a window manager: a click with the
// real pointer at the centre of each control the user may need then reaches
// that control, whichever window holds it (the home window's 退出账号 and
// interview popups, the floating subtitles kept above others, the sign-in
// window a sign-out shows, the notices themselves), and two pages' notices
// are both readable. On the test's screen and on a small one (a display of
// its own, the same program run there).

#include "api/api_base_url.h"
#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "api/vt_global_option_manager.h"
#include "app/app_hooks.h"
#include "home/home_feature_launchers.h"
#include "home/home_vc.h"
#include "interpret/translate_option_view.h"
#include "interpret/vt_translate_pager_vc.h"
#include "login/guide_vc.h"
#include "login/login_form_controls.h"
#include "login/login_mian_view.h"
#include "login/login_vc.h"
#include "platform/appkit/application.h"
#include "platform/appkit/button.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/window.h"
#include "platform/capture/screen_capture.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "session/session_notice.h"
#include "shell/app_delegate.h"
#include "shell/custom_button.h"
#include "shell/home_tip_views.h"
#include "store/defaults_fixture.h"
#include "support/fake_service.h"
#include "support/test_window_manager.h"
#include "support/visible_windows.h"
#include "support/wait_until.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The interview's popup is made by the ai folder; its button is found by its
// title here.
#include "platform/appkit/text_field.h"

namespace {

constexpr const char* kSmallScreenRun = "TOLKARO_NOTICES_SMALL_SCREEN";

// The frames of the display's windows as the X server stacks them, front
// first (_NET_CLIENT_LIST_STACKING and the window manager's frames).
std::vector<platform::OnScreenWindow> stacked() { return platform::ScreenCapture::shared().onScreenWindows(); }

// The window a click at `point` lands on: the frontmost whose frame holds it.
std::optional<WId> frontmostAt(QPoint point) {
    for (const auto& window : stacked())
        if (window.bounds.contains(QPointF(point))) return window.windowNumber;
    return std::nullopt;
}

// The frame the X server has for `window`; empty while it is not on screen.
QRect frameOf(const QWidget* window) {
    for (const auto& w : stacked())
        if (w.windowNumber == window->winId()) return w.bounds.toRect();
    return {};
}

std::vector<QMessageBox*> notices() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

QMessageBox* noticeSaying(const QString& text) {
    for (QMessageBox* box : notices())
        if (box->text() == text) return box;
    return nullptr;
}

QAbstractButton* okOf(QMessageBox* box) {
    if (!box) return nullptr;
    for (QAbstractButton* button : box->buttons())
        if (button->text() == QStringLiteral("确定")) return button;
    return nullptr;
}

// The view of `root`'s tree that shows `title` (a label in a button).
QWidget* viewShowing(QWidget* root, const QString& title) {
    for (auto* field : root->findChildren<ui::TextField*>())
        if (field->isVisible() && field->stringValue() == title) return field->parentWidget();
    return nullptr;
}

// Whether a press of the mouse reached `control` (or a view inside it).
class PressWatch : public QObject {
public:
    explicit PressWatch(const QWidget* control) : control_(control) { qApp->installEventFilter(this); }
    ~PressWatch() override { qApp->removeEventFilter(this); }
    bool pressed = false;
    QString pressedOn;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (control_ && (widget == control_ || control_->isAncestorOf(widget)))
                pressed = true;
            else if (pressedOn.isEmpty())
                pressedOn = QString::fromLatin1(widget->window()->metaObject()->className());
        }
        return false;
    }

private:
    QPointer<const QWidget> control_;
};

void pointer(const QStringList& arguments) { runTool(QStringLiteral("xdotool"), arguments); }

// A session of a page, for its notices.
struct Session : QObject {};

class NoticesClearOfControlsX11 : public DefaultsFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        if (!TestWindowManager::isInstalled()) GTEST_SKIP() << "needs openbox";
        for (const char* tool : {"xdotool", "xvfb-run"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << "needs " << tool;
        DefaultsFixture::SetUp();
        platform::HotKeyBackend::setShared(std::make_unique<platform::TestHotKeyBackend>());
        savedBase = apiBaseURL();
        // The home page asks the service for its data at once: nothing answers.
        apiBaseURL() = QStringLiteral("https://127.0.0.1:%1").arg(FakeService::refusedPort());
    }
    void TearDown() override {
        for (QMessageBox* box : notices()) box->close();
        ui::Application::shared().setDelegate(nullptr);
        delegate.reset();
        apiBaseURL() = savedBase;
        platform::HotKeyBackend::setShared(nullptr);
        manager.stop();
        DefaultsFixture::TearDown();
    }

    // Signed in, past the day's consent: the home window.
    HomeVC* launchHome() {
        UserBaseModel profile;
        profile.userId = QStringLiteral("7");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), profile);
        defaults().setValue(QStringLiteral("toDayTime"), GuideVC::todayString());
        installFeaturePages();
        installHomeLaunchers();
        HomeFeatureLaunchers::shared().makeAIChatPage = nullptr; // no Chromium here
        AppDelegate::Hooks hooks = appHooks();
        hooks.touchAudioDeviceManager = nullptr;
        hooks.startCrashReporter = nullptr;
        delegate = std::make_unique<AppDelegate>(hooks);
        ui::Application::shared().setDelegate(delegate.get());
        delegate->applicationDidFinishLaunching();
        return qobject_cast<HomeVC*>(delegate->window()->contentViewController());
    }

    // Whether `window` is framed by the window manager and on screen.
    static bool framed(ui::Window* window) {
        return window && waitUntil([&] { return !frameOf(window->widget()).isEmpty(); }, 10000);
    }

    // Tells a notice in `page`'s window, as a session there does, and waits
    // until the X server shows it framed.
    QMessageBox* tell(ui::View* page, const QString& message) {
        sessions.push_back(std::make_unique<Session>());
        showSessionNotice(page, message, QStringLiteral("录音已保留在：\n/tmp/x.caf"), sessions.back().get());
        QMessageBox* box = nullptr;
        (void)waitUntil(
            [&] {
                box = noticeSaying(message);
                return box && !frameOf(box).isEmpty() &&
                       runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(box->winId()),
                                                         QStringLiteral("_NET_FRAME_EXTENTS")})
                           .contains(QStringLiteral(" = "));
            },
            10000);
        return box;
    }

    std::string scene() {
        std::string said;
        for (const auto& w : stacked()) {
            const QRect r = w.bounds.toRect();
            said += "\n  " + w.name.toStdString() + " " + std::to_string(w.windowNumber) + " at " +
                    std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
                    std::to_string(r.height());
        }
        return said;
    }

    // The user's click with the real pointer at the centre of `control`:
    // whether it reached the control. With `release`, a whole click;
    // otherwise the button is let go away from it, so that nothing is done.
    ::testing::AssertionResult clickReaches(QWidget* control, const char* name, bool release) {
        if (!control || !control->isVisible()) return ::testing::AssertionFailure() << name << " is not shown";
        // Laid out in its window (a popup's views are placed in the layout
        // pass after it is shown).
        QWidget* window = control->window();
        if (!waitUntil(
                [&] {
                    return !control->size().isEmpty() &&
                           window->rect().contains(control->mapTo(window, control->rect().center()));
                },
                5000))
            return ::testing::AssertionFailure() << name << " is not laid out in its window";
        const QPoint centre = control->mapToGlobal(control->rect().center());
        // Once the notices have stepped aside (the window manager has them
        // framed), or a while: the click is made either way.
        (void)waitUntil([&] { return frontmostAt(centre) == control->window()->winId(); }, 3000);
        PressWatch watch(control);
        pointer({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("mousedown"), QStringLiteral("1")});
        const bool reached = waitUntil([&] { return watch.pressed || !watch.pressedOn.isEmpty(); }, 3000) && watch.pressed;
        if (release) {
            pointer({QStringLiteral("mouseup"), QStringLiteral("1")});
        } else {
            pointer({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("3"), QStringLiteral("3"),
                     QStringLiteral("mouseup"), QStringLiteral("1")});
        }
        if (reached) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the click at " << name << "'s centre " << centre.x() << "," << centre.y() << " landed on "
               << (watch.pressedOn.isEmpty() ? std::string("nothing of the program")
                                             : watch.pressedOn.toStdString())
               << "; windows, front first:" << scene();
    }

    // No two of the notices overlap on screen.
    ::testing::AssertionResult noticesApart() {
        const std::vector<QMessageBox*> boxes = notices();
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                if (frameOf(boxes[i]).intersects(frameOf(boxes[j])))
                    return ::testing::AssertionFailure() << "\"" << boxes[i]->text().toStdString() << "\" and \""
                                                         << boxes[j]->text().toStdString()
                                                         << "\" overlap; windows, front first:" << scene();
        return ::testing::AssertionSuccess();
    }

    void runScenes();

    TestWindowManager manager;
    std::unique_ptr<AppDelegate> delegate;
    std::vector<std::unique_ptr<Session>> sessions;
    QString savedBase;
};

// The scenes, each a state of the app's windows, and the controls clicked
// in it.
void NoticesClearOfControlsX11::runScenes() {
    const QString failed = manager.start();
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
    QPointer<HomeVC> home = launchHome();
    ASSERT_TRUE(home);
    ASSERT_TRUE(framed(delegate->window()));

    // The floating subtitles, kept above others, and a notice of theirs.
    VtGlobalOptionManager::shared().showTranslateWindow();
    ui::Window* floating = VtGlobalOptionManager::shared().translateWindow();
    ASSERT_TRUE(framed(floating));
    auto* pager = qobject_cast<VtTranslatePagerVC*>(floating->contentViewController());
    ASSERT_NE(pager, nullptr);
    const QString floatingEnd = QStringLiteral("与语音服务的连接已断开");
    QPointer<QMessageBox> floatingNotice = tell(pager->view(), floatingEnd);
    ASSERT_TRUE(floatingNotice) << "the floating window's notice never showed";
    const auto startButton = [&] { return static_cast<QWidget*>(pager->optionView()->startBtn()); };

    struct Target {
        const char* name;
        std::function<QWidget*()> control;
    };
    const auto clickEach = [&](const char* sceneName, const std::vector<Target>& targets) {
        SCOPED_TRACE(sceneName);
        for (const Target& t : targets) EXPECT_TRUE(clickReaches(t.control(), t.name, false));
        EXPECT_TRUE(noticesApart());
    };

    // The 退出账号 popup over the home window.
    home->setSelectIndex(7);
    HomeTip1View* signOut = home->tip1View();
    ASSERT_TRUE(waitUntil([&] { return signOut->isVisible(); }));
    clickEach("退出账号",
              {{"确认退出", [&] { return static_cast<QWidget*>(signOut->sureBtn()); }},
               {"the popup's close (取消)", [&] { return static_cast<QWidget*>(signOut->closeImg()); }},
               {"the floating window's 开始", startButton},
               {"the floating notice's 确定", [&] { return static_cast<QWidget*>(okOf(floatingNotice)); }}});
    signOut->close();

    // The interview's popup, once the user has moved the floating window to
    // the top of the screen (on a small screen it stands over the popup's
    // button): the notices step aside from it where it comes.
    // (The X server's window of the floating subtitles: the one in front at
    // its button, which the toolkit may have made anew since it opened.)
    const std::optional<WId> floatingOnScreen =
        frontmostAt(startButton()->mapToGlobal(startButton()->rect().center()));
    ASSERT_TRUE(floatingOnScreen) << scene();
    const auto floatingTop = [&] {
        for (const auto& w : stacked())
            if (w.windowNumber == *floatingOnScreen) return w.bounds.toRect().top();
        return 9999;
    };
    const ui::Rect floatingFrame = floating->frame();
    const QSize screenSize = QGuiApplication::primaryScreen()->size();
    floating->setFrameOrigin({std::max(0.0, (screenSize.width() - floatingFrame.size.width) / 2),
                              screenSize.height() - floatingFrame.size.height - 40});
    ASSERT_TRUE(waitUntil([&] { return floatingTop() < 60; }, 5000)) << scene();
    home->showFeature(7);
    ui::View* interview = home->interviewSetView();
    ASSERT_TRUE(interview && waitUntil([&] { return interview->isVisible(); }));
    clickEach("the interview's popup",
              {{"开始面试", [&] { return viewShowing(interview, QStringLiteral("开始面试")); }},
               {"the floating window's 开始", startButton},
               {"the floating notice's 确定", [&] { return static_cast<QWidget*>(okOf(floatingNotice)); }}});
    interview->removeFromSuperview();

    // 语音识别 and 耳机翻译 open, each with a notice of its own, under the
    // floating subtitles' notice.
    home->showFeature(6);
    home->showFeature(4);
    ASSERT_TRUE(framed(home->speechWindow()));
    ASSERT_TRUE(framed(home->headphonesWindow()));
    QPointer<QMessageBox> speechNotice =
        tell(home->speechWindow()->contentViewController()->view(), QStringLiteral("语音服务没有响应"));
    QPointer<QMessageBox> headphonesNotice =
        tell(home->headphonesWindow()->contentViewController()->view(), QStringLiteral("无法连接语音服务，请检查网络"));
    ASSERT_TRUE(speechNotice && headphonesNotice) << "a page's notice never showed";
    clickEach("two pages' notices",
              {{"the floating window's 开始", startButton},
               {"the floating notice's 确定", [&] { return static_cast<QWidget*>(okOf(floatingNotice)); }},
               {"语音识别's notice's 确定", [&] { return static_cast<QWidget*>(okOf(speechNotice)); }},
               {"耳机翻译's notice's 确定", [&] { return static_cast<QWidget*>(okOf(headphonesNotice)); }}});
    // Read: 确定 closes each.
    for (QPointer<QMessageBox>* read : {&speechNotice, &headphonesNotice}) {
        EXPECT_TRUE(clickReaches(okOf(*read), "确定", true));
        EXPECT_TRUE(waitUntil([&] { return !*read || !(*read)->isVisible(); }, 5000)) << "确定 left the notice";
    }
    home->speechWindow()->performClose();
    home->headphonesWindow()->performClose();

    // 确认退出, clicked: the sign-in window comes, the floating window's
    // notice stays until read and steps aside from the sign-in window.
    home->setSelectIndex(7);
    ASSERT_TRUE(waitUntil([&] { return signOut->isVisible(); }));
    ASSERT_TRUE(clickReaches(signOut->sureBtn(), "确认退出", true));
    LoginVC* login = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (login = qobject_cast<LoginVC*>(delegate->window()->contentViewController())) != nullptr; }, 10000))
        << "确认退出 did not sign out";
    ASSERT_TRUE(framed(delegate->window()));
    ASSERT_TRUE(floatingNotice && floatingNotice->isVisible()) << "the notice stays until read";
    LoginMianView* form = login->mianView();
    clickEach("the sign-in window",
              {{"立即登录", [&] { return static_cast<QWidget*>(form->pwdView()->loginBtn()); }},
               {"手机验证", [&] { return static_cast<QWidget*>(form->pwdView()->phoneLab()); }},
               {"the floating notice's 确定", [&] { return static_cast<QWidget*>(okOf(floatingNotice)); }}});
    EXPECT_TRUE(clickReaches(okOf(floatingNotice), "确定", true));
    EXPECT_TRUE(waitUntil([&] { return !floatingNotice || !floatingNotice->isVisible(); }, 5000));
}

} // namespace

TEST_F(NoticesClearOfControlsX11, AClickAtEachControlsCentreReachesItWithNoticesUp) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const bool smallRun = qEnvironmentVariableIsSet(kSmallScreenRun);
    const struct {
        QSize size;
    } screens[] = {{QSize(1920, 1080)}, {QSize(1024, 768)}};
    for (const auto& s : screens) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(s.size.width()).arg(s.size.height()).toStdString());
        if (s.size == screen) {
            ASSERT_NO_FATAL_FAILURE(runScenes());
            continue;
        }
        if (smallRun) continue; // the run on the small screen does its own only
        // The same cases on a display of that size: this program again, there.
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kSmallScreenRun), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral("xvfb-run"),
                  {QStringLiteral("-a"), QStringLiteral("-s"),
                   QStringLiteral("-screen 0 %1x%2x24").arg(s.size.width()).arg(s.size.height()),
                   QCoreApplication::applicationFilePath(),
                   QStringLiteral("--gtest_filter=NoticesClearOfControlsX11.AClickAtEachControlsCentreReachesItWithNoticesUp")});
        ASSERT_TRUE(run.waitForStarted());
        ASSERT_TRUE(run.waitForFinished(300000)) << "the run on the small screen did not end";
        EXPECT_EQ(run.exitCode(), 0) << "the cases failed on the small screen (its output is above)";
    }
}
