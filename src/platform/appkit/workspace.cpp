#include "platform/appkit/workspace.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <utility>

namespace ui {

Workspace& Workspace::shared() {
    static Workspace workspace;
    return workspace;
}

bool Workspace::isOpenable(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

void Workspace::useDesktopOpener(bool use) { desktopOpener_ = use; }

bool Workspace::openURL(const QUrl& url, std::function<void(bool opened)> completion) {
    auto done = [&completion](bool opened) {
        if (completion) completion(opened);
        return opened;
    };
    if (!isOpenable(url)) return done(false);
    const QString opener = desktopOpener_ ? QStandardPaths::findExecutable(QStringLiteral("xdg-open")) : QString();
    // Without xdg-open, Qt still tries the browser named by $BROWSER and the
    // common browsers on the PATH; starting one is all it can tell.
    if (opener.isEmpty()) return done(QDesktopServices::openUrl(url));
    // xdg-open may wait for the browser it starts (on a desktop without its
    // own opener it runs the browser itself). At a quit it is left running
    // with its browser, as a detached start would be, and nothing answers
    // for it; it writes to the program's own output, not to a pipe that would
    // go with the program.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    auto reply = std::make_shared<std::function<void(bool)>>(std::move(completion));
    auto finish = [process, reply](bool opened) {
        if (*reply) std::exchange(*reply, nullptr)(opened);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, process, [reply] { *reply = nullptr; });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // A crash is told by finished() as well; a process that never started
        // is told here only.
        if (error == QProcess::FailedToStart) finish(false);
    });
    process->start();
    return true;
}

}  // namespace ui
