// The real app, started with a sign-in kept from an earlier run and the chat
// panel on, must put its whole home window on screen: the menu's labels, the
// tiles and the chat panel's input bar, and keep them there. The chat page's
// web view joins the window after its first frame, which once left the window
// half drawn for good on X11. The window also grows from the sign-in page's
// size to its own right after it appears: a layout that cannot hold while it
// grows left views out of place or without a size (labels and tiles missing),
// so the app must not report a layout it had to give up.

#include "store/defaults.h"
#include "api/preference_keys.h"
#include "support/stored_sign_in.h"
#include "support/test_window_manager.h"
#include "support/ui_probe.h"
#include "support/visible_windows.h"
#include "support/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// The home window with the chat panel: 1300 x 600, a 50-high header over a
// 180-wide menu, the tile board and the 320-wide chat panel.
constexpr QSize kHomeSize(1300, 600);

struct Region {
    const char* name;
    QRect rect; // in the window's own pixels
    bool webPage = false; // drawn by the chat page's web view
};

// Where something must be drawn. A region that never got its paint holds
// nothing but its background.
const std::vector<Region>& drawnRegions() {
    static const std::vector<Region> regions = {
        {"header title", QRect(64, 4, 100, 42)},
        {"header chat switch", QRect(1080, 10, 105, 30)},
        // The menu's entries: 43 high, 10 apart from 20 below the header; the
        // last one sits 15 above the bottom. Their labels start right of the
        // icon (and stop short of the rounded corners).
        {"menu label 1", QRect(51, 70, 100, 43)},
        {"menu label 2", QRect(51, 123, 100, 43)},
        {"menu label 3", QRect(51, 176, 100, 43)},
        {"menu label 4", QRect(51, 229, 100, 43)},
        {"menu label 5", QRect(51, 542, 100, 43)},
        // The tile board: three rows of three feature tiles, a row of four
        // smaller ones and the banners.
        {"tile 1", QRect(200, 92, 240, 55)},
        {"tile 2", QRect(440, 92, 240, 55)},
        {"tile 3", QRect(680, 92, 240, 55)},
        {"tile 4", QRect(200, 162, 240, 55)},
        {"tile 5", QRect(440, 162, 240, 55)},
        {"tile 6", QRect(680, 162, 240, 55)},
        {"tile 7", QRect(200, 232, 240, 55)},
        {"tile 8", QRect(440, 232, 240, 55)},
        {"tile 9", QRect(680, 232, 240, 55)},
        {"small tile 1", QRect(200, 342, 160, 45)},
        {"small tile 2", QRect(366, 342, 160, 45)},
        {"small tile 3", QRect(531, 342, 160, 45)},
        {"small tile 4", QRect(696, 342, 160, 45)},
        {"banners", QRect(200, 415, 740, 145)},
        // The chat panel's welcome line (in the page) and its input bar's
        // placeholder and send button (native).
        {"chat welcome", QRect(990, 50, 300, 60), true},
        {"chat input placeholder", QRect(1014, 540, 190, 44)},
        {"chat send button", QRect(1218, 540, 60, 44)},
    };
    return regions;
}

// Pixels that stand out from the region's commonest colour.
int inkIn(const QImage& image, const QRect& rect) {
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb common = 0;
    int most = -1;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            common = colour;
        }
    }
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int distance = std::abs(qRed(p) - qRed(common)) + std::abs(qGreen(p) - qGreen(common)) +
                                 std::abs(qBlue(p) - qBlue(common));
            if (distance > 60) ++ink;
        }
    }
    return ink;
}

// The regions of `image` with nothing drawn in them (web page regions only
// when `withWebPage`).
QStringList blankRegions(const QImage& image, bool withWebPage) {
    QStringList blank;
    if (image.size() != kHomeSize) return {QStringLiteral("the whole window (%1 x %2)").arg(image.width()).arg(image.height())};
    for (const Region& region : drawnRegions())
        if ((withWebPage || !region.webPage) && inkIn(image, region.rect) < 12) blank << QString::fromLatin1(region.name);
    return blank;
}

// Every constraint the layout had to leave out, as the app reported it in
// its log.
QStringList constraintsLeftOut(const QString& log) {
    QFile said(log);
    QStringList leftOut;
    if (said.open(QIODevice::ReadOnly))
        for (const QString& line : QString::fromUtf8(said.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("Unable to satisfy constraints"))) leftOut << line.trimmed();
    return leftOut;
}

// What the screen shows where the process's viewable top-level window of the
// home window's size is (found by _NET_WM_PID), or a null image. The screen,
// not the window's own picture: a window can hold frames the screen never
// shows.
QImage homeWindowOf(qint64 pid) {
    for (const QString& window : visibleWindowsOf(pid)) {
        const QRect rect = screenRectOf(window);
        if (rect.size() == kHomeSize)
            return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
    }
    return {};
}

// The dev server and a home of the tests' own, with the demo account's
// sign-in stored: made once for the program (the network tool reads the
// server's address once), so that repeated runs of the test keep working.
struct SignedInHome {
    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess server;

    ~SignedInHome() {
        server.terminate(); // only what this test started
        if (!server.waitForFinished(5000)) server.kill();
        server.waitForFinished(2000);
    }

    // Returns an empty text, or what failed.
    QString start() {
        if (!home.isValid()) return QStringLiteral("no temporary folder");
        // Preferences, caches and the single-copy socket never meet the
        // user's or another test's.
        const QString endpoints = home.filePath(QStringLiteral("endpoints.json"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // The single-copy lock lives there: a copy the user (or another
        // test) runs is never the one asked to show its window.
        const QString runtime = home.filePath(QStringLiteral("runtime"));
        if (!QDir().mkpath(runtime) || !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                           QFileDevice::ExeOwner))
            return QStringLiteral("no runtime folder");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("USER"), QStringLiteral("homewindow%1").arg(QCoreApplication::applicationPid()));
        env.insert(QStringLiteral("TOLKARO_ENDPOINTS"), endpoints);
        server.setProcessEnvironment(env);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start(QStringLiteral(TOLKARO_DEVSERVER), {QStringLiteral("--write-endpoints"), endpoints});
        if (!server.waitForStarted() || !waitUntil([&] { return QFile::exists(endpoints); }, 30000))
            return QStringLiteral("the dev server did not start");
        qputenv("TOLKARO_ENDPOINTS", endpoints.toUtf8());
        return storeDemoSignIn(home.filePath(QStringLiteral("config/tolkaro/preferences.sqlite")));
    }
};

std::unique_ptr<SignedInHome> signedIn;

// The server goes at the end of the program's tests, once however often they
// are repeated, while the Qt application still runs.
class SignedInHomeCleanup : public ::testing::Environment {
public:
    void TearDown() override { signedIn.reset(); }
};
[[maybe_unused]] const ::testing::Environment* const cleanup =
    ::testing::AddGlobalTestEnvironment(new SignedInHomeCleanup);

class HomeWindowX11 : public ::testing::Test {
protected:

    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        for (const char* tool : {"openbox", "xdotool", "xwininfo"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) GTEST_SKIP() << "needs " << tool;
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus with an unlocked Secret Service (scripts/test-services)";
        const QString noManager = manager.start();
        ASSERT_TRUE(noManager.isEmpty()) << noManager.toStdString();
        if (!signedIn) {
            signedIn = std::make_unique<SignedInHome>();
            const QString failed = signedIn->start();
            if (!failed.isEmpty()) signedIn.reset();
            ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        }
    }

    void TearDown() override { manager.stop(); }

    QString homePath(const QString& name) const { return signedIn->home.filePath(name); }

    // Where pictures of the windows go: $TOLKARO_TEST_SHOTS, or the test's home
    // (kept when a check fails).
    QString shotPath(const QString& name) const {
        const QString folder = qEnvironmentVariableIsEmpty("TOLKARO_TEST_SHOTS") ? signedIn->home.path()
                                                                                 : qEnvironmentVariable("TOLKARO_TEST_SHOTS");
        return QDir(folder).filePath(name + QStringLiteral(".png"));
    }

    void launchAndLook(const QString& name, const QProcessEnvironment& env, bool withWebPage);

    // The app as a user starts it with the stored sign-in and the chat panel
    // on, answering where its texts are; ended when this goes.
    struct RunningApp {
        QProcess process;
        QString log;
        std::unique_ptr<UiProbe> probe;
        bool running() const { return process.state() == QProcess::Running; }
        ~RunningApp() {
            if (process.state() == QProcess::NotRunning) return;
            process.terminate();
            if (!process.waitForFinished(15000)) {
                process.kill();
                process.waitForFinished();
            }
        }
    };
    // Starts `app` (its log and window map named `name`) and waits until its
    // whole home window is on screen.
    void startApp(RunningApp& app, QProcessEnvironment env, const QString& name) {
        Defaults::shared().set(DefaultsKeys::aiChatFlag(), true);
        const QString probePath = homePath(QStringLiteral("runtime/ui-probe-") + name);
        env.insert(QStringLiteral("TOLKARO_UI_PROBE"), probePath);
        app.log = homePath(name + QStringLiteral(".log"));
        app.process.setProcessEnvironment(env);
        app.process.setProcessChannelMode(QProcess::MergedChannels);
        app.process.setStandardOutputFile(app.log);
        app.process.start(QStringLiteral(TOLKARO_APP), {});
        ASSERT_TRUE(app.process.waitForStarted());
        app.probe = std::make_unique<UiProbe>(probePath, [&app] { return app.running(); });
        ASSERT_TRUE(waitUntil(
            [&] {
                const QImage home = homeWindowOf(app.process.processId());
                return !app.running() || (!home.isNull() && blankRegions(home, false).isEmpty());
            },
            45000));
        ASSERT_TRUE(app.running()) << "the app ended: see " << app.log.toStdString();
    }
    // Clicks, with real X input, where the app shows `text`.
    static void click(RunningApp& app, const char* text) {
        QList<int> at;
        ASSERT_TRUE(waitUntil(
            [&] { return (at = UiProbe::numbers(app.probe->ask(QStringLiteral("find ") + QString::fromUtf8(text)))).size() == 2; },
            20000))
            << text << " is not shown";
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at[0]),
                                            QString::number(at[1]), QStringLiteral("click"), QStringLiteral("1")});
    }

    TestWindowManager manager;
};

} // namespace

// Starts the app, waits for its whole home window and holds it until well
// after the chat page is in: a window that Qt replaced on screen once showed
// its first frame, then stopped showing updates (and was torn down once more
// some seconds later). Non-fatal failures name what was missing.
void HomeWindowX11::launchAndLook(const QString& name, const QProcessEnvironment& env, bool withWebPage) {
    QProcess app;
    const QString log = homePath(name + QStringLiteral(".log"));
    app.setProcessEnvironment(env);
    // One descriptor for both streams: a second one opened on the same file
    // wrote over what the other had written, and the app's first lines (its
    // warnings among them, which are checked below) were lost.
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(log);
    app.start(QStringLiteral(TOLKARO_APP), {});
    ASSERT_TRUE(app.waitForStarted());
    QElapsedTimer clock;
    clock.start();

    QImage shot;
    QStringList blank = {QStringLiteral("no home window")};
    while (app.state() == QProcess::Running && clock.elapsed() < 45000) {
        shot = homeWindowOf(app.processId());
        if (!shot.isNull()) blank = blankRegions(shot, withWebPage);
        if (blank.isEmpty()) break;
        runEventLoopFor(250);
    }
    // Still whole once the web engine has settled.
    if (app.state() == QProcess::Running) runEventLoopFor(std::max<qint64>(0, 15000 - clock.elapsed()));
    if (app.state() != QProcess::Running) signedIn->home.setAutoRemove(false);
    ASSERT_EQ(app.state(), QProcess::Running) << "the app ended: see " << log.toStdString();
    if (blank.isEmpty()) {
        shot = homeWindowOf(app.processId());
        blank = shot.isNull() ? QStringList{QStringLiteral("no home window")} : blankRegions(shot, withWebPage);
    }
    if (!shot.isNull()) shot.save(shotPath(name));
    EXPECT_TRUE(blank.isEmpty()) << "nothing drawn in: " << blank.join(QStringLiteral(", ")).toStdString()
                                 << " (picture: " << shotPath(name).toStdString() << ")";
    if (!blank.isEmpty()) signedIn->home.setAutoRemove(false);

    app.terminate();
    if (!app.waitForFinished(15000)) {
        app.kill();
        app.waitForFinished();
    }
    const QStringList leftOut = constraintsLeftOut(log);
    EXPECT_TRUE(leftOut.isEmpty()) << "the layout left constraints out (" << leftOut.size()
                                   << " times), first: " << leftOut.value(0).toStdString();
    if (!leftOut.isEmpty()) signedIn->home.setAutoRemove(false);
}

TEST_F(HomeWindowX11, StoredSignInWithTheChatPanelDrawsTheWholeHomeWindow) {
    Defaults::shared().set(DefaultsKeys::aiChatFlag(), true);
    for (int launch = 1; launch <= 5; ++launch) {
        SCOPED_TRACE(launch);
        launchAndLook(QStringLiteral("home-window-%1").arg(launch), signedIn->env, true);
    }
}

// Where no OpenGL context can be made (here: Qt's X11 OpenGL turned off), the
// windows draw without it and the chat page shows no web page: a Qt web view
// in a window without OpenGL brings the app down at its next frame. Started
// this way, a layout given up while the window grew once left the labels and
// tiles it had no place for missing in most starts.
TEST_F(HomeWindowX11, WithoutOpenGLTheHomeWindowStillDraws) {
    Defaults::shared().set(DefaultsKeys::aiChatFlag(), true);
    QProcessEnvironment env = signedIn->env;
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    launchAndLook(QStringLiteral("home-window-without-opengl"), env, false);
}

namespace {

bool sameColour(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) <= 30;
}

// Of the pixels where a window's own picture differs from what the screen
// showed there before it opened, how many there are and how many of them the
// screen now shows in the window's colours.
struct OnScreen {
    qsizetype changed = 0;
    qsizetype shown = 0;
    bool whole(const QSize& size) const {
        // Enough of the window differs from what was under it for the check
        // to tell the two apart, and nearly all of that reached the screen (a
        // caret or a running clock may change between the two grabs).
        return changed >= qsizetype(size.width()) * size.height() / 20 && shown >= changed * 97 / 100;
    }
};

OnScreen compareWithScreen(const QImage& own, const QImage& before, const QImage& now) {
    OnScreen result;
    if (before.size() != own.size() || now.size() != own.size()) return result;
    for (int y = 0; y < own.height(); ++y) {
        for (int x = 0; x < own.width(); ++x) {
            if (sameColour(own.pixel(x, y), before.pixel(x, y))) continue;
            ++result.changed;
            if (sameColour(own.pixel(x, y), now.pixel(x, y))) ++result.shown;
        }
    }
    return result;
}

// Every X window of the process, shown or not, with its map state and the
// properties that decide whether the window manager shows it (the window it
// is transient for, its state): a window can exist and still not show, as
// one made transient for a minimised window stays minimised with it.
QString windowsOf(qint64 pid) {
    QStringList lines;
    const QStringList windows =
        runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid)})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression mapState(QStringLiteral("Map State:\\s*(\\S+)"));
    for (const QString& window : windows) {
        const QString info = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
        const QString props = runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_NAME"),
                                                               QStringLiteral("WM_TRANSIENT_FOR"),
                                                               QStringLiteral("_NET_WM_STATE"), QStringLiteral("WM_STATE")});
        lines << window + QStringLiteral(" ") + mapState.match(info).captured(1) + QStringLiteral(": ") +
                     props.simplified();
    }
    return lines.join(QStringLiteral("; "));
}

} // namespace

// The headphones, speech-recognition and meeting windows, opened from the
// home page's tiles with a real click, reach the screen: what the X server
// shows where each window is matches the window's own picture. (A grab of
// the window alone cannot tell; some screenshot tools that put together
// windows of different visuals, xwd among them, show these OpenGL-composed
// windows blank over the home window although the screen shows them.)
TEST_F(HomeWindowX11, FeatureWindowsOpenedFromTheHomePageReachTheScreen) {
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(startApp(app, signedIn->env, QStringLiteral("feature-windows")));
    QStringList known = visibleWindowsOf(app.process.processId());
    QScreen* screen = QGuiApplication::primaryScreen();
    QString home;
    ASSERT_TRUE(waitUntil([&] { return known.contains(home = app.probe->ask(QStringLiteral("key"))); }, 20000))
        << "the home window is not the key window";

    for (const char* tile : {"耳机翻译", "语音识别", "会议翻译"}) {
        SCOPED_TRACE(tile);
        const QImage before = screen->grabWindow(0).toImage();
        ASSERT_NO_FATAL_FAILURE(click(app, tile));
        QString window;
        const bool opened = waitUntil(
            [&] {
                for (const QString& candidate : visibleWindowsOf(app.process.processId()))
                    if (!known.contains(candidate)) window = candidate;
                return !window.isEmpty();
            },
            20000);
        if (!opened) {
            signedIn->home.setAutoRemove(false);
            screen->grabWindow(0).save(shotPath(QStringLiteral("no-window")));
        }
        ASSERT_TRUE(opened) << "no window opened (log: " << app.log.toStdString()
                            << ", screen: " << shotPath(QStringLiteral("no-window")).toStdString()
                            << "; the app's pages: " << app.probe->ask(QStringLiteral("pages")).toStdString()
                            << ", its key window: " << app.probe->ask(QStringLiteral("key")).toStdString()
                            << "; its X windows: " << windowsOf(app.process.processId()).toStdString() << ")";
        known << window;

        QImage own, now;
        OnScreen seen;
        const bool whole = waitUntil(
            [&] {
                own = screen->grabWindow(window.toULongLong()).toImage();
                const QRect rect = screenRectOf(window);
                if (own.isNull() || rect.size() != own.size()) return false;
                now = screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
                seen = compareWithScreen(own, before.copy(rect), now);
                return seen.whole(own.size());
            },
            20000);
        const QString name = QStringLiteral("feature-window-%1").arg(known.size());
        if (!whole) {
            own.save(shotPath(name + QStringLiteral("-own")));
            now.save(shotPath(name + QStringLiteral("-screen")));
            signedIn->home.setAutoRemove(false);
        }
        EXPECT_TRUE(whole) << "of " << seen.changed << " pixels the window changed, the screen shows " << seen.shown
                           << " (pictures: " << shotPath(name + QStringLiteral("-own")).toStdString() << ", "
                           << shotPath(name + QStringLiteral("-screen")).toStdString() << ")";
        // Out of the way of the next tile, once the app itself knows the
        // window as its key window. Qt asks the window manager to make a
        // window active only once it has seen the window mapped, which a busy
        // app may see after the window already shows on screen; the window
        // manager brings a minimised window back to make it active, and the
        // next tile's click then landed on it.
        const bool key = waitUntil([&] { return app.probe->ask(QStringLiteral("key")) == window; }, 20000);
        EXPECT_TRUE(key) << "the app does not take the window it opened as its key window";
        runTool(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
        // The next tile is clicked as a user would, on the home window once it
        // is active again: a click that came while the window manager was still
        // handing the keyboard back from the minimised window was lost.
        const bool homeAgain = waitUntil([&] { return app.probe->ask(QStringLiteral("key")) == home; }, 20000);
        EXPECT_TRUE(homeAgain) << "the home window did not become the key window again";
    }
    ASSERT_TRUE(app.running()) << "the app ended: see " << app.log.toStdString();
    const QStringList leftOut = constraintsLeftOut(app.log);
    EXPECT_TRUE(leftOut.isEmpty()) << "the layout left constraints out (" << leftOut.size()
                                   << " times), first: " << leftOut.value(0).toStdString();
}

namespace {

// Whether two pictures of the same size agree nearly everywhere (a caret may
// blink between the two).
bool samePicture(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size()) return false;
    qsizetype same = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (sameColour(a.pixel(x, y), b.pixel(x, y))) ++same;
    return same >= qsizetype(a.width()) * a.height() * 97 / 100;
}

bool uniform(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!sameColour(image.pixel(x, y), image.pixel(0, 0))) return false;
    return true;
}

QImage screenAt(const QRect& rect) {
    return QGuiApplication::primaryScreen()->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage();
}

// Moves a top-level window by its outer corner and returns where the X server
// then has it (invalid when it did not move there).
QRect moveWindow(const QString& window, const QRect& from, QPoint to) {
    runTool(QStringLiteral("xdotool"),
            {QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(to.x()), QString::number(to.y())});
    QRect now;
    waitUntil([&] { return (now = screenRectOf(window)).isValid() && now.topLeft() != from.topLeft(); }, 10000);
    return now.topLeft() != from.topLeft() ? now : QRect();
}

} // namespace

// With the speech service out of reach, the interview opened from the home
// page stops its start and tells why beside its window. The interview is
// kept above other windows; its alert must show above it, rather than under
// it (the interview stuck at 00:00:00 while the hidden alert held
// every key and click). The alert's own picture is taken where nothing
// covers it: moved clear of every other window.
TEST_F(HomeWindowX11, TheInterviewsErrorAlertShowsAboveTheInterview) {
    QProcessEnvironment env = signedIn->env;
    // A port that nothing listens on, for the speech service.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    env.insert(QStringLiteral("TOLKARO_SPEECH_SERVICE_HOST"), QStringLiteral("127.0.0.1:%1").arg(port));
    RunningApp app;
    ASSERT_NO_FATAL_FAILURE(startApp(app, env, QStringLiteral("interview-alert")));
    const QStringList known = visibleWindowsOf(app.process.processId());

    for (const char* text : {"面试翻译", "开始面试"})
        ASSERT_NO_FATAL_FAILURE(click(app, text));

    // The interview (1000 x 600) and, once its start has failed, the alert.
    QString interview, alert;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString& window : visibleWindowsOf(app.process.processId())) {
                if (known.contains(window)) continue;
                if (screenRectOf(window).size() == QSize(1000, 600))
                    interview = window;
                else
                    alert = window;
            }
            return !interview.isEmpty() && !alert.isEmpty();
        },
        30000))
        << "interview window: " << !interview.isEmpty() << ", alert: " << !alert.isEmpty() << " (log: " << app.log.toStdString()
        << ")";
    const QRect place = screenRectOf(alert);
    const QRect interviewPlace = screenRectOf(interview);
    // Beside the interview, never over its controls.
    ASSERT_FALSE(place.intersects(interviewPlace)) << "the alert covers the interview";
    ASSERT_TRUE(place.intersects(interviewPlace.adjusted(-60, -60, 60, 60))) << "the alert opened away from the interview";
    // The alert is moved once its first frame is on screen: the app paints a
    // window when the X server first shows it, before it takes the keyboard
    // the window manager then gives it. Moved before, a busy app's alert
    // carried what the screen showed under it (the interview's pixels) into
    // the corner, and that was taken for the alert's picture.
    ASSERT_TRUE(waitUntil([&] { return app.probe->ask(QStringLiteral("key")) == alert; }, 30000))
        << "the app does not take the alert as its key window";

    // Clear of the home window and the interview: the screen's top left corner.
    const QRect clear = moveWindow(alert, place, QPoint(0, 0));
    ASSERT_TRUE(clear.isValid()) << "the alert could not be moved";
    ASSERT_FALSE(clear.intersects(interviewPlace));
    QImage own, last;
    const bool settled = waitUntil(
        [&] {
            own = screenAt(clear);
            const bool same = !uniform(own) && own == last;
            last = own;
            return same;
        },
        10000);
    // The alert's pixels on screen go with it when it moves, whether or not
    // the app runs; only a part that was covered or never drawn needs the
    // app to draw it again there. So when the corner does not settle, the
    // failure says which of these it was.
    QString said;
    if (!settled) {
        // What the screen showed there, the whole screen, and every window
        // the X server has, top-level ones in stacking order, bottom first:
        // whether the alert was not drawn or something covered the corner.
        own.save(shotPath(QStringLiteral("interview-alert-corner")));
        QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath(QStringLiteral("interview-alert-whole-screen")));
        signedIn->home.setAutoRemove(false);
        // Whether the app still ran its event loop (an answer within a
        // moment), where the alert is now and whether it is still mapped.
        QElapsedTimer answer;
        answer.start();
        const QString key = app.probe->ask(QStringLiteral("key"));
        const QRect now = screenRectOf(alert);
        said = QStringLiteral("; the app answered \"%1\" as its key window in %2 ms (the alert is %3); the alert is now at "
                              "%4,%5; the app's X windows: %6; its log: %7; windows: %8")
                   .arg(key.isEmpty() ? QStringLiteral("nothing") : key)
                   .arg(answer.elapsed())
                   .arg(alert)
                   .arg(now.x())
                   .arg(now.y())
                   .arg(windowsOf(app.process.processId()), app.log,
                        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")})
                            .simplified());
    }
    ASSERT_TRUE(settled) << "the alert shows nothing where nothing covers it (" << (uniform(own) ? "one colour" : "changing")
                         << " at " << clear.x() << "," << clear.y() << " " << clear.width() << "x" << clear.height()
                         << "; pictures: " << shotPath(QStringLiteral("interview-alert-corner")).toStdString() << ", "
                         << shotPath(QStringLiteral("interview-alert-whole-screen")).toStdString() << said.toStdString()
                         << ")";

    // Back where it opened, over the interview.
    const QRect back = moveWindow(alert, clear, place.topLeft() - (clear.topLeft() - QPoint(0, 0)));
    ASSERT_TRUE(back.isValid()) << "the alert could not be moved back";
    QImage now;
    const bool shown = waitUntil([&] { return samePicture(own, now = screenAt(back)); }, 10000);
    if (!shown) {
        own.save(shotPath(QStringLiteral("interview-alert-own")));
        now.save(shotPath(QStringLiteral("interview-alert-screen")));
        signedIn->home.setAutoRemove(false);
    }
    EXPECT_TRUE(shown) << "the screen does not show the alert where it is (pictures: "
                       << shotPath(QStringLiteral("interview-alert-own")).toStdString() << ", "
                       << shotPath(QStringLiteral("interview-alert-screen")).toStdString() << ")";
    ASSERT_TRUE(app.running()) << "the app ended: see " << app.log.toStdString();
}
