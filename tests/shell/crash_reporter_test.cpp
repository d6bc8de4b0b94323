#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>

#include "shell/crash_reporter.h"

namespace {

[[gnu::noinline]] void crashHere() {
    volatile int* nowhere = nullptr;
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
    const QStringList reports = QDir(folder).entryList(QStringList{QStringLiteral("crash-*.txt")}, QDir::Files);
    ASSERT_EQ(reports.size(), 1);
    QFile file(QDir(folder).filePath(reports.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString report = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(report.contains(QStringLiteral("signal: 11"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("crashHere"))) << report.toStdString();
}

TEST(CrashReporterTest, DefaultFolderIsUnderTheUsersDataFolder) {
    EXPECT_TRUE(CrashReporter::defaultFolder().endsWith(QStringLiteral("/crash-reports")));
    EXPECT_FALSE(CrashReporter::start(QStringLiteral("/proc/no-such-place/reports")));
}

}  // namespace
