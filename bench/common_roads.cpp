// The roads every user takes, measured from outside the real app, two (or
// more) builds in turns, launch by launch, so that the machine's load falls on
// each alike. What a change made for one figure (memory, the allocator, a
// cache) costs everybody shows here.
//
// Each launch: a fresh home with the demo account's sign-in and a saved
// history (1,000 sessions of 100 sentences by default); the app started with
// its window map (TOLKARO_UI_PROBE), then
//   - start: exec to the home window viewable on the X server, and the CPU
//     the app's process (and its whole tree) used until then;
//   - the region selector: on the tools page, 屏幕实时翻译, then 设置选区
//     clicked --opens times, each timed from the click written to the
//     selector's window viewable, and closed with Escape;
//   - idle: --idle-seconds with the home window focused, then as long with
//     another window focused: the CPU of the app's tree and the times the
//     app's threads were woken (voluntary switches: what a timer, a thread
//     of the allocator or anything else that sleeps and wakes costs);
//   - a round of work, then the wheel: the screen translated on the device
//     (its hot key over the saved whole-screen region), the app left alone
//     until its rest has begun (--rest-seconds: memory is given back at the
//     user's rest), then the history popup opened and its rows wheeled for
//     --spin-seconds, while `perf trace` records every wait of the app's
//     threads on a lock (futex) longer than 5 ms: the main thread's longest
//     is how long an allocation of the window's waited while memory went
//     back on another thread.
// Memory over several rounds of work is bench/memory_after_work's (--rounds).
//
// Needs an X server of 1920x1080 with a window manager ($DISPLAY), xdotool,
// perf (allowed to trace, root here), and a session bus with an unlocked
// Secret Service for the stored sign-in's token: bench/common_roads.sh sets
// all of that up.

#include "support/visible_windows.h"

#include "app_driver.h"
#include "process_tree_cpu.h"
#include "real_app.h"

#include "store/defaults.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <signal.h>

namespace {

using bench::say;
using bench::spinFor;
using bench::spinUntil;

QProcess* gServer = nullptr;
QProcess* gApp = nullptr;

[[noreturn]] void fail(const QString& line) { bench::failRun("common_roads", line, gApp, gServer); }

// ---- the app's threads ------------------------------------------------------------

// Voluntary context switches of each thread of `pid` (a thread that slept
// and was woken), by thread id.
std::map<pid_t, long long> voluntarySwitches(pid_t pid) {
    std::map<pid_t, long long> switches;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                switches[tid.toInt()] = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return switches;
}

// Wake-ups over a spell, from readings at its two ends: a thread that
// started within it counts all of its own.
long long wakeUpsBetween(const std::map<pid_t, long long>& before, const std::map<pid_t, long long>& after) {
    long long total = 0;
    for (const auto& [tid, now] : after) {
        const auto then = before.find(tid);
        total += now - (then == before.end() ? 0 : then->second);
    }
    return total;
}

// The page faults a process has taken that read nothing from disk
// (/proc/<pid>/stat, field 10): each a page of memory the kernel gave it
// anew, zeroed, or mapped again.
long long minorFaults(pid_t pid) { return bench::processStatField(pid, 10); }

struct Idle {
    double cpuMs = 0;   // the tree's
    long long wakeUps = 0; // the app process's threads'
    double percent = 0; // of one core
};

Idle idleSpell(pid_t pid, int ms) {
    const auto before = voluntarySwitches(pid);
    bench::TreeCpuMeter meter(pid, bench::TreeCpuMeter::From::now);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        // Slow readings: the benchmark's own wake-ups are not the app's, but
        // its reads of /proc cost the machine.
        spinFor(int(std::min<qint64>(1000, ms - clock.elapsed())));
        meter.sample();
    }
    Idle idle;
    idle.cpuMs = 1000 * meter.seconds();
    idle.wakeUps = wakeUpsBetween(before, voluntarySwitches(pid));
    idle.percent = 100 * idle.cpuMs / 1000 / (clock.nsecsElapsed() / 1e9);
    return idle;
}

// ---- waits on locks -----------------------------------------------------------------

// `perf trace` of the futex calls of a process's threads that took longer
// than 5 ms, written to a file; its lines read
//   "     0.000 (200.105 ms): tolkaro/15964 futex(uaddr: …, op: WAIT|PRIVATE_FLAG, val: 2) = 0".
class LockWaits {
public:
    LockWaits(pid_t pid, const QString& file) : pid_(pid), file_(file) {
        perf_.setProcessChannelMode(QProcess::MergedChannels);
        perf_.setStandardOutputFile(file + QStringLiteral(".log"));
        perf_.start(QStringLiteral("perf"), {QStringLiteral("trace"), QStringLiteral("-p"), QString::number(pid),
                                             QStringLiteral("--duration"), QStringLiteral("5"), QStringLiteral("-e"),
                                             QStringLiteral("futex"), QStringLiteral("-o"), file});
        if (!perf_.waitForStarted())
            fail(QStringLiteral("cannot start perf trace"));
        // It attaches to every thread before it records: a second is plenty.
        spinFor(1500);
        if (perf_.state() != QProcess::Running)
            fail(QStringLiteral("perf trace ended at once; see %1.log").arg(file));
    }

    struct Longest {
        double mainMs = 0;  // the main thread's longest wait
        int mainOver50 = 0; // its waits over 50 ms
        double otherMs = 0; // the longest of any other thread's waits on a lock held (op WAIT with val 2)
    };

    Longest stop() {
        ::kill(pid_t(perf_.processId()), SIGINT);
        if (!perf_.waitForFinished(20000)) {
            perf_.kill();
            perf_.waitForFinished();
        }
        QFile file(file_);
        if (!file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("perf trace wrote nothing to %1").arg(file_));
        static const QRegularExpression line(QStringLiteral(R"(\(\s*([0-9.]+) ms\): .*/(\d+) futex\((.*)\))"));
        Longest longest;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QRegularExpressionMatch match = line.match(QString::fromLocal8Bit(raw));
            if (!match.hasMatch())
                continue;
            const double ms = match.captured(1).toDouble();
            const bool main = match.captured(2).toInt() == pid_;
            const QString call = match.captured(3);
            if (main) {
                longest.mainMs = std::max(longest.mainMs, ms);
                longest.mainOver50 += ms > 50 ? 1 : 0;
            } else if (call.contains(QLatin1String("op: WAIT")) && call.contains(QLatin1String("val: 2"))) {
                // A mutex's slow path waits with the value 2 (locked, with
                // waiters); a condition's or a thread pool's idle wait does not.
                longest.otherMs = std::max(longest.otherMs, ms);
            }
        }
        return longest;
    }

private:
    pid_t pid_;
    QString file_;
    QProcess perf_;
};

// ---- one launch -----------------------------------------------------------------------

struct Settings {
    int sentences = 100000;
    int opens = 10;
    int quietMs = 20000;
    int idleMs = 60000;
    int restMs = 10500;
    int spinMs = 25000;
    QString otherWindow; // a program whose window takes the focus from the app's
    QStringList roads;   // of start, selector, idle, wheel: those measured (the start always is)
};

struct Launch {
    QString app;
    double toWindowMs = 0, cpuMs = 0, treeCpuMs = 0; // when the window is viewable
    double toHomeMs = 0, homeCpuMs = 0;             // when the home page's menu is laid out in it
    double settledCpuMs = 0;                        // 10 s after the window
    long long homeFaults = 0;                       // the app's page faults (minor) when its home is laid out
    std::vector<double> opensMs;
    Idle focused, unfocused;
    LockWaits::Longest spin;
};

using bench::median;

// A new viewable window of `pid` that `before` did not list, or none.
QString newWindow(pid_t pid, const QStringList& before) {
    for (const QString& window : visibleWindowsOf(pid))
        if (!before.contains(window))
            return window;
    return {};
}

void measureSelector(bench::AppDriver& driver, pid_t pid, const QString& mainWindow, const Settings& settings,
                     Launch& launch) {
    driver.openScreenPage();
    const QList<int> button = driver.whereIs(QStringLiteral("设置选区"));
    for (int open = 0; open < settings.opens; ++open) {
        const QStringList before = visibleWindowsOf(pid);
        driver.moveTo(button);
        spinFor(500);
        QElapsedTimer clock;
        clock.start();
        driver.send(QStringLiteral("click 1"));
        QString selector;
        if (!spinUntil([&] { return !(selector = newWindow(pid, before)).isEmpty() || !driver.running(); }, 30000) ||
            selector.isEmpty())
            fail(QStringLiteral("the region selector did not show"));
        launch.opensMs.push_back(clock.nsecsElapsed() / 1e6);
        spinUntil([&] { return driver.pointerDone(); }, 5000);
        spinFor(700);
        driver.key(QStringLiteral("Escape"));
        if (!spinUntil([&] { return !visibleWindowsOf(pid).contains(selector) || !driver.running(); }, 10000))
            fail(QStringLiteral("the region selector did not close on Escape"));
        spinFor(800);
    }
    driver.closeOtherWindows(mainWindow);
}

// The home window focused and left alone, then another window focused.
void measureIdle(bench::AppDriver& driver, pid_t pid, const QString& mainWindow, const Settings& settings,
                 Launch& launch) {
    driver.run(QStringLiteral("windowactivate --sync %1").arg(mainWindow));
    spinFor(settings.quietMs);
    launch.focused = idleSpell(pid, settings.idleMs);
    QProcess other;
    other.start(settings.otherWindow, {});
    if (!other.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(settings.otherWindow));
    QStringList otherWindows;
    if (!spinUntil([&] { return !(otherWindows = visibleWindowsOf(other.processId())).isEmpty(); }, 30000))
        fail(QStringLiteral("%1 showed no window").arg(settings.otherWindow));
    driver.run(QStringLiteral("windowactivate --sync %1").arg(otherWindows.first()));
    spinFor(2000);
    launch.unfocused = idleSpell(pid, settings.idleMs);
    other.kill();
    other.waitForFinished();
    driver.run(QStringLiteral("windowactivate --sync %1").arg(mainWindow));
}

// A round of work (the screen recognised on the device: what frees the
// most), the user's rest, then the wheel over the history popup's rows.
void measureWheel(bench::AppDriver& driver, pid_t pid, const QString& mainWindow, const Settings& settings,
                  Launch& launch, const QString& traceFile) {
    const QRect modes = driver.openScreenPage();
    driver.clickAt({modes.x() + modes.width() / 4, modes.y() + modes.height() / 2}); // 标准模式: on the device
    spinFor(500);
    driver.key(QStringLiteral("super+t"));
    spinUntil([&] { return driver.ask(QStringLiteral("find 翻译中。。。")).size() == 2 || !driver.running(); }, 20000);
    if (!spinUntil([&] { return driver.ask(QStringLiteral("find 翻译中。。。")).size() != 2 || !driver.running(); },
                   120000))
        fail(QStringLiteral("the screen's translation did not end"));
    spinFor(1000);
    driver.key(QStringLiteral("Escape"));
    driver.closeOtherWindows(mainWindow);
    // Where the history's tile is, asked before anything is timed.
    driver.moveTo(driver.historyTile());
    LockWaits waits(pid, traceFile);
    // Left alone from the last input (the pointer's move) until the rest's
    // give-back has begun.
    spinFor(std::max(0, settings.restMs - 1500));
    driver.send(QStringLiteral("click 1"));
    QList<int> list;
    spinUntil(
        [&] {
            return (list = driver.ask(QStringLiteral("rect SubtitleExportView in HistoryView"))).size() == 4 ||
                   !driver.running();
        },
        20000);
    if (list.size() != 4)
        fail(QStringLiteral("the history popup did not open"));
    driver.moveTo({list[0] + list[2] / 2, list[1] + list[3] / 2});
    QElapsedTimer spin;
    spin.start();
    for (bool down = true; spin.elapsed() < settings.spinMs && driver.running(); down = !down) {
        driver.send(QStringLiteral("click --repeat 20 --delay 40 %1").arg(down ? 5 : 4));
        if (!spinUntil([&] { return driver.pointerDone() || !driver.running(); }, 30000))
            fail(QStringLiteral("xdotool did not send the notches"));
    }
    launch.spin = waits.stop();
    driver.escapeUntilGone(QStringLiteral("rect HistoryView"));
}

Launch measureOnce(const Settings& settings, const QString& program, const QString& endpoints) {
    bench::AppHome home;
    if (const QString failed = bench::makeAppHome(home, endpoints); !failed.isEmpty())
        fail(failed);
    if (const QString failed = bench::storeSignedInHistory(home.preferences(), settings.sentences); !failed.isEmpty())
        fail(failed);
    bench::storeWholeScreenRegion(QGuiApplication::primaryScreen()->geometry());
    const QString probePath = home.runtime() + QStringLiteral("/ui-probe");
    QProcessEnvironment env = home.env;
    env.insert(QStringLiteral("TOLKARO_UI_PROBE"), probePath);

    Launch launch;
    launch.app = program;
    QProcess app;
    gApp = &app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(home.dir.filePath(QStringLiteral("app.log")));
    QElapsedTimer exec;
    exec.start();
    app.start(program, {});
    if (!app.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(program));
    const pid_t pid = pid_t(app.processId());
    bench::TreeCpuMeter tree(pid, bench::TreeCpuMeter::From::launch);
    QStringList windows;
    if (!spinUntil([&] { return !(windows = visibleWindowsOf(pid)).isEmpty() || app.state() != QProcess::Running; },
                   120000) ||
        windows.isEmpty())
        fail(QStringLiteral("the app showed no window; its log is %1").arg(home.dir.filePath("app.log")));
    launch.toWindowMs = exec.nsecsElapsed() / 1e6;
    launch.cpuMs = 1000 * bench::processCpuSeconds(pid).value_or(0);
    launch.treeCpuMs = 1000 * tree.seconds();
    const QString mainWindow = windows.first();
    bench::AppDriver driver(app, probePath, [](const QString& line) { fail(line); });
    driver.whereIs(QStringLiteral("我的中心"));
    launch.toHomeMs = exec.nsecsElapsed() / 1e6;
    launch.homeCpuMs = 1000 * bench::processCpuSeconds(pid).value_or(0);
    launch.homeFaults = minorFaults(pid);
    spinFor(std::max(0, int(launch.toWindowMs + 10000 - exec.nsecsElapsed() / 1e6)));
    launch.settledCpuMs = 1000 * bench::processCpuSeconds(pid).value_or(0);
    spinFor(settings.quietMs);
    if (settings.roads.contains(QStringLiteral("selector")))
        measureSelector(driver, pid, mainWindow, settings, launch);
    if (settings.roads.contains(QStringLiteral("idle")))
        measureIdle(driver, pid, mainWindow, settings, launch);
    if (settings.roads.contains(QStringLiteral("wheel")))
        measureWheel(driver, pid, mainWindow, settings, launch, home.dir.filePath(QStringLiteral("futex.trace")));
    if (!driver.running())
        fail(QStringLiteral("the app ended during the road; its log is %1").arg(home.dir.filePath("app.log")));
    bench::endProgram(app);
    gApp = nullptr;
    return launch;
}

QString ms(double value) { return QString::number(value, 'f', 0); }

} // namespace

int main(int argc, char* argv[]) {
    // On the X display: it drives the pointer there.
    QGuiApplication qtApp(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The start, the region selector, an idle minute and the wheel after a round of work, from outside, builds in turns."));
    parser.addHelpOption();
    const QCommandLineOption appOption = bench::appOption();
    const QCommandLineOption serverOption = bench::devServerOption();
    const QCommandLineOption launchesOption(QStringLiteral("launches"), QStringLiteral("Launches of each app."),
                                            QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption historyOption(
        QStringLiteral("history-sentences"),
        QStringLiteral("Saved sentences of the signed-in user (sessions of 100) stored before each launch."),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption opensOption(QStringLiteral("opens"), QStringLiteral("Opens of the region selector."),
                                         QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"),
                                        QStringLiteral("Each idle spell, focused and unfocused."), QStringLiteral("s"),
                                        QStringLiteral("60"));
    const QCommandLineOption quietOption(QStringLiteral("quiet-seconds"),
                                         QStringLiteral("Left alone after the window, and before the idle spells."),
                                         QStringLiteral("s"), QStringLiteral("20"));
    const QCommandLineOption spinOption(QStringLiteral("spin-seconds"),
                                        QStringLiteral("The wheel over the history after the round."),
                                        QStringLiteral("s"), QStringLiteral("25"));
    const QCommandLineOption roadsOption(QStringLiteral("roads"),
                                         QStringLiteral("Measured after the start, in this order: selector, idle, "
                                                        "wheel (some of them)."),
                                         QStringLiteral("list"), QStringLiteral("selector,idle,wheel"));
    parser.addOptions({appOption, serverOption, launchesOption, historyOption, opensOption, idleOption, quietOption,
                       spinOption, roadsOption});
    parser.process(qtApp);
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("needs an X server with a window manager ($DISPLAY)"));
    for (const char* tool : {"xdotool", "xwininfo", "perf"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            fail(QStringLiteral("needs %1 on PATH").arg(QString::fromLatin1(tool)));
    const QStringList apps = parser.values(appOption);
    Settings settings;
    settings.sentences = std::max(0, parser.value(historyOption).toInt());
    settings.opens = std::max(1, parser.value(opensOption).toInt());
    settings.idleMs = std::max(1, parser.value(idleOption).toInt()) * 1000;
    settings.quietMs = std::max(0, parser.value(quietOption).toInt()) * 1000;
    settings.spinMs = std::max(1, parser.value(spinOption).toInt()) * 1000;
    settings.otherWindow = QCoreApplication::applicationDirPath() + QStringLiteral("/bare_window");
    settings.roads = parser.value(roadsOption).split(QLatin1Char(','));
    const int launches = std::max(1, parser.value(launchesOption).toInt());

    bench::AppHome serverHome;
    const QString endpoints = serverHome.dir.filePath(QStringLiteral("endpoints.json"));
    if (const QString failed = bench::makeAppHome(serverHome, endpoints); !failed.isEmpty())
        fail(failed);
    QProcess server;
    gServer = &server;
    if (const QString failed = bench::startDevServer(server, parser.value(serverOption), serverHome.env, endpoints);
        !failed.isEmpty())
        fail(failed);
    say(QStringLiteral("%1 launch(es) of each app in turns, %2 saved sentences in sessions of 100; %3 opens of the "
                       "selector, idle spells of %4 s, the wheel for %5 s after a round")
            .arg(launches)
            .arg(settings.sentences)
            .arg(settings.opens)
            .arg(settings.idleMs / 1000)
            .arg(settings.spinMs / 1000));

    std::vector<Launch> results;
    for (int i = 1; i <= launches; ++i)
        for (const QString& program : apps) {
            const QString loadBefore = bench::loadAverage();
            results.push_back(measureOnce(settings, program, endpoints));
            const Launch& l = results.back();
            QStringList opens;
            for (double open : l.opensMs)
                opens << ms(open);
            say(QStringLiteral("%1 (launch %2, load %3 → %4): window %5 ms, CPU %6 ms (tree %7); home laid out %19 ms, "
                               "CPU %20 ms, %22 page faults; CPU 10 s after the window %21 ms; selector %8 "
                               "(median %9); idle focused %10 ms CPU %11 wake-ups (%12 %), unfocused %13 ms %14 "
                               "wake-ups (%15 %); the wheel after a round: main thread's longest lock wait %16 ms "
                               "(%17 over 50 ms), other threads' %18 ms")
                        .arg(program)
                        .arg(i)
                        .arg(loadBefore, bench::loadAverage(), ms(l.toWindowMs), ms(l.cpuMs), ms(l.treeCpuMs),
                             opens.join(QLatin1Char(' ')), ms(median(l.opensMs)))
                        .arg(l.focused.cpuMs, 0, 'f', 1)
                        .arg(l.focused.wakeUps)
                        .arg(l.focused.percent, 0, 'f', 3)
                        .arg(l.unfocused.cpuMs, 0, 'f', 1)
                        .arg(l.unfocused.wakeUps)
                        .arg(l.unfocused.percent, 0, 'f', 3)
                        .arg(l.spin.mainMs, 0, 'f', 1)
                        .arg(l.spin.mainOver50)
                        .arg(l.spin.otherMs, 0, 'f', 1)
                        .arg(ms(l.toHomeMs), ms(l.homeCpuMs), ms(l.settledCpuMs))
                        .arg(l.homeFaults));
        }
    server.terminate();
    server.waitForFinished();
    gServer = nullptr;

    say({});
    say(QStringLiteral("| app | launch | to window ms | CPU ms (tree) | home laid out ms, CPU ms | CPU 10 s after "
                       "| selector median (max) ms | idle focused: CPU ms, wake-ups | unfocused | wheel: main "
                       "thread's longest lock wait ms |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|---|---|---|"));
    std::map<QString, int> launchOf;
    for (const Launch& l : results)
        say(QStringLiteral("| %1 | %2 | %3 | %4 (%5) | %13, %14 | %15 | %6 (%7) | %8, %9 | %10, %11 | %12 |")
                .arg(QFileInfo(l.app).absoluteFilePath())
                .arg(++launchOf[l.app])
                .arg(ms(l.toWindowMs), ms(l.cpuMs), ms(l.treeCpuMs), ms(median(l.opensMs)),
                     ms(l.opensMs.empty() ? 0 : *std::max_element(l.opensMs.begin(), l.opensMs.end())))
                .arg(l.focused.cpuMs, 0, 'f', 1)
                .arg(l.focused.wakeUps)
                .arg(l.unfocused.cpuMs, 0, 'f', 1)
                .arg(l.unfocused.wakeUps)
                .arg(l.spin.mainMs, 0, 'f', 1)
                .arg(ms(l.toHomeMs), ms(l.homeCpuMs), ms(l.settledCpuMs)));
    return 0;
}
