#pragma once

// The real app as the benchmarks that drive it start it: a home of its own,
// the dev server it talks to, the demo account's sign-in and saved history
// stored before it starts, and its end with whatever it started.

#include "history/saved_session_list.h"
#include "saved_sessions.h"
#include "store/defaults.h"
#include "support/stored_sign_in.h"

#include "bounded_wait.h"
#include "process_tree_memory.h"

#include <QCommandLineOption>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace bench {

// The --app and --devserver options: by default the programs of the build the
// benchmark belongs to; another build's (an older commit's) when given.
inline QCommandLineOption appOption() {
    return {QStringLiteral("app"), QStringLiteral("The app."), QStringLiteral("path"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/../src/app/tolkaro")};
}

inline QCommandLineOption devServerOption() {
    return {QStringLiteral("devserver"), QStringLiteral("tolkaro-devserver."), QStringLiteral("path"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/support/tolkaro-devserver")};
}

// The machine's load average over 1, 5 and 15 minutes, as /proc says it.
inline QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// A home of its own: preferences, caches and the single-instance socket
// never meet the user's, nor another launch's.
struct AppHome {
    QTemporaryDir dir;
    QProcessEnvironment env;

    QString config() const { return dir.filePath(QStringLiteral("config")); }
    QString preferences() const { return config() + QStringLiteral("/tolkaro/preferences.sqlite"); }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime")); }
};

// Fills `home`'s environment (the process's own, with HOME, the XDG folders,
// USER and the service's endpoints file pointed at `endpoints`). Returns an
// empty text, or what failed.
inline QString makeAppHome(AppHome& home, const QString& endpoints) {
    if (!home.dir.isValid())
        return QStringLiteral("cannot make a temporary home");
    QProcessEnvironment& env = home.env;
    env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.config());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.dir.filePath(QStringLiteral("cache")));
    // The single-copy lock lives there: another copy of the app on this
    // machine (the user's, a test's) never answers the benchmark's launches.
    const QString runtime = home.runtime();
    if (!QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return QStringLiteral("cannot make %1").arg(runtime);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("USER"), QStringLiteral("bench%1").arg(::getpid()));
    env.insert(QStringLiteral("TOLKARO_ENDPOINTS"), endpoints);
    return {};
}

// Starts tolkaro-devserver (`program`), which writes where it listens to
// `endpoints`, and points this process's requests at it. What it prints (a
// line per request it takes, "POST /path") goes to `log`, when named.
// Returns an empty text, or what failed.
inline QString startDevServer(QProcess& server, const QString& program, const QProcessEnvironment& env,
                              const QString& endpoints, const QString& log = {}) {
    server.setProcessEnvironment(env);
    server.setStandardOutputFile(log.isEmpty() ? QProcess::nullDevice() : log);
    server.start(program, {QStringLiteral("--write-endpoints"), endpoints});
    if (!server.waitForStarted() || !spinUntil([&] { return QFile::exists(endpoints); }, 30000))
        return QStringLiteral("tolkaro-devserver did not start");
    qputenv("TOLKARO_ENDPOINTS", endpoints.toUtf8());
    return {};
}

// Stores the demo account's sign-in in the preferences at `preferences` (the
// dev server must be running) and `sentences` saved sentences of it, in
// sessions of 100, all written when it returns. Returns an empty text, or what
// failed.
inline QString storeSignedInHistory(const QString& preferences, int sentences) {
    if (const QString failed = storeDemoSignIn(preferences); !failed.isEmpty())
        return failed;
    if (sentences <= 0)
        return {};
    SavedSessionList saved;
    for (int s = 0; s * 100 < sentences; ++s)
        saved.sessions.push_back(savedSession(QString::number(1765000000 + s), std::min(100, sentences - s * 100)));
    saved.save();
    Defaults::shared().waitForWrites();
    return {};
}

// Stores the screen translation's saved region as the whole of `screen` (the
// first screen), in the preferences the next launch reads: its hot key then
// translates the whole screen.
inline void storeWholeScreenRegion(const QRect& screen) {
    Defaults& defaults = Defaults::shared();
    defaults.setValue(QStringLiteral("screen_x"), 0.0);
    defaults.setValue(QStringLiteral("screen_y"), 0.0);
    defaults.setValue(QStringLiteral("screen_w"), double(screen.width()));
    defaults.setValue(QStringLiteral("screen_h"), double(screen.height()));
    defaults.setValue(QStringLiteral("screen_index"), 0.0);
    defaults.waitForWrites();
}

// Ends a program as the desktop does at log-out; what it and its helpers left
// behind after 15 s goes with it.
inline void endProgram(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(15000)) {
        for (pid_t pid : processTree(pid_t(process.processId())))
            ::kill(pid, SIGKILL);
        process.waitForFinished();
    }
}

// The middle of `values` (the mean of the two middle ones for an even
// count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One line of the benchmark's report, seen at once.
inline void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Ends a run that cannot go on: says why, under the benchmark's name, and
// takes the app and the server it started with it.
[[noreturn]] inline void failRun(const char* benchmark, const QString& line, QProcess* app, QProcess* server) {
    std::fprintf(stderr, "%s: %s\n", benchmark, line.toUtf8().constData());
    if (app)
        endProgram(*app);
    if (server)
        server->kill();
    std::exit(1);
}

} // namespace bench
