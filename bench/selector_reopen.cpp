// The region selector opened again and again from the screen page's 设置选区
// in the real app (release build, dev server, stored sign-in, its main
// window), the pointer moved onto the button once and then left there: click,
// Escape, click... Each time, how long from the click written to the
// selector's darkened picture on screen, as the X server shows it: a light
// pixel of the home window below the page, read every 20 ms from a thread and
// a connection of its own. Not a pixel of the page: the selector shows the
// window under the pointer as it is (its highlight), undarkened. An open not
// seen within --wait-ms is told, with a picture of the screen and (--stacks)
// the app's threads' stacks beside its log, and the pointer is then moved
// 3 px to see whether that shows it.
//
// By default the page is put in 标准模式 first (recognition on the device,
// its set loaded ahead as the selector opens); --server-mode leaves VIP模式.
// --gap-ms is the time from a close to the next click (over 10 s: the app
// rests and gives memory back in between), --poll-probe asks the window map
// every 20 ms while an open is waited for. --screenshots watches as a
// screenshot program run again and again does, by a whole picture of the
// screen every 200 ms on a connection made for it, and clicks through an
// xdotool of its own, with no question to the X server about the app's
// windows before the click or after it.
//
// Needs an X server of 1920x1080 with a window manager ($DISPLAY), xdotool,
// gdb for --stacks, and a session bus with an unlocked Secret Service for the
// stored sign-in's token: bench/selector_reopen.sh sets all of that up.

#include "support/screen_pixel.h"
#include "support/visible_windows.h"

#include "app_driver.h"
#include "real_app.h"

#include <QColor>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QPixmap>
#include <QScreen>

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

QProcess* gServer = nullptr;
QProcess* gApp = nullptr;

[[noreturn]] void fail(const QString& line) { bench::failRun("selector_reopen", line, gApp, gServer); }

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication qtApp(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption appOption = bench::appOption();
    const QCommandLineOption serverOption = bench::devServerOption();
    const QCommandLineOption opensOption(QStringLiteral("opens"), QStringLiteral("Opens after the first."),
                                         QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption waitOption(QStringLiteral("wait-ms"), QStringLiteral("How long an open is waited for."),
                                        QStringLiteral("ms"), QStringLiteral("6000"));
    const QCommandLineOption quietOption(QStringLiteral("quiet-seconds"),
                                         QStringLiteral("Left alone after the home window."), QStringLiteral("s"),
                                         QStringLiteral("5"));
    const QCommandLineOption stacksOption(QStringLiteral("stacks"), QStringLiteral("Stacks of a late open (gdb)."));
    const QCommandLineOption modeOption(QStringLiteral("server-mode"),
                                        QStringLiteral("The page's mode left as stored (else the device's)."));
    const QCommandLineOption gapOption(QStringLiteral("gap-ms"), QStringLiteral("From a close to the next click."),
                                       QStringLiteral("ms"), QStringLiteral("800"));
    const QCommandLineOption pollOption(QStringLiteral("poll-probe"),
                                        QStringLiteral("The window map asked every 20 ms while an open is waited for."));
    const QCommandLineOption screenshotOption(
        QStringLiteral("screenshots"),
        QStringLiteral("Watch by whole-screen pictures every 200 ms, as a screenshot program does (else one pixel "
                       "every 20 ms)."));
    parser.addOptions({appOption, serverOption, opensOption, waitOption, quietOption, stacksOption, modeOption, gapOption,
                       pollOption, screenshotOption});
    parser.process(qtApp);
    const int opens = parser.value(opensOption).toInt();
    const int waitMs = parser.value(waitOption).toInt();

    bench::AppHome serverHome;
    const QString endpoints = serverHome.dir.filePath(QStringLiteral("endpoints.json"));
    if (const QString failed = bench::makeAppHome(serverHome, endpoints); !failed.isEmpty())
        fail(failed);
    QProcess server;
    gServer = &server;
    if (const QString failed = bench::startDevServer(server, parser.value(serverOption), serverHome.env, endpoints);
        !failed.isEmpty())
        fail(failed);

    bench::AppHome home;
    if (const QString failed = bench::makeAppHome(home, endpoints); !failed.isEmpty())
        fail(failed);
    if (const QString failed = bench::storeSignedInHistory(home.preferences(), 0); !failed.isEmpty())
        fail(failed);
    home.dir.setAutoRemove(false);
    const QString probePath = home.runtime() + QStringLiteral("/ui-probe");
    QProcessEnvironment env = home.env;
    env.insert(QStringLiteral("TOLKARO_UI_PROBE"), probePath);
    QProcess app;
    gApp = &app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(home.dir.filePath(QStringLiteral("app.log")));
    app.start(parser.value(appOption), {});
    if (!app.waitForStarted())
        fail(QStringLiteral("cannot start the app"));
    const pid_t pid = pid_t(app.processId());
    bench::say(QStringLiteral("app %1 pid %2, home %3, load %4")
                   .arg(parser.value(appOption))
                   .arg(pid)
                   .arg(home.dir.path(), bench::loadAverage()));
    bench::AppDriver driver(app, probePath, [](const QString& line) { fail(line); });
    driver.whereIs(QStringLiteral("我的中心"), 120000);
    bench::spinFor(parser.value(quietOption).toInt() * 1000);
    const QRect page = driver.openScreenPage();
    if (!parser.isSet(modeOption)) {
        // 标准模式, the left half: recognised on the device.
        driver.clickAt({page.x() + page.width() / 4, page.y() + page.height() / 2});
        bench::spinFor(1000);
    }
    const QList<int> button = driver.whereIs(QStringLiteral("设置选区"));
    // A light pixel below the page's window, on the home window it opened from.
    const QPoint watched = lightPixelBelow(page);
    if (watched.isNull())
        fail(QStringLiteral("no light pixel on the home window below the page"));
    const int light = screenLightness(watched);
    bench::say(QStringLiteral("page %1,%2 %3x%4, button %5,%6, watched %7,%8 (lightness %9)")
                   .arg(page.x())
                   .arg(page.y())
                   .arg(page.width())
                   .arg(page.height())
                   .arg(button[0])
                   .arg(button[1])
                   .arg(watched.x())
                   .arg(watched.y())
                   .arg(light));
    driver.moveTo(button);
    bench::spinFor(500);
    // Darker than it was by a quarter: the selector's dimmed picture.
    const bool screenshots = parser.isSet(screenshotOption);
    ScreenPixelWatch dark(
        watched, [light](QColor c) { return c.lightness() < light * 3 / 4; }, screenshots ? 200 : 20,
        screenshots ? ScreenLook::wholeScreen : ScreenLook::onePixel);
    QStringList times;
    for (int open = 0; open <= opens; ++open) {
        const QStringList before = screenshots ? QStringList() : visibleWindowsOf(pid);
        dark.start();
        QElapsedTimer clock;
        clock.start();
        if (screenshots)
            QProcess::startDetached(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")});
        else
            driver.send(QStringLiteral("click 1"));
        bench::spinUntil(
            [&] {
                if (parser.isSet(pollOption)) {
                    driver.answer(QStringLiteral("views"));
                    bench::spinFor(20);
                }
                return dark.seenAfterMs() >= 0 || !driver.running();
            },
            waitMs);
        qint64 shown = dark.seenAfterMs();
        QString line = QStringLiteral("open %1 (load %2): ").arg(open).arg(bench::loadAverage());
        if (shown < 0) {
            line += QStringLiteral("not seen in %1 ms").arg(waitMs);
            QString windows;
            for (const QString& w : visibleWindowsOf(pid))
                if (!before.contains(w))
                    windows += w + QLatin1Char(' ');
            line += QStringLiteral(" (new viewable windows: %1)").arg(windows);
            const QString picture = home.dir.filePath(QStringLiteral("screen-%1.png").arg(open));
            QGuiApplication::primaryScreen()->grabWindow(0).save(picture);
            line += QStringLiteral(" screen in %1;").arg(picture);
            if (parser.isSet(stacksOption)) {
                const QString file = home.dir.filePath(QStringLiteral("stacks-%1.txt").arg(open));
                QProcess gdb;
                gdb.setStandardOutputFile(file);
                gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"),
                                                  QStringLiteral("-ex"), QStringLiteral("thread apply all bt")});
                gdb.waitForFinished(120000);
                line += QStringLiteral(" stacks in %1;").arg(file);
            }
            const qint64 movedAt = clock.elapsed();
            driver.run(QStringLiteral("mousemove_relative 3 0"));
            bench::spinUntil([&] { return dark.seenAfterMs() >= 0 || !driver.running(); }, waitMs);
            shown = dark.seenAfterMs();
            line += shown < 0 ? QStringLiteral(" nor after a 3 px move")
                              : QStringLiteral(" seen %1 ms after a 3 px move").arg(shown - movedAt);
            driver.moveTo(button);
        } else {
            line += QStringLiteral("%1 ms").arg(shown);
        }
        times << QString::number(shown < 0 ? -1 : shown);
        dark.stop();
        bench::say(line);
        bench::spinFor(700);
        driver.key(QStringLiteral("Escape"));
        bench::spinUntil([&] { return screenLightness(watched) > light * 9 / 10; }, 5000);
        bench::spinFor(parser.value(gapOption).toInt());
    }
    int late = 0;
    for (int i = 1; i < times.size(); ++i)
        late += (times[i].toLongLong() < 0 || times[i].toLongLong() > 1000) ? 1 : 0;
    bench::say(QStringLiteral("ms from click to selector on screen (-1: not seen), the launch's first open first: %1; "
                              "later opens over 1 s or not seen: %2 of %3")
                   .arg(times.join(QLatin1Char(' ')))
                   .arg(late)
                   .arg(times.size() - 1));
    bench::endProgram(app);
    gApp = nullptr;
    server.terminate();
    server.waitForFinished();
    return 0;
}
