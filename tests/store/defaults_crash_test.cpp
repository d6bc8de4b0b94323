#include "defaults_fixture.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

namespace {

const char* const kChildPathVariable = "TOLKARO_DEFAULTS_WRITER_PATH";
const int kFillLength = 4 * 1024 * 1024;
// For a child that hangs: above what a loaded machine needs (a round took
// 10 s at load 35 on 8 cores, 42 s under ThreadSanitizer at load 45), below
// the test's own time limit.
const int kChildBoundMs = 100000;

Defaults::Key<QString> blobKey() { return {QStringLiteral("blob"), {}}; }

// "<serial>:" followed by one letter repeated: a torn value is easy to see.
QString blob(int serial) {
    return QString::number(serial) + QLatin1Char(':') + QString(kFillLength, QChar(u'a' + serial % 26));
}

} // namespace

// Run only as the child of the test below: writes large values until killed.
TEST(DefaultsCrashChild, WritesUntilKilled) {
    const QString path = qEnvironmentVariable(kChildPathVariable);
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the child of DefaultsFixture.KillInTheMiddleOfAWriteKeepsAReadableDocument";
    platform::MemoryKeychain keychain;
    Defaults store(path, keychain);
    for (int serial = 1;; ++serial) {
        store.set(blobKey(), blob(serial));
        std::printf("wrote %d\n", serial);
        std::fflush(stdout);
    }
}

TEST_F(DefaultsFixture, KillInTheMiddleOfAWriteKeepsAReadableDocument) {
#if defined(__SANITIZE_THREAD__)
    // Qt starts the child with the parent's memory shared until it execs, so
    // ThreadSanitizer's bookkeeping for the child's fork lands in this
    // process: from then on it takes this process for a child of a fork with
    // threads ("starting new threads after multi-threaded fork"), no longer
    // sees the main thread's locks, and reports the tests after this one
    // against the main thread's last access it saw. Alone (as ctest runs
    // each test) nothing runs after it.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() > 1)
        GTEST_SKIP() << "runs alone under ThreadSanitizer";
#endif
    defaults().set(blobKey(), blob(0));
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildPathVariable), path);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DefaultsCrashChild.WritesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(10000));

        // Wait until the child has finished at least one write, then kill it at
        // a random moment of a later one. Its start and two writes take a few
        // seconds, many times that under a sanitizer on a loaded machine: the
        // bound is for a child that hangs. A child that ends on its own (a
        // sanitizer's report ends it) is said with what it wrote to its error
        // stream.
        QByteArray output;
        const bool wrote = waitUntil(
            [&] {
                output += child.readAllStandardOutput();
                return output.contains("wrote 2") || child.state() == QProcess::NotRunning;
            },
            kChildBoundMs);
        ASSERT_TRUE(wrote && output.contains("wrote 2"))
            << (wrote ? "the child ended" : "the child still runs") << ", its output:\n"
            << output.toStdString() << "\nits errors:\n" << child.readAllStandardError().toStdString();
        QThread::msleep(QRandomGenerator::global()->bounded(30));
        child.kill();
        ASSERT_TRUE(child.waitForFinished(kChildBoundMs));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit)
            << "the child ended on its own (code " << child.exitCode() << ") before it was killed, its errors:\n"
            << child.readAllStandardError().toStdString();

        Defaults& store = reopen();
        const QString value = store.get(blobKey());
        const qsizetype colon = value.indexOf(QLatin1Char(':'));
        ASSERT_GT(colon, 0) << "the document holds no complete value";
        const int serial = value.left(colon).toInt();
        EXPECT_EQ(value, blob(serial));
        const QStringList backups =
            QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("preferences.sqlite.corrupt-*")});
        EXPECT_TRUE(backups.isEmpty()) << "the document was torn";
    }
}
