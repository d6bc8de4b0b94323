/*
 * Runs openbox as a child process and reports problems as text for a test's failure message. A
 * start counts as complete once a marker file exists, which openbox's startup command creates with
 * touch. Output read from the process gathers in said_, because reading drains it, and both
 * start() and windowManagerState() add to it.
 */
#include "support/test_window_manager.h"

#include "support/visible_windows.h"
#include "support/wait_until.h"

#include <QFile>
#include <QStandardPaths>

namespace {

QString openboxPath() { return QStandardPaths::findExecutable(QStringLiteral("openbox")); }

}  // namespace

bool TestWindowManager::isInstalled() { return !openboxPath().isEmpty(); }

QString TestWindowManager::start(int timeoutMs) {
    const QString openbox = openboxPath();
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    if (openbox.isEmpty() || touch.isEmpty()) return QStringLiteral("openbox or touch is not installed");
    if (!markerDir_.isValid()) return QStringLiteral("no temporary folder for the start's marker");
    const QString marker = markerDir_.filePath(QStringLiteral("started"));
    // A marker left by an earlier start on this object would end the wait below too soon.
    QFile::remove(marker);
    said_.clear();
    process.setProgram(openbox);
    // The startup command and its path form one argument, which openbox splits itself.
    process.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"), touch + QLatin1Char(' ') + marker});
    // Merging the channels lets the "already running" text be found whichever stream carries it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    if (!process.waitForStarted()) return QStringLiteral("openbox did not start");
    // An exit also ends the wait, so an openbox that leaves at once does not use up the timeout.
    waitUntil([&] { return QFile::exists(marker) || process.state() == QProcess::NotRunning; }, timeoutMs);
    if (QFile::exists(marker)) return {};
    said_ += process.readAll();
    // The other window manager serves and this process is gone, so a later stop() finds nothing to
    // end.
    if (process.state() == QProcess::NotRunning && said_.contains("already running")) return {};
    return QStringLiteral("openbox did not finish its start within %1 ms: ").arg(timeoutMs) +
           QString::fromStdString(windowManagerState());
}

// Asks politely first, and kills after five seconds without an exit. The last wait lets QProcess
// notice the end of a killed process.
void TestWindowManager::stop() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(2000);
}

std::string TestWindowManager::windowManagerState() {
    // A process that was never started is not open for reading.
    if (process.isOpen()) said_ += process.readAll();
    // The process id means something only while it runs; after that the exit code tells more.
    QString state = process.state() == QProcess::Running
                        ? QStringLiteral("this test's openbox (%1) runs").arg(process.processId())
                        : QStringLiteral("this test's openbox does not run (exit code %1)").arg(process.exitCode());
    state += QStringLiteral("; it said: ") + QString::fromUtf8(said_).simplified();
    state += QStringLiteral("; openbox processes: ") +
             runTool(QStringLiteral("pgrep"), {QStringLiteral("-a"), QStringLiteral("openbox")}).simplified();
    state += QStringLiteral("; root: ") +
             runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_OPENBOX_PID"),
                                               QStringLiteral("_NET_SUPPORTING_WM_CHECK"),
                                               QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                 .simplified();
    return state.toStdString();
}
