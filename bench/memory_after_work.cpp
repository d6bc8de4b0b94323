// The real app's resident memory over a road of work, measured from outside:
// idle after start, the work, and idle again. Whatever the work took and the
// app still holds 30 s after it is what a user who keeps the app open all day
// beside other work pays for one translation.
//
// Each launch: a fresh home with the demo account's sign-in and a long saved
// history; the app started with its window map (TOLKARO_UI_PROBE) and left
// alone for the idle spell; then, with the X server's pointer and keyboard,
//   - the history popup opened on the account page, its rows waited for, and
//     closed with Escape;
//   - on the tools page, the picture translation opened, a large PNG chosen
//     through the file dialog, translated by the dev server, and its result
//     and the picture page closed with Escape;
//   - the screen translation page opened in its on-device mode (标准模式),
//     its hot key (Super+T) pressed over the saved region (the whole screen,
//     stored before the launch), the recognised lines translated and drawn,
//     the overlay closed with Escape and the page's window with Alt+F4;
// then the app is left alone again. The same work may be done again, in
// rounds (--rounds), each followed by the same spell alone, as a user does
// over a working day in one launch. The app's own process is read from
// /proc/<pid>/smaps_rollup (Rss, Pss, Anonymous) at the end of the first
// idle spell, every 50 ms or so over the work (its peak), every 5 s after
// each round and at the end of each round's spell (the figure after it),
// which is printed with its PSS as each round ends.
//
// The screen the hot key reads is the app's windows over a window of the
// benchmark's own, lines of English over the whole screen whose words change
// with each round (--same-screen: the first round's every time), so that
// each round's screen is read again rather than answered from the screen's
// recent results, which answer an unchanged picture. Each round says from
// the dev server's log how it was answered: read afresh (its lines'
// translations asked there), from the recent results (none asked, and an
// earlier round of the launch read the same picture), or neither (none
// asked and nothing recent: nothing read needed translating).
//
// A round that goes wrong (the app did not show what the road waits for)
// ends its launch, not the run: the figures already measured (idle, the
// rounds before) are printed with what failed, the other launches go on,
// and the run ends with status 1.
//
// Several apps (--app given more than once: this build and a build before)
// are measured in turns, launch by launch, so that the machine's load falls
// on each alike.
//
// Needs an X server of 1920x1080 with a window manager ($DISPLAY), xdotool,
// and a session bus with an unlocked Secret Service for the stored sign-in's
// token: bench/memory_after_work.sh sets all of that up.

#include "support/ui_probe.h"
#include "support/visible_windows.h"

#include "process_tree_memory.h"
#include "real_app.h"
#include "app_driver.h"

#include "store/defaults.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

namespace {

using bench::spinFor;
using bench::spinUntil;

using bench::say;

QProcess* gServer = nullptr;
QProcess* gApp = nullptr;

[[noreturn]] void fail(const QString& line) {
    bench::failRun("memory_after_work", line, gApp, gServer);
}

// What went wrong in one launch, after the app started: it ends that launch
// and keeps what was measured before it.
struct LaunchFailed {
    QString what;
};

// ---- memory ---------------------------------------------------------------------

struct Reading {
    double rss = 0, pss = 0, anon = 0; // MiB
};

Reading readMemory(pid_t pid) {
    std::map<QByteArray, long> fields = bench::rollup(pid);
    return {fields["Rss"] / 1024.0, fields["Pss"] / 1024.0, fields["Anonymous"] / 1024.0};
}

// The highest reading while it lives, sampled from the event loop the
// benchmark spins while it waits on the app.
class PeakWatch {
public:
    explicit PeakWatch(pid_t pid) : pid_(pid) {
        timer_.setInterval(50);
        QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
        timer_.start();
        sample();
    }
    void sample() {
        const Reading now = readMemory(pid_);
        peak_.rss = std::max(peak_.rss, now.rss);
        peak_.pss = std::max(peak_.pss, now.pss);
        peak_.anon = std::max(peak_.anon, now.anon);
    }
    Reading peak() const { return peak_; }

private:
    pid_t pid_;
    QTimer timer_;
    Reading peak_;
};

// ---- the picture ------------------------------------------------------------------

// A page of text lines on white, `width` x `height`, as a PNG the picture
// translation takes (at most 5 MB): the lines are few enough to keep it small.
QString writePicture(const QString& folder, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int y = 150, line = 1; y < height - 100; y += 240, ++line)
        painter.drawText(120, y, QStringLiteral("Line %1 of a page the app is asked to translate").arg(line));
    painter.end();
    const QString path = folder + QStringLiteral("/page.png");
    if (!image.save(path, "PNG"))
        fail(QStringLiteral("cannot write %1").arg(path));
    return path;
}

// ---- the screen under the app --------------------------------------------------------

// A window of lines of English under the app's windows, over the whole
// screen, whose words change with the round: the screen's recent results
// answer a region whose picture has not changed, so a round's screen must
// differ from the last for it to be read (and its memory taken) again.
class Backdrop : public QRasterWindow {
public:
    Backdrop() {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

    // The picture of `round`; painted when this returns.
    void showRound(int round) {
        round_ = round;
        painted_ = false;
        if (!isVisible())
            show();
        update();
        spinUntil([&] { return painted_; }, 10000);
        spinFor(300); // on the X server
    }

    // The words of `round`'s lines: the same round, the same words.
    static QStringList lines(int round) {
        static const QStringList words = {
            QStringLiteral("river"),   QStringLiteral("morning"), QStringLiteral("garden"),  QStringLiteral("window"),
            QStringLiteral("letter"),  QStringLiteral("yellow"),  QStringLiteral("market"),  QStringLiteral("winter"),
            QStringLiteral("silver"),  QStringLiteral("bridge"),  QStringLiteral("station"), QStringLiteral("orange"),
            QStringLiteral("teacher"), QStringLiteral("kitchen"), QStringLiteral("island"),  QStringLiteral("forest"),
            QStringLiteral("harbour"), QStringLiteral("journey"), QStringLiteral("pencil"),  QStringLiteral("summer")};
        QRandomGenerator random(quint32(round) * 2654435761u);
        QStringList out;
        for (int line = 0; line < 14; ++line) {
            QStringList chosen{QStringLiteral("Round %1, line %2:").arg(round).arg(line + 1)};
            for (int word = 0; word < 6; ++word)
                chosen << words[random.bounded(int(words.size()))];
            out << chosen.join(QLatin1Char(' '));
        }
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(34);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const QStringList text = lines(round_);
        for (int i = 0; i < text.size(); ++i)
            painter.drawText(40, 60 + i * 74, text[i]);
        painted_ = true;
    }

private:
    int round_ = 0;
    bool painted_ = false;
};

// ---- one launch -------------------------------------------------------------------

struct Settings {
    QString serverLog;
    int sentences = 0;
    int idleMs = 20000;
    int afterMs = 30000;
    QString picture;
    QString shots;
    QStringList work;
    int rounds = 1;
    bool sameScreen = false; // every round's screen as the first's (the recent results may answer)
};

// How the screen's hot key was answered in a round.
struct ScreenAnswer {
    int lines = 0;      // the lines whose translation the dev server's log shows asked in the round
    double seconds = 0; // from 翻译中 (or the key, when it was not seen) to the result
    int picture = 0;    // the round whose picture the screen showed
    int serverPictures = 0; // pictures sent whole to the dev server in the round (the server mode's)
};

// What the dev server's log says of a round's screen. With no line's
// translation asked, the recent results answered only if an earlier round
// of the launch showed the same picture and it was read then; else nothing
// was read that needed translating, and the round says so.
enum class ScreenRead { onServer, afresh, recent, nothingTranslated };

ScreenRead screenRead(const ScreenAnswer& answer, const std::vector<ScreenAnswer>& before) {
    if (answer.serverPictures > 0)
        return ScreenRead::onServer;
    if (answer.lines > 0)
        return ScreenRead::afresh;
    const bool recent = std::any_of(before.begin(), before.end(), [&](const ScreenAnswer& earlier) {
        return earlier.picture == answer.picture && earlier.lines > 0;
    });
    return recent ? ScreenRead::recent : ScreenRead::nothingTranslated;
}

QString screenSaid(const ScreenAnswer& answer, const std::vector<ScreenAnswer>& before) {
    const ScreenRead read = screenRead(answer, before);
    if (read == ScreenRead::onServer)
        return QStringLiteral("the screen NOT read on the device: sent whole to the dev server (%1 picture(s) to "
                              "/api/Translation/BaiduTanslation, the server mode's), in %2 s")
            .arg(answer.serverPictures)
            .arg(answer.seconds, 0, 'f', 1);
    if (read == ScreenRead::afresh)
        return QStringLiteral("the screen read afresh: %1 lines' translations in the dev server's log, in %2 s")
            .arg(answer.lines)
            .arg(answer.seconds, 0, 'f', 1);
    if (read == ScreenRead::recent) {
        const auto reader = std::find_if(before.begin(), before.end(), [&](const ScreenAnswer& earlier) {
            return earlier.picture == answer.picture && earlier.lines > 0;
        });
        return QStringLiteral("the screen answered from the recent results (no translation in the dev server's log; "
                              "round %1 read the same picture), in %2 s")
            .arg(reader - before.begin() + 1)
            .arg(answer.seconds, 0, 'f', 2);
    }
    return QStringLiteral("no translation of the screen's lines in the dev server's log, and no earlier round read "
                          "this picture: nothing was read that needed translating (%1 s)")
        .arg(answer.seconds, 0, 'f', 2);
}

// The dev server's requests so far, from its log: a line's translation
// (what the on-device mode asks for each line it read), and a whole picture
// translated on the server (the server mode's one request).
struct ServerRequests {
    int lines = 0;
    int pictures = 0;
};

ServerRequests serverRequests(const QString& serverLog) {
    ServerRequests count;
    QFile file(serverLog);
    if (!file.open(QIODevice::ReadOnly))
        return count;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        count.lines += line.startsWith("POST /translation_") ? 1 : 0;
        count.pictures += line.startsWith("POST /api/Translation/BaiduTanslation") ? 1 : 0;
    }
    return count;
}

struct Road {
    QString app;
    bool idleMeasured = false;
    Reading idle, peak, after;   // after: the last round's
    std::vector<Reading> rounds; // at the end of the spell after each round
    std::vector<double> afterRss; // every 5 s after the last round's work
    double workSeconds = 0;       // the first round's
    std::vector<ScreenAnswer> screens; // each round's, when the screen was in the work
    QString failure;              // what ended the launch early, if anything
};

class Driver : public bench::AppDriver {
public:
    Driver(QProcess& app, const QString& probePath)
        : AppDriver(app, probePath, [](const QString& line) { Driver::fail(line); }) {}

    // Ends the launch (not the run) with what went wrong.
    [[noreturn]] static void fail(const QString& line) { throw LaunchFailed{line}; }

    void history() {
        const QList<int> tile = historyTile();
        QList<int> list;
        for (int attempt = 0; attempt < 5 && list.size() != 4; ++attempt) {
            clickAt(tile);
            spinUntil([&] { return (list = ask(QStringLiteral("rect SubtitleExportView in HistoryView"))).size() == 4 ||
                                   !running(); },
                      10000);
        }
        if (list.size() != 4)
            fail(QStringLiteral("the history popup did not open"));
        if (!spinUntil([&] { return ask(QStringLiteral("find 正在加载…")).size() != 2 || !running(); }, 60000))
            fail(QStringLiteral("the history popup's rows did not come"));
        spinFor(1000);
        escapeUntilGone(QStringLiteral("rect HistoryView"));
    }

    void picture(const QString& path) {
        clickUntil(QStringLiteral("工具"), QStringLiteral("rect HomeMainView"));
        clickUntil(QStringLiteral("图片翻译(免费)"), QStringLiteral("rect PictureTranslateView"));
        // The file dialog is a window of its own: typed into once it shows.
        const QStringList before = visibleWindowsOf(processId());
        clickAt(whereIs(QStringLiteral("上传图片")));
        QString dialog;
        if (!spinUntil(
                [&] {
                    for (const QString& window : visibleWindowsOf(processId()))
                        if (!before.contains(window))
                            dialog = window;
                    return !dialog.isEmpty() || !running();
                },
                20000) ||
            dialog.isEmpty())
            fail(QStringLiteral("no file dialog opened"));
        spinFor(1000);
        run(QStringLiteral("windowactivate --sync %1").arg(dialog));
        run(QStringLiteral("type --delay 10 '%1'").arg(path));
        key(QStringLiteral("Return"));
        if (!spinUntil([&] { return !visibleWindowsOf(processId()).contains(dialog) || !running(); }, 20000))
            fail(QStringLiteral("the file dialog did not close"));
        spinFor(1500); // the picture read and shown
        clickUntil(QStringLiteral("开始翻译"), QStringLiteral("rect PictureTranslateDetailView"));
        spinFor(2000);
        shoot(QStringLiteral("picture"));
        escapeUntilGone(QStringLiteral("rect PictureTranslateDetailView"));
        escapeUntilGone(QStringLiteral("rect PictureTranslateView"));
    }

    ScreenAnswer screen(const QString& serverLog) {
        const QRect modes = openScreenPage();
        // 标准模式, the left half: recognition on the device. (On 2026-12-17
        // the first round's hot key still went to the server mode in four
        // runs of five, clicked once or twice: each round says from the dev
        // server's log which way its screen went.)
        clickAt({modes.x() + modes.width() / 4, modes.y() + modes.height() / 2});
        spinFor(500);
        // The saved region is the whole screen: its hot key translates it.
        // The overlay's picture of the result shows when it comes, whether
        // read now or taken from the recent results. 翻译中 shows from the
        // capture until then, seconds when the screen is read, a few
        // milliseconds (often too few to be seen) when the recent results
        // answer: what tells the two apart is whether the lines' requests
        // reached the dev server, every one of them before the result.
        const ServerRequests before = serverRequests(serverLog);
        key(QStringLiteral("super+t"));
        QElapsedTimer sinceKey;
        sinceKey.start();
        qint64 labelFrom = -1;
        bool overlaySeen = false, overlayGone = false;
        if (!spinUntil(
                [&] {
                    const bool label = ask(QStringLiteral("find 翻译中。。。")).size() == 2;
                    if (labelFrom < 0 && label)
                        labelFrom = sinceKey.elapsed();
                    const bool overlay = ask(QStringLiteral("rect snip::SnipDrawView")).size() == 4;
                    overlaySeen = overlaySeen || overlay;
                    overlayGone = overlaySeen && !overlay;
                    return resultShown(overlay && !label && (labelFrom >= 0 || sinceKey.elapsed() > 3000)) ||
                           overlayGone || !running();
                },
                120000))
            fail(QStringLiteral("the screen's translation did not end"));
        if (!running() || overlayGone)
            fail(QStringLiteral("the screen's overlay closed with no result (a failure shows for 0.5 s)"));
        const qint64 resultAt = sinceKey.elapsed();
        ScreenAnswer answer;
        answer.seconds = (resultAt - std::max<qint64>(0, labelFrom)) / 1000.0;
        const ServerRequests after = serverRequests(serverLog);
        answer.lines = after.lines - before.lines;
        answer.serverPictures = after.pictures - before.pictures;
        spinFor(1000);
        shoot(QStringLiteral("screen"));
        key(QStringLiteral("Escape"));
        spinFor(1000);
        // The screen translation page is a window of its own.
        closeOtherWindows(mainWindow_);
        return answer;
    }

    void setMainWindow(const QString& window) { mainWindow_ = window; }

    void setShots(const QString& folder, const QString& name) {
        shots_ = folder;
        name_ = name;
    }

private:
    // Whether the overlay shows a result: its picture view, hidden until
    // then, larger than the 8-point handles that are image views too. An
    // earlier build's window map lists no views (`rects`): there the label's
    // end over a shown overlay (`labelEnded`) stands for the result.
    bool resultShown(bool labelEnded) {
        const QString answered = answer(QStringLiteral("rects ui::ImageView in snip::SnipDrawView"));
        if (answered == QLatin1String("unknown request"))
            return labelEnded;
        const QList<int> rects = UiProbe::numbers(answered);
        for (qsizetype i = 0; i + 3 < rects.size(); i += 4)
            if (rects[i + 2] > 8 && rects[i + 3] > 8)
                return true;
        return false;
    }

    void shoot(const QString& what) {
        if (shots_.isEmpty())
            return;
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QStringLiteral("%1/%2-%3.png").arg(shots_, name_, what));
    }

    QString shots_, name_;
    QString mainWindow_;
};

Road measureOnce(const Settings& settings, const QString& program, const QString& endpoints, int number,
                 Backdrop& backdrop) {
    bench::AppHome home;
    if (const QString failed = bench::makeAppHome(home, endpoints); !failed.isEmpty())
        fail(failed);
    if (const QString failed = bench::storeSignedInHistory(home.preferences(), settings.sentences); !failed.isEmpty())
        fail(failed);
    bench::storeWholeScreenRegion(QGuiApplication::primaryScreen()->geometry());
    const QString probePath = home.runtime() + QStringLiteral("/ui-probe");
    QProcessEnvironment env = home.env;
    env.insert(QStringLiteral("TOLKARO_UI_PROBE"), probePath);

    QProcess app;
    gApp = &app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(home.dir.filePath(QStringLiteral("app.log")));
    // Under the app from its start: the screen it is read over.
    backdrop.showRound(1);
    app.start(program, {});
    if (!app.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(program));
    const pid_t pid = pid_t(app.processId());
    Road road;
    road.app = program;
    int inRound = 0; // the round under way, 0 between rounds
    try {
        Driver driver(app, probePath);
        driver.setShots(settings.shots, QStringLiteral("%1-%2").arg(number).arg(QFileInfo(program).fileName()));
        if (!spinUntil([&] { return !visibleWindowsOf(pid).isEmpty() || !driver.running(); }, 120000) ||
            !driver.running())
            Driver::fail(QStringLiteral("the app showed no window"));
        driver.whereIs(QStringLiteral("我的中心"));
        driver.setMainWindow(visibleWindowsOf(pid).value(0));

        spinFor(settings.idleMs);
        road.idle = readMemory(pid);
        road.idleMeasured = true;
        say(QStringLiteral("  idle: RSS %1 MiB (PSS %2, anonymous %3)")
                .arg(road.idle.rss, 0, 'f', 0)
                .arg(road.idle.pss, 0, 'f', 0)
                .arg(road.idle.anon, 0, 'f', 0));
        for (int round = 1; round <= settings.rounds && driver.running(); ++round) {
            inRound = round;
            const int picture = settings.sameScreen ? 1 : round;
            backdrop.showRound(picture);
            std::optional<ScreenAnswer> screen;
            {
                PeakWatch watch(pid);
                QElapsedTimer work;
                work.start();
                if (settings.work.contains(QStringLiteral("history")))
                    driver.history();
                if (settings.work.contains(QStringLiteral("picture")))
                    driver.picture(settings.picture);
                if (settings.work.contains(QStringLiteral("screen")))
                    screen = driver.screen(settings.serverLog);
                if (round == 1)
                    road.workSeconds = work.elapsed() / 1000.0;
                watch.sample();
                const Reading peak = watch.peak();
                road.peak = {std::max(road.peak.rss, peak.rss), std::max(road.peak.pss, peak.pss),
                             std::max(road.peak.anon, peak.anon)};
            }
            QElapsedTimer after;
            after.start();
            road.afterRss.clear();
            for (int at = 5000; at <= settings.afterMs; at += 5000) {
                spinFor(std::max(0, int(at - after.elapsed()))); // a negative spell would never end
                road.afterRss.push_back(readMemory(pid).rss);
            }
            spinFor(std::max(0, int(settings.afterMs - after.elapsed())));
            road.after = readMemory(pid);
            road.rounds.push_back(road.after);
            QStringList series;
            for (double rss : road.afterRss)
                series << QString::number(rss, 'f', 0);
            QString said;
            if (screen) {
                screen->picture = picture;
                said = QStringLiteral("; ") + screenSaid(*screen, road.screens);
                road.screens.push_back(*screen);
            }
            say(QStringLiteral("  round %1: RSS %2 MiB (PSS %3, anonymous %4) %5 s after; RSS every 5 s: %6%7")
                    .arg(round)
                    .arg(road.after.rss, 0, 'f', 0)
                    .arg(road.after.pss, 0, 'f', 0)
                    .arg(road.after.anon, 0, 'f', 0)
                    .arg(settings.afterMs / 1000)
                    .arg(series.join(QStringLiteral(" ")), said));
            inRound = 0;
        }
        if (!driver.running())
            Driver::fail(QStringLiteral("the app ended during the road; its log is %1")
                             .arg(home.dir.filePath(QStringLiteral("app.log"))));
    } catch (const LaunchFailed& failed) {
        road.failure = inRound > 0 ? QStringLiteral("round %1: %2").arg(inRound).arg(failed.what) : failed.what;
        say(QStringLiteral("  failed, %1").arg(road.failure));
    }
    bench::endProgram(app);
    gApp = nullptr;
    // The app's log beside the pictures, to see what a launch went through.
    if (!settings.shots.isEmpty())
        QFile::copy(home.dir.filePath(QStringLiteral("app.log")),
                    QStringLiteral("%1/%2-%3.log").arg(settings.shots).arg(number).arg(QFileInfo(program).fileName()));
    return road;
}

QString mib(double value) { return QString::number(value, 'f', 0); }

} // namespace

int main(int argc, char* argv[]) {
    // On the X display: it drives the pointer there.
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The real app's resident memory idle, over a road of work and 30 s after it, from outside."));
    parser.addHelpOption();
    const QCommandLineOption appOption = bench::appOption();
    const QCommandLineOption serverOption = bench::devServerOption();
    const QCommandLineOption launchesOption(QStringLiteral("launches"), QStringLiteral("Launches of each app."),
                                            QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption historyOption(
        QStringLiteral("history-sentences"),
        QStringLiteral("Saved sentences of the signed-in user (sessions of 100) stored before each launch."),
        QStringLiteral("n"), QStringLiteral("100000"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"),
                                        QStringLiteral("The spell left alone after the first window."),
                                        QStringLiteral("s"), QStringLiteral("20"));
    const QCommandLineOption afterOption(QStringLiteral("after-seconds"),
                                         QStringLiteral("The spell left alone after the work."), QStringLiteral("s"),
                                         QStringLiteral("30"));
    const QCommandLineOption sizeOption(QStringLiteral("picture-size"),
                                        QStringLiteral("The translated picture's width and height."),
                                        QStringLiteral("WxH"), QStringLiteral("3000x2700"));
    const QCommandLineOption shotsOption(QStringLiteral("shots"),
                                         QStringLiteral("A folder for a picture of the screen after each piece, and the app's log."),
                                         QStringLiteral("folder"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Rounds of the work in one launch, each followed by the "
                                                         "spell left alone."),
                                          QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption workOption(QStringLiteral("work"),
                                        QStringLiteral("The pieces of work done, in this order: history, picture, "
                                                       "screen (some of them, to see what each keeps)."),
                                        QStringLiteral("list"), QStringLiteral("history,picture,screen"));
    const QCommandLineOption sameScreenOption(
        QStringLiteral("same-screen"),
        QStringLiteral("Every round over the same screen, as the first round's (the recent results may answer), "
                       "not a screen of other lines each round."));
    parser.addOptions({appOption, serverOption, launchesOption, historyOption, idleOption, afterOption, sizeOption,
                       shotsOption, workOption, roundsOption, sameScreenOption});
    parser.process(app);
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("needs an X server with a window manager ($DISPLAY)"));
    for (const char* tool : {"xdotool", "xwininfo"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            fail(QStringLiteral("needs %1 on PATH").arg(QString::fromLatin1(tool)));
    const QStringList apps = parser.values(appOption);
    Settings settings;
    settings.sentences = std::max(0, parser.value(historyOption).toInt());
    settings.idleMs = std::max(1, parser.value(idleOption).toInt()) * 1000;
    settings.afterMs = std::max(5, parser.value(afterOption).toInt()) * 1000;
    settings.shots = parser.value(shotsOption);
    settings.work = parser.value(workOption).split(QLatin1Char(','));
    const QStringList size = parser.value(sizeOption).split(QLatin1Char('x'));
    const int launches = std::max(1, parser.value(launchesOption).toInt());
    settings.rounds = std::max(1, parser.value(roundsOption).toInt());
    settings.sameScreen = parser.isSet(sameScreenOption);

    bench::AppHome serverHome;
    const QString endpoints = serverHome.dir.filePath(QStringLiteral("endpoints.json"));
    if (const QString failed = bench::makeAppHome(serverHome, endpoints); !failed.isEmpty())
        fail(failed);
    settings.picture = writePicture(serverHome.dir.path(), std::max(1, size.value(0).toInt()),
                                    std::max(1, size.value(1).toInt()));
    QProcess server;
    gServer = &server;
    settings.serverLog = serverHome.dir.filePath(QStringLiteral("devserver.log"));
    if (const QString failed =
            bench::startDevServer(server, parser.value(serverOption), serverHome.env, endpoints, settings.serverLog);
        !failed.isEmpty())
        fail(failed);
    const QString loadBefore = bench::loadAverage();
    say(QStringLiteral("%1 launch(es) of each app in turns, %2 saved sentences in sessions of 100, a %3 PNG of %4 "
                       "KiB; idle %5 s, then %8 round(s) of the work (%7), each followed by %6 s alone")
            .arg(launches)
            .arg(settings.sentences)
            .arg(parser.value(sizeOption))
            .arg(QFileInfo(settings.picture).size() / 1024)
            .arg(settings.idleMs / 1000)
            .arg(settings.afterMs / 1000)
            .arg(settings.work.join(QStringLiteral(", ")))
            .arg(settings.rounds));

    Backdrop backdrop;
    std::vector<Road> roads;
    for (int i = 1; i <= launches; ++i)
        for (const QString& program : apps) {
            say(QStringLiteral("%1 (launch %2):").arg(program).arg(i));
            roads.push_back(measureOnce(settings, program, endpoints, i, backdrop));
            const Road& road = roads.back();
            if (!road.idleMeasured) {
                say(QStringLiteral("%1 (launch %2): failed before the idle figure: %3").arg(program).arg(i).arg(road.failure));
                continue;
            }
            QStringList series;
            for (double rss : road.afterRss)
                series << mib(rss);
            say(QStringLiteral("%1 (launch %2): idle RSS %3 MiB (PSS %4, anonymous %5), peak RSS %6 (PSS %7), "
                               "%8 s of work; RSS every 5 s after: %9%10")
                    .arg(program)
                    .arg(i)
                    .arg(mib(road.idle.rss), mib(road.idle.pss), mib(road.idle.anon), mib(road.peak.rss),
                         mib(road.peak.pss))
                    .arg(road.workSeconds, 0, 'f', 1)
                    .arg(series.join(QStringLiteral(" ")),
                         road.failure.isEmpty() ? QString() : QStringLiteral("; failed in ") + road.failure));
        }
    server.terminate();
    server.waitForFinished();
    gServer = nullptr;

    // A figure not measured (the launch failed before it) shows as "-".
    const auto figure = [](bool measured, double value) { return measured ? mib(value) : QStringLiteral("-"); };
    say({});
    say(QStringLiteral("| app | launch | idle RSS (PSS) MiB | peak RSS (PSS) | %1 s after RSS (PSS) | after − idle, RSS "
                       "| anonymous idle → after |")
            .arg(settings.afterMs / 1000));
    say(QStringLiteral("|---|---|---|---|---|---|---|"));
    std::map<QString, int> launchOf;
    for (const Road& road : roads) {
        const bool idle = road.idleMeasured, after = idle && !road.rounds.empty();
        say(QStringLiteral("| %1 | %2 | %3 (%4) | %5 (%6) | %7 (%8) | %9 | %10 → %11 |")
                .arg(road.app)
                .arg(++launchOf[road.app])
                .arg(figure(idle, road.idle.rss), figure(idle, road.idle.pss), figure(after, road.peak.rss),
                     figure(after, road.peak.pss), figure(after, road.after.rss), figure(after, road.after.pss),
                     figure(after, road.after.rss - road.idle.rss), figure(idle, road.idle.anon),
                     figure(after, road.after.anon)));
    }
    // Each round's figure over idle, the apps side by side, launch by launch.
    say({});
    QString header = QStringLiteral("| app | launch | idle RSS (PSS) MiB |");
    QString rule = QStringLiteral("|---|---|---|");
    for (int round = 1; round <= settings.rounds; ++round) {
        header += QStringLiteral(" after round %1 |").arg(round);
        rule += QStringLiteral("---|");
    }
    say(header + QStringLiteral(" added per round after the first |"));
    say(rule + QStringLiteral("---|"));
    launchOf.clear();
    bool failed = false;
    for (const Road& road : roads) {
        failed = failed || !road.failure.isEmpty();
        QString line = QStringLiteral("| %1 | %2 | %3 (%4) |")
                           .arg(road.app)
                           .arg(++launchOf[road.app])
                           .arg(figure(road.idleMeasured, road.idle.rss), figure(road.idleMeasured, road.idle.pss));
        for (const Reading& reading : road.rounds)
            line += QStringLiteral(" %1 (+%2), PSS %3 |").arg(mib(reading.rss), mib(reading.rss - road.idle.rss),
                                                              mib(reading.pss));
        for (int round = int(road.rounds.size()) + 1; round <= settings.rounds; ++round)
            line += round == int(road.rounds.size()) + 1 && !road.failure.isEmpty() ? QStringLiteral(" failed |")
                                                                                     : QStringLiteral(" - |");
        const double perRound = road.rounds.size() > 1
                                    ? (road.rounds.back().rss - road.rounds.front().rss) / double(road.rounds.size() - 1)
                                    : 0;
        say(line + QStringLiteral(" %1 |").arg(perRound, 0, 'f', 1));
    }
    launchOf.clear();
    for (const Road& road : roads) {
        const int launch = ++launchOf[road.app];
        if (!road.failure.isEmpty())
            say(QStringLiteral("%1 (launch %2) ended early: %3").arg(road.app).arg(launch).arg(road.failure));
        // Which rounds' screens the dev server's log shows read.
        if (!road.screens.empty()) {
            QStringList onServer, afresh, recent, nothing;
            for (size_t i = 0; i < road.screens.size(); ++i) {
                const ScreenAnswer& answer = road.screens[i];
                const std::vector<ScreenAnswer> before(road.screens.begin(), road.screens.begin() + qsizetype(i));
                const QString round = QString::number(i + 1);
                switch (screenRead(answer, before)) {
                case ScreenRead::onServer: onServer << round; break;
                case ScreenRead::afresh: afresh << round; break;
                case ScreenRead::recent: recent << round; break;
                case ScreenRead::nothingTranslated: nothing << round; break;
                }
            }
            const auto list = [](const QStringList& rounds) {
                return rounds.isEmpty() ? QStringLiteral("none") : rounds.join(QLatin1Char(' '));
            };
            say(QStringLiteral("%1 (launch %2), the screen by the dev server's log: read afresh on the device in "
                               "rounds %3; answered from the recent results in %4; nothing translated in %5; sent "
                               "whole to the server, not read on the device, in %6")
                    .arg(road.app)
                    .arg(launch)
                    .arg(list(afresh), list(recent), list(nothing), list(onServer)));
        }
    }
    say(QStringLiteral("load (1, 5, 15 min): %1 before, %2 after").arg(loadBefore, bench::loadAverage()));
    return failed ? 1 : 0;
}
