#include "shell/crash_reporter.h"

#include <QDir>
#include <QStandardPaths>
#include <backward.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Fixed before any crash, so the handler allocates nothing of its own to
// find where to write.
char gFolder[4096];
bool gStarted = false;
const int kSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE};

void writeReport(int signal, void* context) {
    char path[4200];
    const std::time_t now = std::time(nullptr);
    std::snprintf(path, sizeof path, "%s/crash-%lld-%d.txt", gFolder, static_cast<long long>(now),
                  static_cast<int>(getpid()));
    std::FILE* file = std::fopen(path, "w");
    if (!file) return;
    std::fprintf(file, "Tolkaro crash report\nsignal: %d (%s)\ntime: %lld\npid: %d\n\n", signal, strsignal(signal),
                 static_cast<long long>(now), static_cast<int>(getpid()));
    backward::StackTrace trace;
    auto* uctx = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    void* pc = uctx ? reinterpret_cast<void*>(uctx->uc_mcontext.gregs[REG_RIP]) : nullptr;
#elif defined(__aarch64__)
    void* pc = uctx ? reinterpret_cast<void*>(uctx->uc_mcontext.pc) : nullptr;
#else
    void* pc = nullptr;
#endif
    if (pc)
        trace.load_from(pc, 32, uctx, nullptr);
    else
        trace.load_here(32);
    backward::Printer printer;
    printer.color_mode = backward::ColorMode::never;
    printer.address = true;
    printer.print(trace, file);
    std::fclose(file);
}

void handleSignal(int signal, siginfo_t*, void* context) {
    writeReport(signal, context);
    // End the process the way the signal would have.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

}  // namespace

QString CrashReporter::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/crash-reports");
}

bool CrashReporter::isStarted() { return gStarted; }

bool CrashReporter::start(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    const QByteArray encoded = QFile::encodeName(QDir(folder).absolutePath());
    if (encoded.size() >= int(sizeof gFolder)) return false;
    std::memcpy(gFolder, encoded.constData(), encoded.size() + 1);
    if (gStarted) return true;
    // An alternate stack so that a stack overflow can still be reported; the
    // symbol reader needs a good deal of it.
    static char altStack[4 << 20];
    stack_t stack{};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    sigaltstack(&stack, nullptr);
    for (int signal : kSignals) {
        struct sigaction action {};
        action.sa_sigaction = handleSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
    gStarted = true;
    return true;
}
