// The real quit road with changes another program's lock holds back: a
// termination signal, the watcher's deadline, the end of main(). The
// store's last try is bounded well within the deadline, and what the disk
// did not take is named in the log as lost with this run, never cut off by
// the deadline; a lock let go during the quit is used and the change
// written.

#include "store/defaults_fixture.h"
#include "platform/appkit/termination_signals.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

namespace {

const char* const kChildStore = "TOLKARO_TEST_QUIT_STORE";
const QString kFontSize = QStringLiteral("fontSize");

// In the child: a change the lock holds back, then the program's quit road
// as main() takes it once its event loop ended.
void runChild(const QString& path) {
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(path, keychain));
    Defaults::shared().setValue(kFontSize, 16);
    Defaults::shared().waitForTries();
    ui::quitOnTerminationSignals();
    std::printf("child ready\n");
    std::fflush(stdout);
    QCoreApplication::exec();
    Defaults::shared().endRun();
    Defaults::setShared(nullptr);
    std::printf("child ended\n");
    std::fflush(stdout);
}

} // namespace

TEST(QuitWrites, TheLastWriteEndsBeforeTheDeadlineAndSaysWhatIsLost) {
    if (qEnvironmentVariableIsSet(kChildStore)) {
        runChild(qEnvironmentVariable(kChildStore));
        return;
    }
    struct Case {
        const char* what;
        bool letGoAtTheSignal;
    };
    const Case cases[] = {{"the lock held through the quit", false}, {"the lock let go at the signal", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
        {
            platform::MemoryKeychain keychain;
            Defaults store(path, keychain);
            store.setValue(kFontSize, 14);
            store.waitForWrites();
        }
        std::optional<HeldWriteLock> lock;
        lock.emplace(path);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildStore), path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray said;
        QObject::connect(&child, &QProcess::readyRead, [&] { said += child.readAll(); });
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=QuitWrites.TheLastWriteEndsBeforeTheDeadlineAndSaysWhatIsLost")});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return said.contains("child ready"); }, 30000)) << said.toStdString();
        child.terminate();
        if (c.letGoAtTheSignal)
            lock.reset();
        ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 30000)) << said.toStdString();
        said += child.readAll();
        lock.reset();

        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_TRUE(said.contains("child ended")) << "the quit ran to its end:\n" << said.toStdString();
        EXPECT_FALSE(said.contains("quitting took too long")) << said.toStdString();
        platform::MemoryKeychain keychain;
        Defaults store(path, keychain);
        if (c.letGoAtTheSignal) {
            EXPECT_EQ(store.number(kFontSize), 16.0) << said.toStdString();
            EXPECT_FALSE(said.contains("lost with this run")) << said.toStdString();
        } else {
            EXPECT_EQ(store.number(kFontSize), 14.0);
            EXPECT_TRUE(said.contains("lost with this run: fontSize")) << said.toStdString();
        }
    }
}
