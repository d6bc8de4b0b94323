// The history popup's first open, measured from outside the real app: the
// app started on the home window with a long saved history, the account page
// opened and its 历史记录 tile clicked with the X server's pointer, and the
// app's main thread's scheduling over the click recorded by perf from the
// kernel's switch events (awake_spells.h). Nothing in the app is timed by the
// app itself.
//
// Each launch: a fresh home with the demo account's sign-in and its saved
// sessions; the app started with its window map (TOLKARO_UI_PROBE) and every
// question to it asked before the measured click, as the map answers on the
// main thread. The pointer is put on the tile first; then perf records, the
// click goes, and for a fixed spell after it (5 s) the benchmark grabs the
// app's window area from the screen every 10 ms or so. The popup's list area
// (asked of the app once the spell is over) tells when the popup first shows
// (it differs from before the click) and when the rows show (it first looks
// as it does after the spell, once the app says it no longer waits for its
// rows). Every spell of the main thread within the 5 s is counted, whether
// the rows came early or late.
//
// With --wheel-notches N, the open is followed by a spin: the pointer rests
// over the rows, xdotool wheels N notches down at the --wheel-every-ms pace,
// and meanwhile a thread of the benchmark asks the app's window map a
// question every --ask-every-ms through a socket of its own. The map answers
// on the main thread, so each answer's wait is how long the main thread kept
// the question waiting (a paint, a flush to the screen); the spin reports
// their median and longest, the main thread's CPU over it, and whether the
// rows on the screen moved. With --drag-scroll-bar the spin is a drag
// instead: the pointer rests on the list's scroll bar near its top (on the
// handle, the list being at its start), presses, moves down to past the
// bar's end and back up --drag-pixels at a time, one move every
// --wheel-every-ms, and lets go; the same questions are asked meanwhile.
//
// Needs an X server with a window manager ($DISPLAY), xdotool, xwininfo, perf
// allowed to record sched:sched_switch on every processor, and a session bus
// with an unlocked Secret Service for the stored sign-in's token:
// bench/history_open_outside.sh sets all of that up.

#include "support/ui_probe.h"
#include "support/visible_windows.h"

#include "awake_spells.h"
#include "process_tree_cpu.h"
#include "real_app.h"
#include "x_pointer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

using bench::AwakeSpell;
using bench::spinFor;
using bench::spinUntil;

using bench::say;

QProcess* gServer = nullptr;
QProcess* gApp = nullptr;

[[noreturn]] void fail(const QString& line) {
    bench::failRun("history_open_outside", line, gApp, gServer);
}

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// ---- the spells' reading checked ----------------------------------------------

// perf's lines for thread 100 (with a name that holds spaces and the field
// names) and another thread, and the spells they make.
void checkSpellReading() {
    const char* const script =
        // before the first sleep: not a spell
        "   app 100 [001]   10.000000: sched:sched_switch: prev_comm=a prev_pid=100 prev_prio=120 prev_state=R ==> next_comm=b next_pid=7 next_prio=120\n"
        "   b 7 [001]   10.001000: sched:sched_switch: prev_comm=b prev_pid=7 prev_prio=120 prev_state=S ==> next_comm=my prev_pid=3 app next_pid=100 next_prio=120\n"
        "   app 100 [001]   10.002000: sched:sched_switch: prev_comm=my prev_pid=3 app prev_pid=100 prev_prio=120 prev_state=S ==> next_comm=swapper/1 next_pid=0 next_prio=120\n"
        // a spell preempted twice, moved between processors: 3 + 2 + 1 ms of CPU in 10 ms
        "   swapper/2 0 [002]   10.100000: sched:sched_switch: prev_comm=swapper/2 prev_pid=0 prev_prio=120 prev_state=R ==> next_comm=app next_pid=100 next_prio=120\n"
        "   app 100 [002]   10.103000: sched:sched_switch: prev_comm=app prev_pid=100 prev_prio=120 prev_state=R+ ==> next_comm=cc1plus next_pid=9 next_prio=120\n"
        "   x 5 [003]   10.105000: sched:sched_switch: prev_comm=x prev_pid=5 prev_prio=120 prev_state=S ==> next_comm=other next_pid=101 next_prio=120\n"
        "   cc1plus 9 [002]   10.106000: sched:sched_switch: prev_comm=cc1plus prev_pid=9 prev_prio=120 prev_state=R ==> next_comm=app next_pid=100 next_prio=120\n"
        "   app 100 [002]   10.108000: sched:sched_switch: prev_comm=app prev_pid=100 prev_prio=120 prev_state=R ==> next_comm=cc1plus next_pid=9 next_prio=120\n"
        "   swapper/4 0 [004]   10.109000: sched:sched_switch: prev_comm=swapper/4 prev_pid=0 prev_prio=120 prev_state=R ==> next_comm=app next_pid=100 next_prio=120\n"
        "   app 100 [004]   10.110000: sched:sched_switch: prev_comm=app prev_pid=100 prev_prio=120 prev_state=D ==> next_comm=swapper/4 next_pid=0 next_prio=120\n"
        "a line that is no switch\n"
        // a short spell that ends in an idle wait
        "   swapper/1 0 [001]   10.200000: sched:sched_switch: prev_comm=swapper/1 prev_pid=0 prev_prio=120 prev_state=R ==> next_comm=app next_pid=100 next_prio=120\n"
        "   app 100 [001]   10.200500: sched:sched_switch: prev_comm=app prev_pid=100 prev_prio=120 prev_state=I ==> next_comm=swapper/1 next_pid=0 next_prio=120\n"
        // the record ends while it is preempted
        "   swapper/1 0 [001]   10.300000: sched:sched_switch: prev_comm=swapper/1 prev_pid=0 prev_prio=120 prev_state=R ==> next_comm=app next_pid=100 next_prio=120\n"
        "   app 100 [001]   10.304000: sched:sched_switch: prev_comm=app prev_pid=100 prev_prio=120 prev_state=R+ ==> next_comm=x next_pid=5 next_prio=120\n";
    struct Expected {
        double start, end, cpu;
        int slices;
        bool finished;
    };
    const Expected expected[] = {
        {10.100, 10.110, 0.006, 3, true},
        {10.200, 10.2005, 0.0005, 1, true},
        {10.300, 10.304, 0.004, 1, false},
    };
    const std::vector<AwakeSpell> spells = bench::awakeSpellsIn(script, 100);
    const auto near = [](double a, double b) { return std::abs(a - b) < 1e-9; };
    bool right = spells.size() == std::size(expected);
    for (std::size_t i = 0; right && i < spells.size(); ++i)
        right = near(spells[i].start, expected[i].start) && near(spells[i].end, expected[i].end) &&
                near(spells[i].cpu, expected[i].cpu) && spells[i].slices == expected[i].slices &&
                spells[i].finished == expected[i].finished;
    if (!right) {
        for (const AwakeSpell& s : spells)
            std::fprintf(stderr, "  read: %.6f-%.6f cpu %.6f slices %d%s\n", s.start, s.end, s.cpu, s.slices,
                         s.finished ? "" : " unfinished");
        fail(QStringLiteral("the spells' reading of perf's switch events is wrong on its canned check"));
    }
}

// ---- perf ------------------------------------------------------------------------

// `perf record` of one thread's switch events on every processor, started
// disabled and enabled through its control pipe, so that the benchmark knows
// when it records.
class SwitchRecorder {
public:
    SwitchRecorder(const QString& folder, long tid) : folder_(folder), tid_(tid) {}
    ~SwitchRecorder() {
        if (control_ >= 0)
            ::close(control_);
        if (ack_ >= 0)
            ::close(ack_);
        if (perf_.state() != QProcess::NotRunning) {
            perf_.kill();
            perf_.waitForFinished();
        }
    }

    // Starts recording; an empty text, or what failed.
    QString start() {
        const QString control = folder_ + QStringLiteral("/perf-control");
        const QString ack = folder_ + QStringLiteral("/perf-ack");
        for (const QString& fifo : {control, ack})
            if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0)
                return QStringLiteral("cannot make %1").arg(fifo);
        perf_.setProcessChannelMode(QProcess::MergedChannels);
        perf_.start(QStringLiteral("perf"),
                    {QStringLiteral("record"), QStringLiteral("-k"), QStringLiteral("CLOCK_MONOTONIC"),
                     QStringLiteral("-D"), QStringLiteral("-1"), QStringLiteral("--control"),
                     QStringLiteral("fifo:%1,%2").arg(control, ack), QStringLiteral("-e"),
                     QStringLiteral("sched:sched_switch"), QStringLiteral("-a"), QStringLiteral("--filter"),
                     QStringLiteral("prev_pid == %1 || next_pid == %1").arg(tid_), QStringLiteral("-o"), data()});
        if (!perf_.waitForStarted())
            return QStringLiteral("cannot start perf");
        // Both ends block until perf has opened its own: a perf that ends
        // first (no permission, no such event) is told by its exit.
        control_ = openWhilePerfRuns(control, O_WRONLY | O_NONBLOCK);
        ack_ = control_ >= 0 ? openWhilePerfRuns(ack, O_RDONLY | O_NONBLOCK) : -1;
        if (control_ < 0 || ack_ < 0)
            return perfFailed();
        static const char enable[] = "enable\n";
        if (::write(control_, enable, sizeof enable - 1) != ssize_t(sizeof enable - 1))
            return perfFailed();
        QByteArray answer;
        const bool acked = spinUntil(
            [&] {
                char buffer[16];
                const ssize_t n = ::read(ack_, buffer, sizeof buffer);
                if (n > 0)
                    answer.append(buffer, n);
                return answer.contains("ack") || perf_.state() == QProcess::NotRunning;
            },
            10000);
        if (!acked || !answer.contains("ack"))
            return perfFailed();
        return {};
    }

    // Stops recording (SIGINT, as ^C) and returns `perf script`'s output, or
    // fails.
    QByteArray stop() {
        ::kill(pid_t(perf_.processId()), SIGINT);
        if (!perf_.waitForFinished(30000))
            fail(QStringLiteral("perf record did not stop"));
        const QByteArray said = perf_.readAll();
        if (said.contains("lost") || said.contains("LOST"))
            fail(QStringLiteral("perf lost switch events: %1").arg(QString::fromLocal8Bit(said)));
        QProcess script;
        script.start(QStringLiteral("perf"), {QStringLiteral("script"), QStringLiteral("-i"), data()});
        if (!script.waitForFinished(60000) || script.exitCode() != 0)
            fail(QStringLiteral("perf script failed: %1").arg(QString::fromLocal8Bit(script.readAllStandardError())));
        const QByteArray warnings = script.readAllStandardError();
        if (warnings.contains("lost") || warnings.contains("LOST"))
            fail(QStringLiteral("perf lost switch events: %1").arg(QString::fromLocal8Bit(warnings)));
        return script.readAllStandardOutput();
    }

private:
    QString data() const { return folder_ + QStringLiteral("/switches.data"); }

    int openWhilePerfRuns(const QString& path, int flags) {
        int fd = -1;
        spinUntil(
            [&] {
                // A writer's non-blocking open fails (ENXIO) until perf reads.
                fd = ::open(QFile::encodeName(path).constData(), flags);
                return fd >= 0 || perf_.state() == QProcess::NotRunning;
            },
            20000);
        return fd;
    }

    QString perfFailed() {
        if (perf_.state() != QProcess::NotRunning) {
            perf_.kill();
            perf_.waitForFinished();
        }
        return QStringLiteral("perf cannot record sched:sched_switch on every processor (needs root, or "
                              "kernel.perf_event_paranoid <= -1 and a readable tracefs): %1")
            .arg(QString::fromLocal8Bit(perf_.readAll()).trimmed());
    }

    QString folder_;
    long tid_;
    QProcess perf_;
    int control_ = -1;
    int ack_ = -1;
};

// ---- the screen ---------------------------------------------------------------

// What the screen shows in `area`, as the X server has it (the root window's
// pixels: the window manager's frames and every window over it included).
QImage grabArea(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage();
}

// ---- the main thread's answers --------------------------------------------------

// Asks the app's window map a question every `everyMs` on a thread of its
// own, through a socket of its own, and keeps how long each answer took. The
// map answers on the app's main thread, so an answer waits for whatever that
// thread is doing (a paint, a flush to the screen) when the question comes.
// A question whose turn comes while the last is unanswered goes as soon as
// that answer is in.
class Asker {
public:
    Asker(const QString& socketPath, int everyMs) : path_(QFile::encodeName(socketPath)), everyMs_(everyMs) {}
    ~Asker() { stop(); }

    // Connects; an empty text, or what failed.
    QString start() {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || std::size_t(path_.size()) >= sizeof address.sun_path)
            return QStringLiteral("cannot make a socket for the window map");
        std::memcpy(address.sun_path, path_.constData(), std::size_t(path_.size()));
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return QStringLiteral("cannot reach the window map at %1").arg(QString::fromLocal8Bit(path_));
        thread_ = std::thread([this] { run(); });
        return {};
    }

    // Stops asking (after the answer under way) and returns the waits, ms.
    std::vector<double> stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        return answersMs_;
    }

    // Whether the app stopped answering altogether (a question waited 10 s).
    bool lost() const { return lost_; }

private:
    void run() {
        double next = monotonicSeconds();
        static const char question[] = "ping\n";
        while (!stopping_) {
            const double now = monotonicSeconds();
            if (now < next) {
                ::usleep(useconds_t((next - now) * 1e6));
                continue;
            }
            const double asked = monotonicSeconds();
            if (::send(fd_, question, sizeof question - 1, MSG_NOSIGNAL) != ssize_t(sizeof question - 1)) {
                lost_ = true;
                return;
            }
            // One line back.
            for (;;) {
                pollfd readable{fd_, POLLIN, 0};
                if (::poll(&readable, 1, 10000) <= 0) {
                    lost_ = true;
                    return;
                }
                char buffer[256];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    lost_ = true;
                    return;
                }
                if (std::memchr(buffer, '\n', std::size_t(n)))
                    break;
            }
            const double answered = monotonicSeconds();
            answersMs_.push_back(1000 * (answered - asked));
            next = std::max(next + everyMs_ / 1000.0, answered);
        }
    }

    QByteArray path_;
    int everyMs_;
    int fd_ = -1;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    bool lost_ = false;
    std::vector<double> answersMs_;
};

// CPU seconds thread `tid` of process `pid` has run (its schedstat).
double threadCpuSeconds(pid_t pid, pid_t tid) {
    QFile stat(QStringLiteral("/proc/%1/task/%2/schedstat").arg(pid).arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(0).toDouble() / 1e9;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t at = std::min(values.size() - 1, std::size_t(share * double(values.size() - 1) + 0.5));
    return values[at];
}

// ---- the app --------------------------------------------------------------------

struct Settings {
    QString app;
    int sentences = 100000;
    int afterClickMs = 5000;
    int grabEveryMs = 10;
    QString shots; // a folder for a picture of each launch's open popup
    int wheelNotches = 0; // after the open: notches wheeled over the rows (none: no spin)
    int wheelEveryMs = 10;
    int askEveryMs = 20;
    bool drag = false;    // the spin drags the scroll bar's handle instead of wheeling
    int dragPixels = 3;   // the pointer's move between two motion events of the drag
};

struct Launch {
    std::vector<AwakeSpell> spells; // from the click on, their times against the click
    double popupShownMs = -1;       // the popup's list area first differs from before the click
    double rowsShownMs = -1;        // that area first shows what it shows once the popup has its rows
    bool rowsCame = false;          // the popup no longer said it was loading after the spell
    bool grabbed = true;            // the screen was grabbed over the spell
    int screenChanges = 0;          // pictures of the window that differ from the one before, after the click
    double grabMs = 0;              // one grab of the area, mean
    double clickToolMs = -1;        // until xdotool answered after the click (press, release and its pause)
    // The spin over the rows, when asked for.
    std::vector<double> answersMs;  // each question's wait for its answer, in the order asked
    double spinMs = 0;              // from the first notch written until xdotool had sent the last
    double mainCpuMs = 0;           // the app's main thread's CPU over the spin and its answers
    double appCpuMs = 0;            // the whole app's (every thread's) over the same
    bool listMoved = false;         // the rows on the screen differ after the spin
    std::vector<AwakeSpell> spinSpells; // the main thread's spells from the first notch on
};

QString ms(double seconds) { return QString::number(1000 * seconds, 'f', 1); }

Launch measureOnce(const Settings& settings, const QString& endpoints, int number) {
    bench::AppHome home;
    if (const QString failed = bench::makeAppHome(home, endpoints); !failed.isEmpty())
        fail(failed);
    QElapsedTimer storing;
    storing.start();
    if (const QString failed = bench::storeSignedInHistory(home.preferences(), settings.sentences); !failed.isEmpty())
        fail(failed);
    const double storedIn = storing.elapsed() / 1000.0;
    const QString probePath = home.runtime() + QStringLiteral("/ui-probe");
    QProcessEnvironment env = home.env;
    env.insert(QStringLiteral("TOLKARO_UI_PROBE"), probePath);

    QProcess app;
    gApp = &app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(home.dir.filePath(QStringLiteral("app.log")));
    app.start(settings.app, {});
    if (!app.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(settings.app));
    const pid_t pid = pid_t(app.processId());
    const auto running = [&] { return app.state() == QProcess::Running; };
    QString window;
    if (!spinUntil(
            [&] {
                const QStringList windows = visibleWindowsOf(pid);
                window = windows.value(0);
                return !window.isEmpty() || !running();
            },
            120000) ||
        window.isEmpty())
        fail(QStringLiteral("the app showed no window"));

    UiProbe probe(probePath, running, 20000);
    bench::Pointer pointer([](const QString& line) { fail(line); });
    const auto whereIs = [&](const QString& text) {
        QList<int> at;
        if (!spinUntil([&] { return (at = UiProbe::numbers(probe.ask(QStringLiteral("find ") + text))).size() == 2 ||
                                    !running(); },
                       60000) ||
            at.size() != 2)
            fail(QStringLiteral("the app did not show \"%1\"; pages: %2").arg(text, probe.ask(QStringLiteral("pages"))));
        return at;
    };
    // The account page, clicked again while it does not show (a click the
    // window takes before it is ready goes nowhere); its 历史记录 tile, not
    // another page's button of that name.
    const QString accountPage = QStringLiteral("rect MeMainView");
    QList<int> page;
    for (int attempt = 0; attempt < 5 && page.size() != 4; ++attempt) {
        pointer.moveTo(whereIs(QStringLiteral("我的中心")));
        pointer.run(QStringLiteral("click 1"));
        spinUntil([&] { return (page = UiProbe::numbers(probe.ask(accountPage))).size() == 4 || !running(); }, 5000);
    }
    if (page.size() != 4)
        fail(QStringLiteral("the account page did not show after five clicks on 我的中心"));
    const QRect pageRect(page[0], page[1], page[2], page[3]);
    QList<int> tile;
    if (!spinUntil(
            [&] {
                tile = UiProbe::numbers(probe.ask(QStringLiteral("find 历史记录")));
                return (tile.size() == 2 && pageRect.contains(tile[0], tile[1])) || !running();
            },
            30000) ||
        tile.size() != 2)
        fail(QStringLiteral("the account page showed no 历史记录 tile"));
    // The window may have been made anew; its area on the screen, where the
    // popup is laid over the page.
    window = visibleWindowsOf(pid).value(0, window);
    const QRect area = screenRectOf(window).intersected(QGuiApplication::primaryScreen()->geometry());
    if (area.isEmpty())
        fail(QStringLiteral("cannot tell where the app's window is"));
    // The pointer goes onto the tile first: the hover's turns are not the
    // click's. No question is asked of the app after this.
    pointer.moveTo(tile);
    spinFor(1000);
    const QImage before = grabArea(area);

    SwitchRecorder recorder(home.dir.path(), pid);
    if (const QString failed = recorder.start(); !failed.isEmpty())
        fail(failed);
    spinFor(500);

    Launch result;
    const double click = monotonicSeconds();
    pointer.send(QStringLiteral("click 1"));
    // Every picture that differs from the one before it, with when it was
    // grabbed (the caret of a text field elsewhere in the window blinks: the
    // pictures are judged afterwards in the popup's list only).
    std::vector<std::pair<double, QImage>> frames{{0.0, before}};
    int grabs = 0;
    double grabSeconds = 0;
    for (;;) {
        const double now = monotonicSeconds();
        if (now - click >= settings.afterClickMs / 1000.0)
            break;
        if (settings.grabEveryMs > 0) {
            QImage frame = grabArea(area);
            grabSeconds += monotonicSeconds() - now;
            ++grabs;
            if (frame != frames.back().second)
                frames.emplace_back(1000 * (now - click), std::move(frame));
        }
        if (result.clickToolMs < 0 && pointer.done())
            result.clickToolMs = 1000 * (monotonicSeconds() - click);
        QCoreApplication::processEvents();
        const double spent = monotonicSeconds() - now;
        const int every = settings.grabEveryMs > 0 ? settings.grabEveryMs : 10;
        if (spent * 1000 < every)
            ::usleep(useconds_t((every - spent * 1000) * 1000));
    }
    const QByteArray script = recorder.stop();
    result.grabMs = grabs ? 1000 * grabSeconds / grabs : 0;

    // Where the popup lists its rows, asked now that nothing is measured.
    const QList<int> list = UiProbe::numbers(probe.ask(QStringLiteral("rect SubtitleExportView in HistoryView")));
    if (list.size() != 4)
        fail(QStringLiteral("the history popup did not show within %1 ms of the click").arg(settings.afterClickMs));
    const QRect listRect = QRect(list[0], list[1], list[2], list[3]).translated(-area.topLeft()).intersected(
        QRect(QPoint(0, 0), area.size()));
    // The rows as they are shown once the popup has them: a picture taken
    // after the app said it no longer waits for them, and a moment to paint.
    result.rowsCame = UiProbe::numbers(probe.ask(QStringLiteral("find 正在加载…"))).size() != 2;
    spinFor(300);
    const QImage end = grabArea(area);
    const QImage beforeList = before.copy(listRect);
    const QImage finalList = end.copy(listRect);
    result.screenChanges = int(frames.size()) - 1;
    result.grabbed = settings.grabEveryMs > 0;
    for (const auto& [at, frame] : frames) {
        const QImage shown = frame.copy(listRect);
        if (result.popupShownMs < 0 && shown != beforeList) {
            result.popupShownMs = at;
            if (!settings.shots.isEmpty())
                frame.save(QStringLiteral("%1/history-open-%2-first.png").arg(settings.shots).arg(number));
        }
        if (result.rowsCame && shown != beforeList && shown == finalList) {
            result.rowsShownMs = at;
            break;
        }
    }
    if (!settings.shots.isEmpty())
        end.save(QStringLiteral("%1/history-open-%2.png").arg(settings.shots).arg(number));

    if (settings.wheelNotches > 0 || settings.drag) {
        // The pointer rests over the rows (on the scroll bar's handle, for a
        // drag); then the notches go down, one every wheelEveryMs, or the
        // drag moves, while the main thread is asked every askEveryMs.
        // Nothing else is asked of the app or the screen meanwhile.
        if (!result.rowsCame)
            fail(QStringLiteral("the popup still said it was loading; no rows to wheel over"));
        const QRect listOnScreen(list[0], list[1], list[2], list[3]);
        QString spinCommand;
        int spinSteps = settings.wheelNotches;
        if (settings.drag) {
            const QList<int> bar = UiProbe::numbers(probe.ask(QStringLiteral("rect QScrollBar in SubtitleExportView")));
            if (bar.size() != 4)
                fail(QStringLiteral("the history list shows no scroll bar"));
            // 16 pixels down the bar: on the handle whether the bar has end
            // buttons (as wide as the bar) or none, the list being at its start.
            const int x = bar[0] + bar[2] / 2, top = bar[1] + 16, past = bar[1] + bar[3] + 10;
            pointer.moveTo({x, top});
            QStringList moves{QStringLiteral("mousedown 1")};
            const QString wait = QStringLiteral("sleep %1 ").arg(settings.wheelEveryMs / 1000.0, 0, 'f', 3);
            for (int y = top + settings.dragPixels; y <= past; y += settings.dragPixels)
                moves << wait + QStringLiteral("mousemove %1 %2").arg(x).arg(y);
            for (int y = past - settings.dragPixels; y >= top; y -= settings.dragPixels)
                moves << wait + QStringLiteral("mousemove %1 %2").arg(x).arg(y);
            moves << wait + QStringLiteral("mouseup 1");
            spinSteps = int(moves.size());
            // A line each: xdotool cuts a long line of commands.
            spinCommand = moves.join(QLatin1Char('\n'));
        } else {
            pointer.moveTo({listOnScreen.center().x(), listOnScreen.center().y()});
            spinCommand = QStringLiteral("click --repeat %1 --delay %2 5").arg(settings.wheelNotches).arg(settings.wheelEveryMs);
        }
        spinFor(1000);
        const QImage beforeSpin = grabArea(area).copy(listRect);
        // The main thread's spells over the spin too (a recorder of its own:
        // the open's has ended), to tell a long answer's turn.
        const QString spinFolder = home.dir.filePath(QStringLiteral("spin"));
        QDir().mkpath(spinFolder);
        SwitchRecorder spinRecorder(spinFolder, pid);
        if (const QString failed = spinRecorder.start(); !failed.isEmpty())
            fail(failed);
        Asker asker(probePath, settings.askEveryMs);
        if (const QString failed = asker.start(); !failed.isEmpty())
            fail(failed);
        spinFor(200);
        const double mainCpu = threadCpuSeconds(pid, pid);
        const std::optional<double> appCpu = bench::processCpuSeconds(pid);
        const double spin = monotonicSeconds();
        pointer.send(spinCommand);
        if (!spinUntil([&] { return pointer.done() || !running(); }, 20000 + 10 * spinSteps * settings.wheelEveryMs))
            fail(QStringLiteral("xdotool did not send the notches or the drag"));
        result.spinMs = 1000 * (monotonicSeconds() - spin);
        // The last notches' paint and the answers behind them.
        spinFor(300);
        result.answersMs = asker.stop();
        if (asker.lost())
            fail(QStringLiteral("the app stopped answering during the spin"));
        const QByteArray spinScript = spinRecorder.stop();
        for (const AwakeSpell& s :
             bench::awakeSpellsIn(std::string_view(spinScript.constData(), std::size_t(spinScript.size())), pid))
            if (s.end >= spin)
                result.spinSpells.push_back(s);
        result.mainCpuMs = 1000 * (threadCpuSeconds(pid, pid) - mainCpu);
        if (const std::optional<double> cpuNow = bench::processCpuSeconds(pid); cpuNow && appCpu)
            result.appCpuMs = 1000 * (*cpuNow - *appCpu);
        spinFor(300);
        const QImage afterSpin = grabArea(area);
        result.listMoved = afterSpin.copy(listRect) != beforeSpin;
        if (!settings.shots.isEmpty())
            afterSpin.save(QStringLiteral("%1/history-wheel-%2.png").arg(settings.shots).arg(number));
    }

    for (AwakeSpell spell : bench::awakeSpellsIn(std::string_view(script.constData(), std::size_t(script.size())), pid)) {
        if (spell.end < click)
            continue;
        spell.start -= click;
        spell.end -= click;
        result.spells.push_back(spell);
    }
    if (app.state() != QProcess::Running)
        fail(QStringLiteral("the app ended during the measure; its log: %1").arg(home.dir.filePath(QStringLiteral("app.log"))));
    bench::endProgram(app);
    gApp = nullptr;

    say(QStringLiteral("  launch %1: %2 saved sentences stored in %3 s; the app's window at %4,%5 %6×%7")
            .arg(number)
            .arg(settings.sentences)
            .arg(storedIn, 0, 'f', 1)
            .arg(area.x())
            .arg(area.y())
            .arg(area.width())
            .arg(area.height()));
    return result;
}

void report(const Launch& launch, int number, bool drag) {
    std::vector<AwakeSpell> byCpu = launch.spells;
    std::sort(byCpu.begin(), byCpu.end(), [](const AwakeSpell& a, const AwakeSpell& b) { return a.cpu > b.cpu; });
    double total = 0;
    int over16 = 0;
    for (const AwakeSpell& s : launch.spells) {
        total += s.cpu;
        if (s.cpu > 0.016)
            ++over16;
    }
    const QString longest = byCpu.empty() ? QStringLiteral("none")
                                          : QStringLiteral("%1 ms CPU / %2 ms wall (at +%3 ms)")
                                                .arg(ms(byCpu[0].cpu), ms(byCpu[0].wall()), ms(byCpu[0].start));
    say(QStringLiteral("launch %1: longest spell %2; spells over 16 ms of CPU: %3; %4 spells, %5 ms of main-thread "
                       "CPU in %6 s; popup on screen at %7, rows at %8; %9")
            .arg(number)
            .arg(longest)
            .arg(over16)
            .arg(launch.spells.size())
            .arg(ms(total))
            .arg(QString::number(launch.spells.empty() ? 0 : launch.spells.back().end, 'f', 1))
            .arg(launch.popupShownMs < 0 ? QStringLiteral("–") : QStringLiteral("%1 ms").arg(launch.popupShownMs, 0, 'f', 0))
            .arg(launch.rowsShownMs >= 0 ? QStringLiteral("%1 ms").arg(launch.rowsShownMs, 0, 'f', 0)
                 : !launch.grabbed      ? QStringLiteral("– (not grabbed)")
                 : launch.rowsCame      ? QStringLiteral("– (after the recorded spell)")
                                        : QStringLiteral("– (still loading after the recorded spell)"))
            .arg(QStringLiteral("%1 picture(s) of the window, one grab %2 ms")
                     .arg(launch.screenChanges)
                     .arg(launch.grabMs, 0, 'f', 1)));
    if (!launch.answersMs.empty()) {
        const auto over = [&](double ms) {
            return std::count_if(launch.answersMs.begin(), launch.answersMs.end(), [ms](double a) { return a > ms; });
        };
        say(QStringLiteral("    %11: %1 answers over %2 ms of notches; answer median %3 ms, 90th %4 ms, longest %5 ms; "
                           "over 16 ms: %6, over 50 ms: %7; main thread's CPU %8 ms, the app's %9 ms; the rows %10")
                .arg(launch.answersMs.size())
                .arg(launch.spinMs, 0, 'f', 0)
                .arg(percentile(launch.answersMs, 0.5), 0, 'f', 1)
                .arg(percentile(launch.answersMs, 0.9), 0, 'f', 1)
                .arg(*std::max_element(launch.answersMs.begin(), launch.answersMs.end()), 0, 'f', 1)
                .arg(over(16))
                .arg(over(50))
                .arg(launch.mainCpuMs, 0, 'f', 0)
                .arg(launch.appCpuMs, 0, 'f', 0)
                .arg(launch.listMoved ? QStringLiteral("moved") : QStringLiteral("did NOT move"))
                .arg(drag ? QStringLiteral("scroll bar drag") : QStringLiteral("wheel spin")));
        std::vector<AwakeSpell> byWall = launch.spinSpells;
        std::sort(byWall.begin(), byWall.end(),
                  [](const AwakeSpell& a, const AwakeSpell& b) { return a.wall() > b.wall(); });
        QStringList longest;
        for (std::size_t i = 0; i < byWall.size() && i < 5; ++i)
            longest << QStringLiteral("%1/%2 (%3 slices)")
                           .arg(ms(byWall[i].cpu), ms(byWall[i].wall()))
                           .arg(byWall[i].slices);
        say(QStringLiteral("    the spin's longest spells of the main thread, CPU/wall ms: %1; spells over 16 ms of wall: %2")
                .arg(longest.join(QStringLiteral(", ")))
                .arg(std::count_if(byWall.begin(), byWall.end(), [](const AwakeSpell& s) { return s.wall() > 0.016; })));
    }
    // The spells up to the rows, in time order, where the click's work is.
    QStringList early;
    for (const AwakeSpell& s : launch.spells)
        if (s.start <= (launch.rowsShownMs < 0 ? 1000 : launch.rowsShownMs) / 1000.0 && s.cpu >= 0.0005)
            early << QStringLiteral("+%1: %2/%3").arg(ms(s.start), ms(s.cpu), ms(s.wall()));
    say(QStringLiteral("    xdotool answered after the click at %1 ms; spells of 0.5 ms of CPU or more up to the rows (start: CPU/wall "
                       "ms): %2")
            .arg(launch.clickToolMs, 0, 'f', 1)
            .arg(early.join(QStringLiteral(", "))));
    for (std::size_t i = 0; i < byCpu.size() && i < 5; ++i)
        say(QStringLiteral("    %1. %2 ms CPU, %3 ms wall, %4 slice(s), from +%5 ms%6")
                .arg(i + 1)
                .arg(ms(byCpu[i].cpu), ms(byCpu[i].wall()))
                .arg(byCpu[i].slices)
                .arg(ms(byCpu[i].start))
                .arg(byCpu[i].finished ? QString() : QStringLiteral(" (unfinished when perf stopped)")));
}

} // namespace

int main(int argc, char* argv[]) {
    // On the X display: it grabs the screen there.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The history popup's first open in the real app, clicked with the pointer, measured from outside."));
    parser.addHelpOption();
    const QCommandLineOption appOption = bench::appOption();
    const QCommandLineOption serverOption = bench::devServerOption();
    const QCommandLineOption launchesOption(QStringLiteral("launches"), QStringLiteral("Launches of the app."),
                                            QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption historyOption(
        QStringLiteral("history-sentences"),
        QStringLiteral("Saved sentences of the signed-in user (sessions of 100) stored before each launch."),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption afterOption(QStringLiteral("after-click-ms"),
                                         QStringLiteral("How long the click's aftermath is recorded."),
                                         QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption grabOption(QStringLiteral("grab-every-ms"),
                                        QStringLiteral("How often the window is grabbed after the click; 0: never "
                                                       "(the spells without the grabs' load on the X server)."),
                                        QStringLiteral("ms"), QStringLiteral("10"));
    const QCommandLineOption shotsOption(QStringLiteral("shots"),
                                         QStringLiteral("A folder for a picture of each launch's open popup."),
                                         QStringLiteral("folder"));
    const QCommandLineOption wheelOption(
        QStringLiteral("wheel-notches"),
        QStringLiteral("After the open, wheel this many notches down with the pointer over the rows, asking the "
                       "main thread meanwhile (0: no spin)."),
        QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption wheelEveryOption(QStringLiteral("wheel-every-ms"), QStringLiteral("The notches' pace."),
                                              QStringLiteral("ms"), QStringLiteral("10"));
    const QCommandLineOption askEveryOption(QStringLiteral("ask-every-ms"),
                                            QStringLiteral("How often the main thread is asked during the spin."),
                                            QStringLiteral("ms"), QStringLiteral("20"));
    const QCommandLineOption dragOption(
        QStringLiteral("drag-scroll-bar"),
        QStringLiteral("After the open, drag the list's scroll bar handle down past its end and back up instead of "
                       "wheeling, a move every --wheel-every-ms, asking the main thread meanwhile."));
    const QCommandLineOption dragPixelsOption(QStringLiteral("drag-pixels"),
                                              QStringLiteral("The pointer's move between two motion events of the drag."),
                                              QStringLiteral("px"), QStringLiteral("3"));
    parser.addOptions({appOption, serverOption, launchesOption, historyOption, afterOption, grabOption, shotsOption,
                       wheelOption, wheelEveryOption, askEveryOption, dragOption, dragPixelsOption});
    parser.process(app);
    checkSpellReading();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("needs an X server with a window manager ($DISPLAY)"));
    for (const char* tool : {"perf", "xdotool", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            fail(QStringLiteral("needs %1 on PATH").arg(QString::fromLatin1(tool)));
    Settings settings;
    settings.app = parser.value(appOption);
    settings.sentences = std::max(0, parser.value(historyOption).toInt());
    settings.afterClickMs = std::max(100, parser.value(afterOption).toInt());
    settings.shots = parser.value(shotsOption);
    settings.grabEveryMs = std::max(0, parser.value(grabOption).toInt());
    settings.wheelNotches = std::max(0, parser.value(wheelOption).toInt());
    settings.wheelEveryMs = std::max(1, parser.value(wheelEveryOption).toInt());
    settings.askEveryMs = std::max(1, parser.value(askEveryOption).toInt());
    settings.drag = parser.isSet(dragOption);
    settings.dragPixels = std::max(1, parser.value(dragPixelsOption).toInt());
    const int launches = std::max(1, parser.value(launchesOption).toInt());
    const QString loadBefore = bench::loadAverage();

    bench::AppHome serverHome;
    const QString endpoints = serverHome.dir.filePath(QStringLiteral("endpoints.json"));
    if (const QString failed = bench::makeAppHome(serverHome, endpoints); !failed.isEmpty())
        fail(failed);
    QProcess server;
    gServer = &server;
    if (const QString failed = bench::startDevServer(server, parser.value(serverOption), serverHome.env, endpoints);
        !failed.isEmpty())
        fail(failed);
    say(QStringLiteral("app %1; %2 launch(es), each with %3 saved sentences in sessions of 100, the click's "
                       "aftermath recorded for %4 ms")
            .arg(settings.app)
            .arg(launches)
            .arg(settings.sentences)
            .arg(settings.afterClickMs));

    std::vector<Launch> all;
    for (int i = 1; i <= launches; ++i)
        all.push_back(measureOnce(settings, endpoints, i));
    server.terminate();
    server.waitForFinished();
    gServer = nullptr;

    say(QStringLiteral("The main thread's awake spells from the click on (the thread put on a processor after a "
                       "wait, up to its next wait; preemptions inside). A spell is an upper bound of one turn of "
                       "the event loop: turns with no wait between them merge into one. Times are against the "
                       "moment the click was written to a running xdotool; %1")
            .arg(settings.grabEveryMs > 0
                     ? QStringLiteral("the screen was grabbed every %1 ms or so, so its times are late by up to "
                                      "that and a grab.")
                           .arg(settings.grabEveryMs)
                     : QStringLiteral("the screen was not grabbed over the spell (no popup or rows times).")));
    for (std::size_t i = 0; i < all.size(); ++i)
        report(all[i], int(i + 1), settings.drag);
    say(QStringLiteral("load (1, 5, 15 min): %1 before, %2 after").arg(loadBefore, bench::loadAverage()));
    return 0;
}
