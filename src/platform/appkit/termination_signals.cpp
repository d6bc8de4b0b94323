#include "platform/appkit/termination_signals.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ui {

namespace {

// [0] is written by the signal handler and by quitApplication(), [1] is read
// by the watcher thread.
int signalPipe[2] = {-1, -1};
bool quitting = false;
// Set by the watcher as soon as a signal comes, before the main thread has
// taken the quit.
std::atomic<bool> signalled{false};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Written by quitApplication(): the quit has begun on the main thread; the
// watcher only has to hold the deadline.
constexpr char kQuitBegun = 'Q';

void onSignal(int number) {
    // Only async-signal-safe calls here: the next signal of any kind ends the
    // program the default way, in case the orderly quit hangs.
    for (int sig : kSignals) std::signal(sig, SIG_DFL);
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}

void watch() {
    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(signalPipe[1], &byte, 1);
        if (got == 1) break;
        if (got < 0 && errno == EINTR) continue;
        return;
    }
    if (byte != kQuitBegun) {
        signalled = true;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { quitApplication(); }, Qt::QueuedConnection);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kQuitDeadlineMs));
    static const char message[] = "Tolkaro: quitting took too long; ending now\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(0);
}

}  // namespace

bool isQuitting() { return quitting || signalled; }

void quitApplication() {
    if (quitting) return;
    quitting = true;
    if (signalPipe[0] >= 0) {
        const char byte = kQuitBegun;
        [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    }
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // Ends the running event loops now, and any loop that starts later (the
    // main loop when the quit came before it, a wait on the keychain inside a
    // destructor). QCoreApplication::quit() would ask every window first, and
    // one open window that only hides on close (the floating subtitles beside
    // the main window) would cancel the quit.
    QCoreApplication::exit(0);
    auto* repeat = new QTimer(app);
    repeat->setInterval(20);
    QObject::connect(repeat, &QTimer::timeout, app, [] { QCoreApplication::exit(0); });
    repeat->start();
}

void quitOnTerminationSignals() {
    auto* app = QCoreApplication::instance();
    if (!app || signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    std::thread(watch).detach();
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

}  // namespace ui
