// Start-up, memory and idle CPU of the app, against two yardsticks in the same
// run: a bare Qt window and a bare Qt web view window showing a small page.
//
// For each program: the time from launch until its first top-level window is
// viewable on the X server (the same test for all three; the app's first
// window is the home window, as the run holds a stored sign-in), the peak and
// the settled PSS of its whole process tree (web helpers included) and its
// footprint (each physical page counted once: PSS moves with the other web
// engines running on the machine, see process_tree_memory.h), what each
// process of the tree holds, and the CPU its tree uses over an idle spell
// with the window focused and then with another window focused.
//
// Needs an X server with a window manager ($DISPLAY), xdotool, and a session
// bus with an unlocked Secret Service ($DBUS_SESSION_BUS_ADDRESS) for the
// stored sign-in's token: bench/startup_memory_idle.sh sets all of that up.
// The app runs against tolkaro-devserver, signed in as its demo account.

#include "support/visible_windows.h"

#include "process_tree_cpu.h"
#include "process_tree_memory.h"
#include "real_app.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <signal.h>
#include <time.h>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QProcess* gServer = nullptr;

[[noreturn]] void fail(const QString& line) {
    std::fprintf(stderr, "startup_memory_idle: %s\n", line.toUtf8().constData());
    if (gServer)
        gServer->kill();
    std::exit(1);
}

using bench::spinFor;
using bench::spinUntil;

// ---- the process tree -------------------------------------------------------

using bench::processTree;
using bench::treeFootprintMiB;
using bench::treePssMiB;

using bench::TreeCpuMeter;

// The run time of each thread of the tree, by process and thread id, to say
// which threads ran over a spell. A thread that ended within it is not
// among them: the tree's total (TreeCpuMeter) holds its time.
struct ThreadTime {
    QString name; // the process's role and the thread's name
    double seconds = 0;
    long long slices = 0; // times it was put on a core: its wake-ups, near enough
};

std::map<std::pair<pid_t, pid_t>, ThreadTime> threadTimes(pid_t root) {
    std::map<std::pair<pid_t, pid_t>, ThreadTime> times;
    for (pid_t pid : processTree(root)) {
        const QString role = bench::processRole(pid);
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
            QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
            if (!schedstat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
                continue;
            // "run time (ns) wait time (ns) timeslices"
            const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
            times[{pid, tid.toInt()}] = {role + QStringLiteral(" / ") + QString::fromLocal8Bit(comm.readAll().trimmed()),
                                         fields.value(0).toDouble() / 1e9, fields.value(2).toLongLong()};
        }
    }
    return times;
}

// The threads that ran most over a spell, from readings at its two ends, and
// the CPU seconds of all those alive at its end (`aliveSeconds`).
QStringList busiestThreads(const std::map<std::pair<pid_t, pid_t>, ThreadTime>& before,
                           const std::map<std::pair<pid_t, pid_t>, ThreadTime>& after, double& aliveSeconds) {
    std::vector<std::pair<double, QString>> ran;
    aliveSeconds = 0;
    for (const auto& [id, now] : after) {
        const auto then = before.find(id);
        const double seconds = now.seconds - (then == before.end() ? 0 : then->second.seconds);
        const long long slices = now.slices - (then == before.end() ? 0 : then->second.slices);
        aliveSeconds += seconds;
        if (seconds > 0)
            ran.push_back({seconds, QStringLiteral("%1 (%2) %3 %4 ms in %5 run(s)%6")
                                        .arg(id.second)
                                        .arg(id.first)
                                        .arg(now.name)
                                        .arg(1000 * seconds, 0, 'f', 1)
                                        .arg(slices)
                                        .arg(then == before.end() ? QStringLiteral(" (started within)") : QString())});
    }
    std::sort(ran.begin(), ran.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList lines;
    for (std::size_t i = 0; i < ran.size() && i < 6; ++i)
        lines << ran[i].second;
    return lines;
}

// What the tree ran over `ms` of leaving it alone, in percent of one core,
// and the line that says it.
double idleSpell(pid_t pid, int ms, const QString& name, const QString& spell) {
    const auto threadsBefore = threadTimes(pid);
    TreeCpuMeter meter(pid, TreeCpuMeter::From::now);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        spinFor(std::min<qint64>(100, ms - clock.elapsed()));
        meter.sample();
    }
    const double seconds = meter.seconds();
    const double spellSeconds = clock.nsecsElapsed() / 1e9;
    const auto threadsAfter = threadTimes(pid);
    const double percent = 100 * seconds / spellSeconds;
    say(QStringLiteral("  %1 idle, %2: %3 ms of CPU in %4 s = %5 % of a core%6")
            .arg(name, spell)
            .arg(1000 * seconds, 0, 'f', 1)
            .arg(spellSeconds, 0, 'f', 1)
            .arg(percent, 0, 'f', 3)
            .arg(meter.ended() ? QStringLiteral(" (%1 process(es) of the tree ended within the spell: what each ran "
                                                "after its last reading, up to 0.1 s before, is not counted)")
                                     .arg(meter.ended())
                               : QString()));
    double aliveSeconds = 0;
    for (const QString& line : busiestThreads(threadsBefore, threadsAfter, aliveSeconds))
        say(QStringLiteral("    ") + line);
    // Chromium's thread pools let idle workers end: what such threads ran is
    // in the total, not among the threads named.
    if (seconds - aliveSeconds >= 0.00005)
        say(QStringLiteral("    threads that ended within the spell: %1 ms").arg(1000 * (seconds - aliveSeconds), 0, 'f', 1));
    return percent;
}

// ---- the meter checked ---------------------------------------------------------

// The child of the meter's check: threads whose CPU it knows, one that ends
// within the spell after running before it, one that starts and ends within
// it, one that starts within it and lives on. It says when it is ready, takes
// "go", runs them and says how much CPU the process used from "go" on by its
// own clock; it ends at the end of its input.
double ownThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double ownProcessSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void burn(double seconds) {
    const double from = ownThreadSeconds();
    volatile unsigned sink = 0;
    while (ownThreadSeconds() - from < seconds)
        for (unsigned i = 0; i < 10000; ++i)
            sink = sink + i;
}

int meterCheckChild() {
    std::mutex mutex;
    std::condition_variable changed;
    bool burnt = false, go = false, end = false;
    std::thread before([&] {
        burn(0.2);
        std::unique_lock lock(mutex);
        burnt = true;
        changed.notify_all();
        changed.wait(lock, [&] { return go; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return burnt; });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    const double from = ownProcessSeconds();
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    changed.notify_all();
    before.join();
    std::thread within([] { burn(0.15); });
    within.join();
    bool afterBurnt = false;
    std::thread after([&] {
        burn(0.1);
        std::unique_lock lock(mutex);
        afterBurnt = true;
        changed.notify_all();
        changed.wait(lock, [&] { return end; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return afterBurnt; });
    }
    std::printf("%.9f\n", ownProcessSeconds() - from);
    std::fflush(stdout);
    while (std::fgets(line, sizeof line, stdin)) {
    }
    {
        std::lock_guard lock(mutex);
        end = true;
    }
    changed.notify_all();
    after.join();
    return 0;
}

// The meter against a child whose CPU over a spell is known: it says that
// amount, or the benchmark stops.
void checkMeter() {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--meter-check-child")});
    if (!child.waitForStarted() || !spinUntil([&] { return child.canReadLine(); }, 60000) ||
        child.readLine().trimmed() != "ready")
        fail(QStringLiteral("the meter's check child did not start"));
    TreeCpuMeter meter(pid_t(child.processId()), TreeCpuMeter::From::now);
    child.write("go\n");
    if (!spinUntil([&] { return child.canReadLine(); }, 60000))
        fail(QStringLiteral("the meter's check child did not answer"));
    const double own = child.readLine().trimmed().toDouble();
    const double measured = meter.seconds();
    child.closeWriteChannel();
    child.waitForFinished();
    // 0.25 s burnt from "go" on by the two threads that start then, and a
    // little more of its own; what the meter reads besides is the wake-up
    // that answered "go" and the last lines (0.4-2.6 ms on a loaded machine).
    // The thread that burnt 0.2 s before "go" and ended after it counts
    // nothing: summing the living threads would read some 0.1 s.
    const bool right = own >= 0.25 && measured >= own && measured - own < 0.01;
    say(QStringLiteral("CPU meter checked: a child burnt %1 ms by its own clock over a spell, the meter read %2 ms%3")
            .arg(1000 * own, 0, 'f', 2)
            .arg(1000 * measured, 0, 'f', 2)
            .arg(right ? QString() : QStringLiteral(": wrong")));
    if (!right)
        fail(QStringLiteral("the CPU meter does not read what a process used"));
}

// ---- windows ----------------------------------------------------------------

// The first viewable top-level window of a process, by its _NET_WM_PID.
QString visibleWindowOf(pid_t pid) {
    const QStringList windows = visibleWindowsOf(pid);
    return windows.isEmpty() ? QString() : windows.first();
}

void activate(const QString& window) {
    runTool(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
}

// ---- one program --------------------------------------------------------------

struct Launched {
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock; // from the launch
    QString window;
    double windowMs = 0;
    double windowCpuMs = 0; // the tree's user + system CPU from the launch to the window
    int endedBeforeWindow = 0; // processes of the tree that ended meanwhile (TreeCpuMeter::ended)
    std::shared_ptr<std::optional<double>> loadedMs = std::make_shared<std::optional<double>>(); // the bare web view's page
    double peakMiB = 0;
    std::optional<double> peakFootprintMiB;

    QElapsedTimer footprintSampled;

    // One sample of the tree's memory for the peaks. The footprint reads
    // every page's frame number (some 50 ms of a core for a web engine's
    // tree): at most every half second, so that it takes little from the
    // start it measures.
    void sampleMemory(pid_t pid) {
        peakMiB = std::max(peakMiB, treePssMiB(pid));
        if (footprintSampled.isValid() && footprintSampled.elapsed() < 500)
            return;
        footprintSampled.start();
        if (const std::optional<double> footprint = treeFootprintMiB(pid))
            peakFootprintMiB = std::max(peakFootprintMiB.value_or(0), *footprint);
    }
};

Launched launch(const QString& program, const QProcessEnvironment& env) {
    Launched launched;
    launched.process = std::make_unique<QProcess>();
    QProcess& process = *launched.process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer& clock = launched.clock;
    clock.start();
    // The stdout reader outlives this frame: it keeps copies, not references.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&process, start = clock, loaded = launched.loadedMs] {
                         while (process.canReadLine()) {
                             if (process.readLine().trimmed() == "loaded" && !*loaded)
                                 *loaded = start.nsecsElapsed() / 1e6;
                         }
                     });
    process.start(program, {});
    if (!process.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(program));
    const pid_t pid = pid_t(process.processId());
    TreeCpuMeter cpu(pid, TreeCpuMeter::From::launch);
    QElapsedTimer sample;
    sample.start();
    const bool shown = spinUntil(
        [&] {
            launched.window = visibleWindowOf(pid);
            if (sample.elapsed() >= 100) {
                cpu.sample();
                launched.sampleMemory(pid);
                sample.restart();
            }
            return !launched.window.isEmpty() || process.state() == QProcess::NotRunning;
        },
        120000);
    if (!shown || launched.window.isEmpty())
        fail(QStringLiteral("%1 showed no window").arg(program));
    launched.windowMs = clock.nsecsElapsed() / 1e6;
    launched.windowCpuMs = 1000 * cpu.seconds();
    launched.endedBeforeWindow = cpu.ended();
    return launched;
}

void quit(Launched& launched) { bench::endProgram(*launched.process); }

struct Figures {
    QString name;
    std::vector<double> windowMs;
    std::vector<double> windowCpuMs;
    std::vector<double> loadedMs;
    std::vector<double> peakMiB;
    std::vector<double> settledMiB;
    std::vector<double> peakFootprintMiB;    // none where frame numbers cannot be read
    std::vector<double> settledFootprintMiB;
    double focusedCpu = 0;   // percent of one core
    double unfocusedCpu = 0; // percent of one core
};

using bench::median;

struct Settings {
    int launches = 3;
    int settleMs = 10000;
    // Chromium goes on with start-up work of its own (caches, its first
    // collections) for most of a minute after the page is in: the idle
    // spells begin after it, for every program alike.
    int quietMs = 60000;
    int idleMs = 30000;
    QString stealer; // a program whose window takes the focus away
};

Figures measure(const QString& name, const QString& program, const QProcessEnvironment& env, const Settings& settings) {
    Figures figures;
    figures.name = name;
    for (int i = 0; i < settings.launches; ++i) {
        Launched launched = launch(program, env);
        const pid_t pid = pid_t(launched.process->processId());
        // Peak memory keeps being sampled while the window settles.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < settings.settleMs) {
            launched.sampleMemory(pid);
            spinFor(100);
        }
        figures.windowMs.push_back(launched.windowMs);
        figures.windowCpuMs.push_back(launched.windowCpuMs);
        if (*launched.loadedMs)
            figures.loadedMs.push_back(**launched.loadedMs);
        figures.settledMiB.push_back(treePssMiB(pid));
        launched.peakMiB = std::max(launched.peakMiB, figures.settledMiB.back());
        figures.peakMiB.push_back(launched.peakMiB);
        const std::optional<double> footprint = treeFootprintMiB(pid);
        if (footprint && launched.peakFootprintMiB) {
            launched.peakFootprintMiB = std::max(*launched.peakFootprintMiB, *footprint);
            figures.settledFootprintMiB.push_back(*footprint);
            figures.peakFootprintMiB.push_back(*launched.peakFootprintMiB);
        }
        say(QStringLiteral("  %1 launch %2: window %3 ms (CPU %9 ms%10)%4, PSS peak %5 / settled %6 MiB, footprint %7; "
                           "%8 other process(es) on the machine map the web engine")
                .arg(name)
                .arg(i + 1)
                .arg(launched.windowMs, 0, 'f', 0)
                .arg(*launched.loadedMs ? QStringLiteral(" (page in at %1 ms)").arg(**launched.loadedMs, 0, 'f', 0)
                                        : QString())
                .arg(launched.peakMiB, 0, 'f', 1)
                .arg(figures.settledMiB.back(), 0, 'f', 1)
                .arg(footprint && launched.peakFootprintMiB
                         ? QStringLiteral("peak %1 / settled %2 MiB")
                               .arg(*launched.peakFootprintMiB, 0, 'f', 1)
                               .arg(*footprint, 0, 'f', 1)
                         : QStringLiteral("not readable (needs CAP_SYS_ADMIN)"))
                .arg(bench::otherProcessesMapping(pid, QByteArrayLiteral("libQt6WebEngineCore")))
                .arg(launched.windowCpuMs, 0, 'f', 0)
                .arg(launched.endedBeforeWindow
                         ? QStringLiteral(", %1 process(es) ended before it").arg(launched.endedBeforeWindow)
                         : QString()));
        // What each process of the tree holds, settled (MiB).
        for (pid_t member : processTree(pid)) {
            std::map<QByteArray, long> fields = bench::rollup(member);
            if (fields.empty())
                continue;
            say(QStringLiteral("    %1 %2: RSS %3, PSS %4 (anonymous %5, file %6, shared memory %7)")
                    .arg(member)
                    .arg(bench::processRole(member))
                    .arg(fields["Rss"] / 1024.0, 0, 'f', 1)
                    .arg(fields["Pss"] / 1024.0, 0, 'f', 1)
                    .arg(fields["Pss_Anon"] / 1024.0, 0, 'f', 1)
                    .arg(fields["Pss_File"] / 1024.0, 0, 'f', 1)
                    .arg(fields["Pss_Shmem"] / 1024.0, 0, 'f', 1));
        }
        if (i + 1 < settings.launches) {
            quit(launched);
            continue;
        }
        // The window may have been made anew while it settled (a style change).
        if (const QString now = visibleWindowOf(pid); !now.isEmpty())
            launched.window = now;
        // A picture of each settled window, to see what was measured.
        if (const QString shots = qEnvironmentVariable("TOLKARO_BENCH_SHOTS"); !shots.isEmpty())
            QGuiApplication::primaryScreen()
                ->grabWindow(launched.window.toULongLong())
                .save(QStringLiteral("%1/%2.png").arg(shots, QString(name).replace(QLatin1Char(' '), QLatin1Char('-'))));

        spinFor(settings.quietMs);
        activate(launched.window);
        spinFor(2000);
        figures.focusedCpu = idleSpell(pid, settings.idleMs, name, QStringLiteral("focused"));

        Launched stealer = launch(settings.stealer, env);
        activate(stealer.window);
        spinFor(2000);
        figures.unfocusedCpu = idleSpell(pid, settings.idleMs, name, QStringLiteral("another window focused"));
        quit(stealer);
        quit(launched);
    }
    return figures;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--meter-check-child") == 0)
        return meterCheckChild();
    // On the X display: it looks for windows there and takes their pictures.
    QGuiApplication app(argc, argv);
    const QString here = QCoreApplication::applicationDirPath();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Start-up, memory and idle CPU of the app against a bare Qt "
                                                    "window and a bare Qt web view window."));
    parser.addHelpOption();
    const QCommandLineOption appOption = bench::appOption();
    const QCommandLineOption serverOption = bench::devServerOption();
    const QCommandLineOption launchesOption(QStringLiteral("launches"), QStringLiteral("Launches per program."),
                                            QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"), QStringLiteral("Each idle spell."),
                                        QStringLiteral("s"), QStringLiteral("30"));
    const QCommandLineOption quietOption(QStringLiteral("quiet-seconds"),
                                         QStringLiteral("Time a settled window is left alone before its idle spells."),
                                         QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption historyOption(
        QStringLiteral("history-sentences"),
        QStringLiteral("Saved sentences of the signed-in user (sessions of 100) stored before the launches."),
        QStringLiteral("n"), QStringLiteral("0"));
    parser.addOptions({appOption, serverOption, launchesOption, idleOption, quietOption, historyOption});
    parser.process(app);
    checkMeter();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("needs an X server with a window manager ($DISPLAY)"));
    Settings settings;
    settings.launches = std::max(1, parser.value(launchesOption).toInt());
    settings.idleMs = std::max(1, parser.value(idleOption).toInt()) * 1000;
    settings.quietMs = std::max(0, parser.value(quietOption).toInt()) * 1000;
    settings.stealer = here + QStringLiteral("/bare_window");
    const QString bareWebView = here + QStringLiteral("/bare_webview");

    bench::AppHome home;
    const QString endpoints = home.dir.filePath(QStringLiteral("endpoints.json"));
    if (const QString failed = bench::makeAppHome(home, endpoints); !failed.isEmpty())
        fail(failed);
    const QProcessEnvironment& env = home.env;

    QProcess server;
    gServer = &server;
    if (const QString failed = bench::startDevServer(server, parser.value(serverOption), env, endpoints);
        !failed.isEmpty())
        fail(failed);
    // A long history the home window does not show: a start should not pay for it.
    const int sentences = std::max(0, parser.value(historyOption).toInt());
    if (const QString failed = bench::storeSignedInHistory(home.preferences(), sentences); !failed.isEmpty())
        fail(failed);
    if (sentences > 0)
        say(QStringLiteral("the demo account has %1 saved sentences").arg(sentences));
    say(QStringLiteral("signed in as demo against the dev server; %1 launch(es) per program, idle spells of %2 s")
            .arg(settings.launches)
            .arg(settings.idleMs / 1000));

    std::vector<Figures> all;
    all.push_back(measure(QStringLiteral("bare Qt window"), settings.stealer, env, settings));
    all.push_back(measure(QStringLiteral("bare Qt web view"), bareWebView, env, settings));
    all.push_back(measure(QStringLiteral("Tolkaro home window"), parser.value(appOption), env, settings));
    server.terminate();
    server.waitForFinished();
    gServer = nullptr;

    const auto mib = [](const std::vector<double>& values) {
        return values.empty() ? QStringLiteral("–") : QString::number(median(values), 'f', 1);
    };
    say({});
    say(QStringLiteral("| program | to window (ms) | CPU to window (ms) | peak PSS (MiB) | settled PSS (MiB) | "
                       "peak footprint (MiB) | settled footprint (MiB) | idle CPU focused | idle CPU unfocused |"));
    say(QStringLiteral("|---|---|---|---|---|---|---|---|---|"));
    for (const Figures& f : all) {
        QString window = QString::number(median(f.windowMs), 'f', 0);
        if (!f.loadedMs.empty())
            window += QStringLiteral(" (page in: %1)").arg(median(f.loadedMs), 0, 'f', 0);
        say(QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 % | %9 % |")
                .arg(f.name, window, QString::number(median(f.windowCpuMs), 'f', 0), mib(f.peakMiB),
                     mib(f.settledMiB), mib(f.peakFootprintMiB), mib(f.settledFootprintMiB))
                .arg(f.focusedCpu, 0, 'f', 3)
                .arg(f.unfocusedCpu, 0, 'f', 3));
    }
    const Figures& web = all[1];
    const Figures& ours = all[2];
    say(QStringLiteral("home ÷ bare web view (medians): time %1×, PSS peak %2×, settled %3×")
            .arg(median(ours.windowMs) / median(web.windowMs), 0, 'f', 2)
            .arg(median(ours.peakMiB) / median(web.peakMiB), 0, 'f', 2)
            .arg(median(ours.settledMiB) / median(web.settledMiB), 0, 'f', 2));
    // The footprint does not move with the machine's other web engines, so
    // each launch is held against the yardstick.
    if (!ours.settledFootprintMiB.empty() && !web.settledFootprintMiB.empty()) {
        const auto each = [](const std::vector<double>& values, double against) {
            QStringList ratios;
            for (double value : values)
                ratios << QString::number(value / against, 'f', 2);
            return ratios.join(QStringLiteral(" / "));
        };
        say(QStringLiteral("home ÷ bare web view, footprint: peak %1×, settled %2× (each launch against the "
                           "web view's median)")
                .arg(each(ours.peakFootprintMiB, median(web.peakFootprintMiB)),
                     each(ours.settledFootprintMiB, median(web.settledFootprintMiB))));
    }
    return 0;
}
