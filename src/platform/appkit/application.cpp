/*
 * Runs the application's life over QApplication: launch, event loop, quit, menu keys in the
 * windows, and one running copy per user. becomePrimaryInstance decides by a file lock which copy
 * runs, then listens on a local socket where later starts ask for reopen(); those requests are
 * served from the event loop, so they wait until it runs. run() launches once and enters the loop.
 * On quit the socket closes first and the delegate is told after, while the lock stays held, so a
 * new start can wait for this copy to end.
 */
#include "platform/appkit/application.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/appkit/menu.h"
#include "platform/appkit/termination_signals.h"
#include "platform/appkit/window.h"

namespace ui {

void ApplicationDelegate::applicationDidFinishLaunching() {}
void ApplicationDelegate::applicationWillTerminate() {}
bool ApplicationDelegate::applicationShouldHandleReopen(bool) { return true; }
bool ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed() { return false; }
bool ApplicationDelegate::applicationSupportsSecureRestorableState() { return true; }

Application::Application() {
    // Qt's own quitting is turned off because lastWindowClosed() asks the delegate instead; Qt
    // still emits the signal it is connected to.
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        setParent(app);
        connect(app, &QApplication::aboutToQuit, this, [this] {
            running_ = false;
            // A start from now on waits for this copy to end instead of
            // asking it to reopen a window that is about to go.
            if (instanceServer_) instanceServer_->close();
            ApplicationDelegate* d = delegate();
            if (d) d->applicationWillTerminate();
        });
        connect(app, &QApplication::lastWindowClosed, this, &Application::lastWindowClosed);
    }
}

Application& Application::shared() {
    // Made on the first call, so QApplication must exist by then: the constructor connects the
    // quit and last-window signals only if it finds one, and it does not run again.
    static Application* instance = new Application();
    return *instance;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
    delegate_ = delegate;
    // A delegate need not be a QObject. If it is one, the QPointer notices its destruction and
    // delegate() returns null from then on; if not, it must outlive its use here or be replaced
    // first.
    auto* object = dynamic_cast<QObject*>(delegate);
    delegateObject_ = object;
    delegateIsObject_ = object != nullptr;
}

void Application::setMainMenu(Menu* menu) {
    // Setting the same menu again must not delete it, hence the comparison.
    if (mainMenu_ && mainMenu_ != menu) mainMenu_->deleteLater();
    mainMenu_ = menu;
    if (menu) {
        menu->setParent(this);
        connect(menu, &Menu::itemsChanged, this, &Application::syncKeyEquivalents);
    }
    syncKeyEquivalents();
}

// Walks the menu and its submenus and adds the action of each item that has a key to the widget,
// so the key works in that window. Actions the widget already has are skipped, because
// syncKeyEquivalents repeats the walk for every window whenever the menu changes. Without a main
// menu nothing is added.
void Application::installKeyEquivalents(QWidget* widget) {
    if (!widget || !mainMenu_) return;
    std::function<void(Menu*)> add = [&](Menu* menu) {
        for (MenuItem* item : menu->items()) {
            if (!item->keyEquivalent().isEmpty() && !widget->actions().contains(item->qtAction()))
                widget->addAction(item->qtAction());
            // The walk is repeated, so the connection has to be unique; otherwise each pass would
            // add one more and a single change would start several syncs.
            if (Menu* sub = item->submenu()) {
                // Items added to a submenu later also get their keys.
                connect(sub, &Menu::itemsChanged, this, &Application::syncKeyEquivalents, Qt::UniqueConnection);
                add(sub);
            }
        }
    };
    add(mainMenu_);
}

void Application::syncKeyEquivalents() {
    for (Window* window : windows()) installKeyEquivalents(window->widget());
}

void Application::finishLaunching() {
    if (launched_) return;
    // Set before the delegate is told, so a callback that comes back here does not tell it twice.
    launched_ = true;
    syncKeyEquivalents();
    if (ApplicationDelegate* d = delegate()) d->applicationDidFinishLaunching();
}

int Application::run() {
    // A quit that came while the program was starting (a signal) needs no
    // windows: the loop below ends as soon as it runs.
    if (!isQuitting()) finishLaunching();
    running_ = true;
    const int code = QApplication::exec();
    running_ = false;
    return code;
}

void Application::terminate() { quitApplication(); }

// The argument has no effect. The key window is preferred, then the first visible one; with
// neither, nothing happens.
void Application::activate(bool) {
    if (Window* key = keyWindow()) {
        key->makeKey();
        return;
    }
    for (Window* w : windows())
        if (w->isVisible()) {
            w->makeKey();
            return;
        }
}

void Application::reopen() {
    bool anyVisible = false;
    for (Window* w : windows()) anyVisible = anyVisible || w->isVisible();
    ApplicationDelegate* d = delegate();
    const bool doDefault = d ? d->applicationShouldHandleReopen(anyVisible) : true;
    // The default acts only when no window is visible, and brings back just the first minimized
    // one in the order of windows().
    if (doDefault && !anyVisible) {
        for (Window* w : windows())
            if (w->isMiniaturized()) {
                w->deminiaturize();
                return;
            }
    }
}

// Builds folder/key-uid: key "app" for user 1000 with XDG_RUNTIME_DIR set to /run/user/1000 gives
// /run/user/1000/app-1000. The socket uses this path as it is and the lock file adds ".lock".
// `problem` is written only when the result is empty.
QString Application::instancePath(const QString& key, QString* problem) {
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // The temporary folder is shared by every account: the key lives in
        // a folder of this user's own there, which nobody else may enter.
        folder = QDir(QDir::tempPath()).filePath(QStringLiteral("tolkaro-runtime-") + QString::number(::getuid()));
        const QByteArray name = QFile::encodeName(folder);
        // EEXIST is the normal case after the first start. It says nothing about who made the
        // folder, so the checks below decide.
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            if (problem)
                *problem = QStringLiteral("cannot make %1 (%2)").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return {};
        }
        struct stat info {};
        // lstat does not follow links, so a symbolic link fails the directory test whatever it
        // points to. The mask 077 covers the group and other bits: mode 0700 passes, while 0750
        // leaves 050 and is refused.
        if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
            (info.st_mode & 077) != 0) {
            if (problem)
                *problem = QStringLiteral("%1 is not a folder of this account's own that only it may enter; remove it "
                                          "(or set XDG_RUNTIME_DIR) and start Tolkaro again")
                               .arg(folder);
            return {};
        }
    }
    return QDir(folder).filePath(key + QLatin1Char('-') + QString::number(::getuid()));
}

namespace {

// The processes, other than this one, that have the lock file open: the copy
// that holds the lock is one of them. The number the holder wrote into the
// file picks it out when it is among them; it is not trusted alone (it may be
// from a copy that ended, or not written yet).
QList<qint64> lockHolders(int fd) {
    // Device and inode together identify the file, whatever path a process opened it by. The
    // descriptor must still be open, so callers close it only after this call.
    struct stat lock {};
    if (::fstat(fd, &lock) != 0) return {};
    char buffer[32] = {};
    // One byte is held back so the buffer stays zero-ended. Text that is not a number turns into
    // 0, which counts as nothing written.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer - 1, 0);
    const qint64 written = got > 0 ? QByteArray(buffer, int(got)).trimmed().toLongLong() : 0;
    const qint64 self = QCoreApplication::applicationPid();
    QList<qint64> holders;
    DIR* processes = ::opendir("/proc");
    if (!processes) return {};
    while (const dirent* process = ::readdir(processes)) {
        char* end = nullptr;
        const qint64 pid = std::strtoll(process->d_name, &end, 10);
        // Drops entries that are not wholly a number, such as ".." or "self".
        if (!end || *end != '\0' || pid <= 0 || pid == self) continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* open = ::opendir(fds.c_str());
        if (!open) continue;  // gone, or another account's
        while (const dirent* entry = ::readdir(open)) {
            struct stat file {};
            // stat follows the entry to the open file itself, so its numbers can be compared with
            // those of the lock file.
            if (::stat((fds + '/' + entry->d_name).c_str(), &file) == 0 && file.st_dev == lock.st_dev &&
                file.st_ino == lock.st_ino) {
                holders.append(pid);
                // One match is enough; a process with several descriptors on the file is listed
                // once.
                break;
            }
        }
        ::closedir(open);
    }
    ::closedir(processes);
    // Other starts waiting for the lock have the file open too. If 120 and 345 are found and the
    // file says 120, only 120 is returned; if it says 99, both are.
    if (written > 0 && holders.contains(written)) return {written};
    return holders;
}

// "process 12" or "processes 12 14", for the messages below.
QString processWords(const QList<qint64>& pids) {
    QStringList numbers;
    for (qint64 pid : pids) numbers << QString::number(pid);
    return (pids.size() == 1 ? QStringLiteral("process ") : QStringLiteral("processes ")) + numbers.join(QLatin1Char(' '));
}

// Tries once without waiting. The kernel drops the lock when the last descriptor of this open file
// closes, so a crash releases it too.
bool takeLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Asks the copy listening at `path` to reopen; true when it answered that it did.
bool askToReopen(const QString& path) {
    QLocalSocket probe;
    probe.connectToServer(path);
    // The waiting calls of QLocalSocket need no event loop, so this works before run().
    if (!probe.waitForConnected(300)) return false;
    probe.write("reopen\n");
    if (!probe.waitForBytesWritten(300)) return false;
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // The answer may come in pieces, so it is gathered up to the newline. If the other copy drops
    // the connection, the wait fails and the answer stays without "shown", which gives false.
    while (!answer.contains('\n') && clock.elapsed() < 1000) {
        if (!probe.waitForReadyRead(int(1000 - clock.elapsed()))) break;
        answer += probe.readAll();
    }
    return answer.startsWith("shown");
}

void say(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

}  // namespace

Application::InstanceRole Application::becomePrimaryInstance(const QString& key) {
    QString problem;
    const QString path = instancePath(key, &problem);
    if (path.isEmpty()) {
        // Run alone rather than trust a place another account could control.
        say(QStringLiteral("Tolkaro: %1; running without the single-copy check").arg(problem));
        return InstanceRole::primary;
    }
    const QByteArray lockPath = QFile::encodeName(path + QStringLiteral(".lock"));
    // The file may be left from an earlier run; its existence means nothing, only the lock on it
    // does. O_CLOEXEC keeps programs started from here from inheriting the descriptor and holding
    // the lock after this copy has ended. O_NOFOLLOW makes the open fail on a symbolic link.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        say(QStringLiteral("Tolkaro: cannot open %1 (%2); running without the single-copy check")
                .arg(QString::fromLocal8Bit(lockPath), QString::fromLocal8Bit(std::strerror(errno))));
        return InstanceRole::primary;
    }
    if (!takeLock(fd)) {
        if (askToReopen(path)) {
            // Looked up before the close, because lockHolders reads through this descriptor.
            const QList<qint64> holders = lockHolders(fd);
            ::close(fd);
            say(holders.isEmpty() ? QStringLiteral("Tolkaro already runs; its window was brought forward.")
                                  : QStringLiteral("Tolkaro already runs (%1); its window was brought forward.")
                                        .arg(processWords(holders)));
            return InstanceRole::reopenedOther;
        }
        // A copy that is quitting ends within the quit deadline; wait for it.
        say(QStringLiteral("Tolkaro: another copy does not answer; waiting for it to end..."));
        QElapsedTimer clock;
        clock.start();
        bool locked = false;
        while (!(locked = takeLock(fd)) && clock.elapsed() < kQuitDeadlineMs + 500) QThread::msleep(25);
        // When the lock was gained, the other copy has ended, and this start goes on below as the
        // primary one.
        if (!locked) {
            const QList<qint64> holders = lockHolders(fd);
            ::close(fd);
            if (holders.isEmpty()) {
                say(QStringLiteral("Tolkaro: another copy is running but does not answer, and its process could "
                                   "not be found. End the process that holds %1 (fuser -v %1 names it) and start "
                                   "Tolkaro again.")
                        .arg(QString::fromLocal8Bit(lockPath)));
            } else {
                QStringList numbers;
                for (qint64 pid : holders) numbers << QString::number(pid);
                say(QStringLiteral("Tolkaro: another copy (%1) is running but does not answer. "
                                   "End it (kill %2) and start Tolkaro again.")
                        .arg(processWords(holders), numbers.join(QLatin1Char(' '))));
            }
            return InstanceRole::otherNotAnswering;
        }
    }
    if (instanceLockFd_ >= 0) ::close(instanceLockFd_);
    // Kept open on purpose: closing it would release the lock.
    instanceLockFd_ = fd;
    const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    // Emptied first so a longer old number leaves no digits behind: "678" and a newline written
    // over "12345" would otherwise leave a stray 5 after it. A failure here costs only the hint
    // for lockHolders; the lock still holds.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), size_t(pid.size()), 0) != pid.size())
        say(QStringLiteral("Tolkaro: cannot write %1").arg(QString::fromLocal8Bit(lockPath)));

    delete instanceServer_;
    instanceServer_ = new QLocalServer(this);
    instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
    // Must come after the lock is taken. Any earlier, it could remove the socket of a copy that is
    // still running, and later starts could not reach it.
    QLocalServer::removeServer(path);  // a socket left by a copy that crashed
    if (!instanceServer_->listen(path)) {
        say(QStringLiteral("Tolkaro: cannot listen on %1 (%2); a second start will not find this copy")
                .arg(path, instanceServer_->errorString()));
        return InstanceRole::primary;  // run alone rather than not at all
    }
    connect(instanceServer_, &QLocalServer::newConnection, this, [this] {
        // Several connections may be waiting behind one signal, so they are taken until none is
        // left.
        while (QLocalSocket* peer = instanceServer_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                // Only the one word is understood; anything else is ignored.
                // A copy that is quitting does not answer, so the new start
                // waits for it to end and runs itself.
                if (isQuitting()) {
                    // Dropping the connection ends the other side's wait early, so it moves on to
                    // waiting for the lock.
                    peer->abort();
                    return;
                }
                if (peer->readAll().startsWith("reopen")) {
                    // Called before the answer is written, so "shown" is sent only once reopen()
                    // has returned.
                    reopen();
                    peer->write("shown\n");
                    peer->flush();
                }
                peer->disconnectFromServer();
            });
            // The server owns its sockets, so without this they would pile up until the server is
            // deleted.
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return InstanceRole::primary;
}

std::vector<Window*> Application::windows() const { return Window::allWindows(); }

Window* Application::keyWindow() const {
    for (Window* w : windows())
        if (w->isKeyWindow()) return w;
    return nullptr;
}

void Application::lastWindowClosed() {
    ApplicationDelegate* d = delegate();
    if (d && d->applicationShouldTerminateAfterLastWindowClosed()) terminate();
}

ApplicationDelegate* Application::delegate() const {
    // For a destroyed QObject delegate the plain pointer dangles, so the QPointer is asked first.
    if (delegateIsObject_ && !delegateObject_) return nullptr;
    return delegate_;
}

}  // namespace ui
