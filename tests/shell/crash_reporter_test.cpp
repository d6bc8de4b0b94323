#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "shell/crash_reporter.h"

namespace {

// The text of the one report in `folder`.
void readTheOneReport(const QString& folder, QString* report) {
    const QStringList reports = QDir(folder).entryList(QStringList{QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile file(QDir(folder).filePath(reports.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    *report = QString::fromUtf8(file.readAll());
}

// A write to address 0 that every build type makes: the pointer is read
// from memory at the write, so no optimiser can know it is null (a pointer
// known null lets the optimiser drop the write or put a trap in its place).
[[gnu::noinline]] void crashHere() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

TEST(CrashReporterDeathTest, WritesAReportWithAStackTraceThenDies) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer catches the deliberate null write before the crash reporter sees the "
                    "signal: this test runs in builds without sanitizers";
#endif
    // The child is a fork of this process, so it writes where the parent looks.
    GTEST_FLAG_SET(death_test_style, "fast");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("crash-reports"));
    EXPECT_EXIT(
        {
            CrashReporter::start(folder);
            crashHere();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    QString report;
    ASSERT_NO_FATAL_FAILURE(readTheOneReport(folder, &report));
    EXPECT_TRUE(report.contains(QStringLiteral("signal: 11"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("address: 0x0\n"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("crashHere"))) << report.toStdString();
}

// Frees a block of a size the allocator keeps in its arena (not in a
// per-thread cache, not mapped on its own) twice: the allocator notices the
// second free while it holds the arena's lock and aborts right there.
[[gnu::noinline]] void freeTwiceInsideTheAllocator() {
    // Another thread has run, so the allocator takes its lock from now on.
    std::thread([] {}).join();
    void* volatile block = std::malloc(4000);
    void* volatile guard = std::malloc(4000);  // keeps the block off the arena's top
    std::free(block);
    std::free(block);
    std::free(guard);
}

// The report of a crash that happens while the allocator's lock is held: the
// handler must neither wait for that lock nor leave an empty report, and the
// process must end (a handler that allocates hangs here for ever).
TEST(CrashReporterTest, ACrashInsideTheAllocatorStillEndsTheProcessWithAReport) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer owns the allocator and reports the double free itself: this test runs in "
                    "builds without sanitizers";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("crash-reports"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CrashReporter::start(folder);
        freeTwiceInsideTheAllocator();
        ::_exit(0);
    }
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    pid_t ended = 0;
    // A generous bound for a busy machine; the report takes milliseconds.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && clock.elapsed() < 20000) ::usleep(10000);
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the crashed process still ran after 20 s";
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    QString report;
    ASSERT_NO_FATAL_FAILURE(readTheOneReport(folder, &report));
    EXPECT_TRUE(report.contains(QStringLiteral("signal: 6 (SIGABRT)"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("#0 "))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("freeTwiceInsideTheAllocator"))) << report.toStdString();
}

TEST(CrashReporterTest, DefaultFolderIsUnderTheUsersDataFolder) {
    EXPECT_TRUE(CrashReporter::defaultFolder().endsWith(QStringLiteral("/crash-reports")));
    EXPECT_FALSE(CrashReporter::start(QStringLiteral("/proc/no-such-place/reports")));
}

}  // namespace
