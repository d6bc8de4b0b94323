/*
 * Gives a test small, read-only or full file systems inside a mount namespace of its own.
 * runsInPrivateMounts starts the executable again under unshare for the current test alone and
 * reports that run's outcome here. It returns true only in the second run, where the mounting
 * helpers are meant to be called.
 */
#include "support/private_mounts.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace {

// Marks the second run; without it that run would start another, and so on without end.
const char* const kInsideVariable = "TOLKARO_TEST_PRIVATE_MOUNTS";

bool failed(QString* error, const QString& what) {
    if (error) *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

} // namespace

// Needs a running test, whose name becomes the filter. On false the caller returns at once: the
// outcome is already reported, and the body must not run here.
bool runsInPrivateMounts() {
    if (qEnvironmentVariable(kInsideVariable) == QLatin1String("1")) return true;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"), {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                                         QStringLiteral("private"), QCoreApplication::applicationFilePath(),
                                         QStringLiteral("--gtest_filter=") + name});
    if (!run.waitForStarted()) {
        // GTEST_SKIP returns without a value, which a bool function cannot do, so a lambda holds
        // it.
        [] { GTEST_SKIP() << "no private mount namespace: unshare cannot be started"; }();
        return false;
    }
    run.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(run.readAll());
    if (!output.contains(QStringLiteral("[ RUN      ]"))) {
        [&] { GTEST_SKIP() << "no private mount namespace: " << output.trimmed().toStdString(); }();
        return false;
    }
    // A skipped test also exits with 0, so this comes before the exit code, or the skip would
    // count as a pass.
    if (output.contains(QStringLiteral("[  SKIPPED ]"))) {
        [&] { GTEST_SKIP() << "skipped in the private mount namespace:\n" << output.toStdString(); }();
        return false;
    }
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        ADD_FAILURE() << "the run in a private mount namespace failed:\n" << output.toStdString();
    return false;
}

bool mountSmallDisk(const QString& folder, qint64 bytes, QString* error) {
    const QByteArray target = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    if (::mount("tmpfs", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
        return failed(error, QStringLiteral("mount a tmpfs on ") + folder);
    return true;
}

// Binding the folder onto itself makes it a mount point, so the read-only flag covers it and not
// the file system around it.
bool mountReadOnly(const QString& folder, QString* error) { return bindReadOnly(folder, folder, error); }

bool bindReadOnly(const QString& source, const QString& target, QString* error) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0)
        return failed(error, QStringLiteral("bind ") + source + QStringLiteral(" on ") + target);
    // A bind mount takes the read-only flag only when remounted.
    if (::mount(nullptr, to.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return failed(error, QStringLiteral("remount read-only ") + target);
    return true;
}

bool fillUp(const QString& folder, QString* error) {
    QFile filler(folder + QStringLiteral("/filler"));
    // Unbuffered, so that each write meets the full disk itself and its result tells.
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(error, QStringLiteral("make a file in ") + folder);
    // Smaller and smaller blocks, down to one byte: nothing is left.
    for (qint64 block = 64 * 1024; block > 0; block /= 2) {
        const QByteArray zeros(block, '\0');
        // A short or failed write halves the block: 65536, 32768, down to 1, then 1 / 2 gives 0
        // and ends the loop.
        while (filler.write(zeros) == block) {
        }
    }
    return true;
}

bool unmount(const QString& folder, QString* error) {
    // Without flags this fails while a file in the mount is still open.
    if (::umount2(QFile::encodeName(folder).constData(), 0) != 0)
        return failed(error, QStringLiteral("unmount ") + folder);
    return true;
}
