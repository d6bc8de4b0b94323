// The roads every user takes, measured from outside the real app, two (or
// more) builds in turns, launch by launch, so that the machine's load falls on
// each alike. What a change made for one figure (memory, the allocator, a
// cache) costs everybody shows here.
//
// Each launch: a fresh home with the demo account's sign-in and a saved
// history (1,000 sessions of 100 sentences by default); the app started with
// its window map (TOLKARO_UI_PROBE), then
//   - start: exec to the home window mapped (viewable) on the X server, and
//     the CPU the app's process (and its whole tree) used until then; to its
//     first drawn picture on the X server (read from the server, asking the
//     app nothing); to the home page's menu laid out (asked through the
//     window map every 10 ms: the app's CPU then is given less what its
//     answers cost, measured once it has settled);
//   - the region selector: on the tools page, 屏幕实时翻译, 标准模式 (the
//     recognition set loaded as the selector opens), then 设置选区 clicked
//     --opens times, each timed from the click written to the selector's
//     window viewable and to its darkened picture on the screen (a pixel of
//     the home window below the page, read from the X server every 2 ms),
//     and closed with Escape;
//   - idle: --idle-seconds with the home window focused, then as long with
//     another window focused: the CPU of the app's tree and the times the
//     app's threads were woken (voluntary switches: what a timer, a thread
//     of the allocator or anything else that sleeps and wakes costs), from
//     the scheduler's switch events (`perf record -e sched:sched_switch`), so
//     that a thread that ends within the spell counts too;
//   - a round of work, then the wheel: the screen translated on the device
//     (its hot key over the saved whole-screen region), the app left alone
//     until its rest has begun (--rest-seconds: memory is given back at the
//     user's rest), then the history popup opened and its rows wheeled for
//     --spin-seconds, while `perf record` takes every futex wait of the app's
//     threads with its stack: a wait for a lock (a mutex, an allocator's
//     arena) and a wait for a condition (a worker's answer, work to come) are
//     told apart by the functions that called it, and a wait no known
//     function called is given apart again. The main thread's longest lock
//     wait is how long an allocation of the window's waited while memory
//     went back on another thread. A record that cannot be read fails the
//     run: it is not a spell with no wait.
// Memory over several rounds of work is bench/memory_after_work's (--rounds).
//
// Needs an X server of 1920x1080 with a window manager ($DISPLAY), xdotool,
// perf (allowed to record the app's threads and their system calls with
// their stacks, root here), and a session bus with an unlocked
// Secret Service for the stored sign-in's token: bench/common_roads.sh sets
// all of that up.

#include "support/screen_pixel.h"
#include "support/visible_windows.h"

#include "app_driver.h"
#include "awake_spells.h"
#include "futex_waits.h"
#include "process_tree_cpu.h"
#include "real_app.h"

#include "store/defaults.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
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

// ---- perf's records of the app's threads -------------------------------------------

// `perf record -p PID` of some events over a spell (new threads of the app
// and its children followed as they start), read back through `perf script`.
// A record that cannot be made, lost events or cannot be read fails the run:
// an empty record would read as a spell in which nothing happened.
class PerfRecord {
public:
    PerfRecord(pid_t pid, const QString& file, const QStringList& events, QStringList scriptFields)
        : file_(file), fields_(std::move(scriptFields)) {
        // A thread of the app that ends while perf attaches to it fails the
        // record ("failed to set filter ... (No such process)": a pool's
        // worker let go, as happens on a busy machine at the wheel's start);
        // the record is made again then, a few times at most.
        constexpr int kAttempts = 5;
        for (int attempt = 1;; ++attempt) {
            perf_.setProcessChannelMode(QProcess::MergedChannels);
            perf_.setStandardOutputFile(file + QStringLiteral(".log"));
            // Not quiet: a record that ends at once says why in its log.
            perf_.start(QStringLiteral("perf"), QStringList{QStringLiteral("record"), QStringLiteral("-m"),
                                                            QStringLiteral("1024"), QStringLiteral("-p"),
                                                            QString::number(pid), QStringLiteral("-o"), file} +
                                                    events);
            if (!perf_.waitForStarted())
                fail(QStringLiteral("cannot start perf record"));
            // It attaches to every thread before it records: a second and a
            // half is plenty.
            spinFor(1500);
            if (perf_.state() == QProcess::Running)
                break;
            perf_.waitForFinished();
            QFile log(file + QStringLiteral(".log"));
            const bool threadEnded = log.open(QIODevice::ReadOnly) && log.readAll().contains("No such process");
            if (!threadEnded || attempt == kAttempts)
                fail(QStringLiteral("perf record ended at once; see %1.log").arg(file));
            say(QStringLiteral("perf record: a thread ended while it attached; again (%1 of %2)")
                    .arg(attempt + 1)
                    .arg(kAttempts));
        }
    }

    // Ends the record and gives `perf script`'s text of it.
    std::string stop() {
        ::kill(pid_t(perf_.processId()), SIGINT);
        if (!perf_.waitForFinished(60000)) {
            perf_.kill();
            perf_.waitForFinished();
            fail(QStringLiteral("perf record did not end on SIGINT; see %1.log").arg(file_));
        }
        QProcess script;
        script.setStandardOutputFile(file_ + QStringLiteral(".txt"));
        script.start(QStringLiteral("perf"), {QStringLiteral("script"), QStringLiteral("-i"), file_,
                                              QStringLiteral("-F"), fields_.join(QLatin1Char(','))});
        if (!script.waitForFinished(600000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
            fail(QStringLiteral("perf script could not read %1: %2")
                     .arg(file_, QString::fromLocal8Bit(script.readAllStandardError()).trimmed()));
        const QString warnings = QString::fromLocal8Bit(script.readAllStandardError());
        if (warnings.contains(QLatin1String("lost"), Qt::CaseInsensitive))
            fail(QStringLiteral("the record %1 lost events: %2").arg(file_, warnings.trimmed()));
        QFile text(file_ + QStringLiteral(".txt"));
        if (!text.open(QIODevice::ReadOnly))
            fail(QStringLiteral("perf script wrote nothing to %1.txt").arg(file_));
        return text.readAll().toStdString();
    }

private:
    QString file_;
    QStringList fields_;
    QProcess perf_;
};

// The times the app process's threads slept and were woken over a spell
// (each a voluntary context switch: what a timer, a thread of the allocator
// or anything else that sleeps and wakes costs), from the scheduler's switch
// events: a thread that ends within the spell counts what it slept.
class WakeUps {
public:
    WakeUps(pid_t pid, const QString& file)
        : pid_(pid), file_(file),
          record_(pid, file, {QStringLiteral("-e"), QStringLiteral("sched:sched_switch")},
                  {QStringLiteral("pid"), QStringLiteral("tid"), QStringLiteral("time"), QStringLiteral("event"),
                   QStringLiteral("trace")}) {}

    long long stop() {
        const bench::Sleeps sleeps = bench::sleepsIn(record_.stop(), pid_);
        if (!sleeps.error.empty())
            fail(QStringLiteral("cannot read the switches in %1.txt: %2")
                     .arg(file_, QString::fromStdString(sleeps.error)));
        return sleeps.total;
    }

private:
    pid_t pid_;
    QString file_;
    PerfRecord record_;
};

// The page faults a process has taken that read nothing from disk
// (/proc/<pid>/stat, field 10): each a page of memory the kernel gave it
// anew, zeroed, or mapped again.
long long minorFaults(pid_t pid) { return bench::processStatField(pid, 10); }

struct Idle {
    bool measured = false;
    double cpuMs = 0;   // the tree's
    long long wakeUps = 0; // the app process's threads', those that ended within the spell included
    double percent = 0; // of one core
};

Idle idleSpell(pid_t pid, int ms, const QString& recordFile) {
    WakeUps wakeUps(pid, recordFile);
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
    idle.measured = true;
    idle.cpuMs = 1000 * meter.seconds();
    idle.percent = 100 * idle.cpuMs / 1000 / (clock.nsecsElapsed() / 1e9);
    idle.wakeUps = wakeUps.stop();
    return idle;
}

// ---- waits on locks and on conditions --------------------------------------------------

// Every futex wait of the app's threads over a spell, with the stack that
// called it (from the unwound user stack: the C library's and Qt's functions
// are named), told apart into waits for a lock another thread held and waits
// for a condition (work to come, a worker's answer, a thread's end). The
// waits' entries are filtered in the kernel (the waiting ops, whatever their
// flags); every exit is recorded, as an exit does not say its op, but
// without its stack.
class FutexWaits {
public:
    FutexWaits(pid_t pid, const QString& file)
        : pid_(pid), file_(file),
          record_(pid, file,
                  {QStringLiteral("--call-graph"), QStringLiteral("dwarf,8192"), QStringLiteral("-e"),
                   QStringLiteral("syscalls:sys_enter_futex"), QStringLiteral("--filter"), waitingOps(),
                   QStringLiteral("-e"), QStringLiteral("syscalls:sys_exit_futex/call-graph=no/")},
                  {QStringLiteral("comm"), QStringLiteral("tid"), QStringLiteral("time"), QStringLiteral("event"),
                   QStringLiteral("trace"), QStringLiteral("ip"), QStringLiteral("sym"), QStringLiteral("dso")}) {}

    struct Figures {
        bench::Longest mainLock, mainCondition, mainOther; // the main thread's: longest, and over 50 ms
        bench::Longest otherLock, otherCondition;          // the other threads'
        long long waits = 0;
    };

    Figures stop() {
        const bench::FutexTrace trace = bench::readFutexTrace(record_.stop());
        if (!trace.error.empty())
            fail(QStringLiteral("cannot read the futex waits in %1.txt: %2")
                     .arg(file_, QString::fromStdString(trace.error)));
        using bench::WaitKind;
        Figures figures;
        figures.mainLock = bench::longestWait(trace, pid_, true, WaitKind::lock, 50);
        figures.mainCondition = bench::longestWait(trace, pid_, true, WaitKind::condition, 50);
        figures.mainOther = bench::longestWait(trace, pid_, true, WaitKind::other, 50);
        figures.otherLock = bench::longestWait(trace, pid_, false, WaitKind::lock, 50);
        figures.otherCondition = bench::longestWait(trace, pid_, false, WaitKind::condition, 50);
        figures.waits = qsizetype(trace.waits.size());
        return figures;
    }

private:
    // WAIT, WAIT_BITSET, LOCK_PI, WAIT_REQUEUE_PI and LOCK_PI2, with and
    // without the private and realtime-clock flags (bench::futexOpWaits).
    static QString waitingOps() {
        QStringList ops;
        for (int op : {0, 6, 9, 11, 13})
            for (int flags : {0, 0x80, 0x100, 0x180})
                ops << QStringLiteral("op == %1").arg(op | flags);
        return ops.join(QStringLiteral(" || "));
    }

    pid_t pid_;
    QString file_;
    PerfRecord record_;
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
    double toMappedMs = 0, cpuMs = 0, treeCpuMs = 0; // when the window is mapped (viewable; nothing drawn yet)
    double toPaintedMs = 0;                          // when the window shows a drawn picture on the X server
    double toHomeMs = 0, homeCpuMs = 0;              // when the home page's menu is laid out in it
    int homeQuestions = 0;                           // the window map's questions the app answered until then
    double questionCpuMs = 0;                        // the app's CPU for one such answer, measured once settled
    double settledCpuMs = 0;                         // 10 s after the window
    long long homeFaults = 0;                        // the app's page faults (minor) when its home is laid out
    std::vector<double> opensMs;      // from the click to the selector's window viewable (mapped)
    std::vector<double> opensDrawnMs; // to its darkened picture on the screen
    Idle focused, unfocused;
    FutexWaits::Figures spin;
};

// The app's CPU its home page's layout took, less what answering the
// benchmark's questions (asked until the home was laid out) took by their
// cost measured after.
double homeCpuLessQuestions(const Launch& l) { return l.homeCpuMs - l.homeQuestions * l.questionCpuMs; }

// Whether a window's picture on the X server has been drawn by its program:
// a window mapped before its first paint shows what is under it, here the
// bare root's black-and-white weave (Xvfb without -br) and no other colour;
// a drawn window has grey, coloured or antialiased pixels.
bool drawn(const QString& window) {
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    if (image.isNull())
        return false;
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    qint64 other = 0;
    for (int y = 0; y < pixels.height(); y += 2) {
        const QRgb* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); x += 2) {
            const QRgb pixel = line[x] & 0xffffff;
            other += pixel != 0 && pixel != 0xffffff ? 1 : 0;
        }
    }
    return other * 4 * 100 > qint64(pixels.width()) * pixels.height(); // over 1 % of the window
}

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
    const QRect page = driver.openScreenPage();
    // 标准模式: recognised on the device, the recognition set loaded as the
    // selector opens (the page opens in the service's mode, which loads none).
    driver.clickAt({page.x() + page.width() / 4, page.y() + page.height() / 2});
    spinFor(1000);
    const QList<int> button = driver.whereIs(QStringLiteral("设置选区"));
    // A light pixel of the home window below the page: the selector shows it
    // darkened once its picture is on the screen (a pixel of the page would
    // not do: the window under the pointer is shown undarkened).
    const QPoint watched = lightPixelBelow(page);
    if (watched.isNull())
        fail(QStringLiteral("no light pixel on the home window below the screen page"));
    const int light = screenLightness(watched);
    ScreenPixelWatch dark(watched, [light](QColor c) { return c.lightness() < light * 3 / 4; }, 2);
    for (int open = 0; open < settings.opens; ++open) {
        const QStringList before = visibleWindowsOf(pid);
        driver.moveTo(button);
        spinFor(500);
        if (screenLightness(watched) < light * 9 / 10)
            fail(QStringLiteral("the home window below the page is not light before the click"));
        QElapsedTimer clock;
        clock.start();
        dark.start();
        driver.send(QStringLiteral("click 1"));
        QString selector;
        if (!spinUntil([&] { return !(selector = newWindow(pid, before)).isEmpty() || !driver.running(); }, 30000) ||
            selector.isEmpty())
            fail(QStringLiteral("the region selector did not show"));
        launch.opensMs.push_back(clock.nsecsElapsed() / 1e6);
        if (!spinUntil([&] { return dark.seenAfterMs() >= 0 || !driver.running(); }, 30000) || dark.seenAfterMs() < 0)
            fail(QStringLiteral("the region selector's picture did not reach the screen"));
        launch.opensDrawnMs.push_back(double(dark.seenAfterMs()));
        dark.stop();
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
                 Launch& launch, const QString& recordFolder) {
    driver.run(QStringLiteral("windowactivate --sync %1").arg(mainWindow));
    spinFor(settings.quietMs);
    launch.focused = idleSpell(pid, settings.idleMs, recordFolder + QStringLiteral("/focused.perf"));
    QProcess other;
    other.start(settings.otherWindow, {});
    if (!other.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(settings.otherWindow));
    QStringList otherWindows;
    if (!spinUntil([&] { return !(otherWindows = visibleWindowsOf(other.processId())).isEmpty(); }, 30000))
        fail(QStringLiteral("%1 showed no window").arg(settings.otherWindow));
    driver.run(QStringLiteral("windowactivate --sync %1").arg(otherWindows.first()));
    spinFor(2000);
    launch.unfocused = idleSpell(pid, settings.idleMs, recordFolder + QStringLiteral("/unfocused.perf"));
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
    FutexWaits waits(pid, traceFile);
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
    launch.toMappedMs = exec.nsecsElapsed() / 1e6;
    launch.cpuMs = 1000 * bench::processCpuSeconds(pid).value_or(0);
    launch.treeCpuMs = 1000 * tree.seconds();
    const QString mainWindow = windows.first();
    // Its first paint, seen on the X server: reading the picture asks the
    // app nothing.
    if (!spinUntil([&] { return drawn(mainWindow) || app.state() != QProcess::Running; }, 60000) ||
        app.state() != QProcess::Running)
        fail(QStringLiteral("the app's window showed no drawn picture within 60 s of its map"));
    launch.toPaintedMs = exec.nsecsElapsed() / 1e6;
    bench::AppDriver driver(app, probePath, [](const QString& line) { fail(line); });
    // Where the home's menu is, asked every 10 ms: each answer is the app's
    // main thread's work, counted to take it out of the home's CPU below.
    const QString homeQuestion = QStringLiteral("find 我的中心");
    if (!spinUntil(
            [&] {
                ++launch.homeQuestions;
                if (driver.ask(homeQuestion).size() == 2)
                    return true;
                spinFor(10);
                return !driver.running();
            },
            60000) ||
        !driver.running())
        fail(QStringLiteral("the home page's 我的中心 was not laid out within 60 s"));
    launch.toHomeMs = exec.nsecsElapsed() / 1e6;
    launch.homeCpuMs = 1000 * bench::processCpuSeconds(pid).value_or(0);
    launch.homeFaults = minorFaults(pid);
    spinFor(std::max(0, int(launch.toMappedMs + 10000 - exec.nsecsElapsed() / 1e6)));
    launch.settledCpuMs = 1000 * bench::processCpuSeconds(pid).value_or(0);
    // What one answer costs the app, the same question asked 50 times over.
    constexpr int kAsked = 50;
    const double beforeQuestions = 1000 * bench::processCpuSeconds(pid).value_or(0);
    for (int i = 0; i < kAsked; ++i)
        driver.ask(homeQuestion);
    launch.questionCpuMs = (1000 * bench::processCpuSeconds(pid).value_or(0) - beforeQuestions) / kAsked;
    spinFor(settings.quietMs);
    if (settings.roads.contains(QStringLiteral("selector")))
        measureSelector(driver, pid, mainWindow, settings, launch);
    if (settings.roads.contains(QStringLiteral("idle")))
        measureIdle(driver, pid, mainWindow, settings, launch, home.dir.path());
    if (settings.roads.contains(QStringLiteral("wheel")))
        measureWheel(driver, pid, mainWindow, settings, launch, home.dir.filePath(QStringLiteral("futex.perf")));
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

    // Each road's figures, as a launch's line and the table's cells say them.
    const auto waitSaid = [](const bench::Longest& wait) {
        return QStringLiteral("%1 ms (%2 over 50 ms)").arg(wait.ms, 0, 'f', 1).arg(wait.over);
    };
    const auto roadsSaid = [&](const Launch& l) {
        QStringList opens;
        for (double open : l.opensMs)
            opens << ms(open);
        QStringList said;
        said << QStringLiteral("window mapped %1 ms, CPU %2 ms (tree %3); first drawn %4 ms")
                    .arg(ms(l.toMappedMs), ms(l.cpuMs), ms(l.treeCpuMs), ms(l.toPaintedMs));
        said << QStringLiteral("home laid out %1 ms, CPU %2 ms, of which about %3 ms answering %4 questions of the "
                               "benchmark's window map (%5 ms each, measured settled): %6 ms without them; %7 page "
                               "faults")
                    .arg(ms(l.toHomeMs), ms(l.homeCpuMs), ms(l.homeQuestions * l.questionCpuMs))
                    .arg(l.homeQuestions)
                    .arg(l.questionCpuMs, 0, 'f', 2)
                    .arg(ms(homeCpuLessQuestions(l)))
                    .arg(l.homeFaults);
        said << QStringLiteral("CPU 10 s after the map %1 ms").arg(ms(l.settledCpuMs));
        if (!l.opensMs.empty())
            said << QStringLiteral("selector %1 (median %2)").arg(opens.join(QLatin1Char(' ')), ms(median(l.opensMs)));
        QStringList drawn;
        for (double open : l.opensDrawnMs)
            drawn << ms(open);
        if (!l.opensDrawnMs.empty())
            said << QStringLiteral("selector drawn %1 (median %2)")
                        .arg(drawn.join(QLatin1Char(' ')), ms(median(l.opensDrawnMs)));
        if (l.focused.measured)
            said << QStringLiteral("idle focused %1 ms CPU, %2 wake-ups (%3 %), unfocused %4 ms, %5 wake-ups (%6 %)")
                        .arg(l.focused.cpuMs, 0, 'f', 1)
                        .arg(l.focused.wakeUps)
                        .arg(l.focused.percent, 0, 'f', 3)
                        .arg(l.unfocused.cpuMs, 0, 'f', 1)
                        .arg(l.unfocused.wakeUps)
                        .arg(l.unfocused.percent, 0, 'f', 3);
        if (l.spin.waits > 0)
            said << QStringLiteral("the wheel after a round (%1 futex waits): the main thread's longest wait on a "
                                   "lock %2, on a condition %3, on what its stack did not name %4; other threads' "
                                   "longest on a lock %5, on a condition %6")
                        .arg(l.spin.waits)
                        .arg(waitSaid(l.spin.mainLock), waitSaid(l.spin.mainCondition), waitSaid(l.spin.mainOther),
                             waitSaid(l.spin.otherLock), waitSaid(l.spin.otherCondition));
        // What the main thread's longest wait on a lock waited in, when it
        // was one a user could feel.
        if (l.spin.mainLock.ms > 50)
            said << QStringLiteral("its longest lock wait in %1").arg(QString::fromStdString(l.spin.mainLock.stack));
        return said.join(QStringLiteral("; "));
    };

    std::vector<Launch> results;
    for (int i = 1; i <= launches; ++i)
        for (const QString& program : apps) {
            const QString loadBefore = bench::loadAverage();
            results.push_back(measureOnce(settings, program, endpoints));
            say(QStringLiteral("%1 (launch %2, load %3 → %4): %5")
                    .arg(program)
                    .arg(i)
                    .arg(loadBefore, bench::loadAverage(), roadsSaid(results.back())));
        }
    server.terminate();
    server.waitForFinished();
    gServer = nullptr;

    say({});
    say(QStringLiteral("| app | launch | window mapped ms, CPU ms (tree) | first drawn ms | home laid out ms, CPU "
                       "ms without the benchmark's questions | CPU 10 s after | selector median (max) ms | idle "
                       "focused: CPU ms, wake-ups | unfocused | wheel: main thread's longest wait on a lock, on a "
                       "condition ms |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|---|---|---|"));
    std::map<QString, int> launchOf;
    for (const Launch& l : results)
        say(QStringLiteral("| %1 | %2 | %3, %4 (%5) | %6 | %7, %8 | %9 | %10 | %11 | %12 | %13 |")
                .arg(QFileInfo(l.app).absoluteFilePath())
                .arg(++launchOf[l.app])
                .arg(ms(l.toMappedMs), ms(l.cpuMs), ms(l.treeCpuMs), ms(l.toPaintedMs), ms(l.toHomeMs),
                     ms(homeCpuLessQuestions(l)), ms(l.settledCpuMs))
                .arg(l.opensMs.empty() ? QStringLiteral("-")
                                       : QStringLiteral("%1 (%2)").arg(ms(median(l.opensMs)),
                                                                        ms(*std::max_element(l.opensMs.begin(),
                                                                                             l.opensMs.end()))))
                .arg(l.focused.measured
                         ? QStringLiteral("%1, %2").arg(l.focused.cpuMs, 0, 'f', 1).arg(l.focused.wakeUps)
                         : QStringLiteral("-"))
                .arg(l.unfocused.measured
                         ? QStringLiteral("%1, %2").arg(l.unfocused.cpuMs, 0, 'f', 1).arg(l.unfocused.wakeUps)
                         : QStringLiteral("-"))
                .arg(l.spin.waits > 0 ? QStringLiteral("%1, %2")
                                            .arg(l.spin.mainLock.ms, 0, 'f', 1)
                                            .arg(l.spin.mainCondition.ms, 0, 'f', 1)
                                      : QStringLiteral("-")));
    // Each app's opens of all its launches: the first of a launch apart from
    // the later ones, the load falling on the apps alike.
    if (settings.roads.contains(QStringLiteral("selector"))) {
        say({});
        say(QStringLiteral("| app | selector drawn: first opens, median (each) ms | later opens, median (count) ms |"));
        say(QStringLiteral("|---|---|---|"));
        for (const QString& app : apps) {
            std::vector<double> first, later;
            QStringList firstSaid;
            for (const Launch& l : results)
                if (l.app == app && !l.opensDrawnMs.empty()) {
                    first.push_back(l.opensDrawnMs.front());
                    firstSaid << ms(l.opensDrawnMs.front());
                    later.insert(later.end(), l.opensDrawnMs.begin() + 1, l.opensDrawnMs.end());
                }
            if (first.empty())
                continue;
            say(QStringLiteral("| %1 | %2 (%3) | %4 (%5) |")
                    .arg(QFileInfo(app).absoluteFilePath(), ms(median(first)), firstSaid.join(QLatin1Char(' ')),
                         later.empty() ? QStringLiteral("-") : ms(median(later)))
                    .arg(later.size()));
        }
    }
    return 0;
}
