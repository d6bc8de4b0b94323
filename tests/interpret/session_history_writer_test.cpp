#include "history/session_history_writer.h"

#include "store/defaults_fixture.h"
#include "history/saved_session_list.h"
#include "support/private_mounts.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char* const kChildPathVariable = "TOLKARO_SESSION_WRITER_PATH";
const char* const kChildHoldVariable = "TOLKARO_SESSION_WRITER_HOLD_AT";
constexpr int kRowsPerStep = 500;

VtTranslationHistoryDetailsModel numberedRow(int i) {
    VtTranslationHistoryDetailsModel row;
    row.index = i;
    row.time = QStringLiteral("2026-12-12 10:00:00");
    row.sourceText = QStringLiteral("第%1句，长度和平常的一句话差不多。").arg(i);
    row.resultText = QStringLiteral("Sentence %1, about as long as usual.").arg(i);
    return row;
}

VtHistoryListModel runningEntry() {
    VtHistoryListModel entry;
    entry.fileName = QStringLiteral("1765533600");
    entry.title = QStringLiteral("同声传译");
    return entry;
}

class SessionHistoryWriterTest : public DefaultsFixture {};

// The user deletes a running session's entry from the history: the next
// deferred write, a flush and the finish all leave it deleted.
TEST_F(SessionHistoryWriterTest, AnEntryDeletedFromTheHistoryIsNeverWrittenBack) {
    SessionHistoryWriter writer;
    writer.setDelayMs(50);
    std::vector<VtTranslationHistoryDetailsModel> rows;
    VtHistoryListModel entry;
    entry.fileName = QStringLiteral("1765533600");
    entry.title = QStringLiteral("同声传译");
    writer.begin(entry, [&rows] { return rows; });
    ASSERT_EQ(SavedSessionList::load().sessions.size(), 1u);
    rows.emplace_back();
    writer.changed();
    ASSERT_TRUE(waitUntil([&] { return !writer.isPending(); }));
    ASSERT_EQ(SavedSessionList::load().sessions.at(0).models.size(), 1u);

    SavedSessionList list = SavedSessionList::load();
    list.sessions.clear();
    list.save();

    rows.emplace_back();
    writer.changed();
    ASSERT_TRUE(waitUntil([&] { return !writer.isPending(); }));
    EXPECT_TRUE(SavedSessionList::load().sessions.empty());
    EXPECT_FALSE(writer.hasEntry()) << "the writer lets the deleted entry go";
    writer.changed();
    writer.flush();
    writer.finish();
    EXPECT_TRUE(SavedSessionList::load().sessions.empty());
    // A page that makes the entry again at its next sentence (the recognition
    // page does) does not bring it back either.
    writer.begin(entry, [&rows] { return rows; });
    EXPECT_TRUE(SavedSessionList::load().sessions.empty());
    EXPECT_FALSE(writer.hasEntry());

    // A new session of the same page is written again.
    entry.fileName = QStringLiteral("1765533700");
    writer.begin(entry, [&rows] { return rows; });
    EXPECT_EQ(SavedSessionList::load().sessions.size(), 1u);
}

// Run only as the child of the test below: a session that grows and is
// written in the background, step after step. From the third step on, the
// store's thread stops for good after the given number of pieces of an
// element write, inside the write, and says so: the parent kills it there.
TEST(SessionHistoryWriterChild, WritesUntilHeld) {
    const QString path = qEnvironmentVariable(kChildPathVariable);
    if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of SessionHistoryWriterTest.AKillInTheMiddleOfASave...";
    const size_t holdAt = size_t(qEnvironmentVariableIntValue(kChildHoldVariable));
    static std::atomic<bool> armed = false;
    Defaults::setPieceWrittenHook([holdAt](size_t written) {
        if (!armed || written != holdAt) return;
        std::printf("holding after %zu pieces\n", written);
        std::fflush(stdout);
        for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(path, keychain));
    Defaults::shared().setValue(QStringLiteral("large"), QString(1024 * 1024, QLatin1Char('x')));
    // Earlier sessions in the list, as a user has them.
    Defaults::shared().set(Defaults::Key<std::vector<VtHistoryListModel>>{QStringLiteral("historys"), {}},
                           {VtHistoryListModel{1, QStringLiteral("甲"), {}, QStringLiteral("1"), 0, 0, {numberedRow(0)}}});
    std::vector<VtTranslationHistoryDetailsModel> rows;
    SessionHistoryWriter writer;
    writer.setDelayMs(1);
    writer.begin(runningEntry(), [&rows] { return rows; });
    for (int step = 1;; ++step) {
        for (int i = 0; i < kRowsPerStep; ++i) rows.push_back(numberedRow(int(rows.size())));
        writer.changed();
        armed = step >= 3;
        if (step % 2 == 0) {
            writer.flush();
        } else {
            // The deferred write: its text made on a worker, the rows by the store's thread.
            const int before = writer.writes();
            writer.startWrite();
            waitUntil([&] { return writer.writes() > before; }, 60000);
            Defaults::shared().waitForWrites();
        }
        std::printf("wrote %d\n", step);
        std::fflush(stdout);
    }
}

// The writer is killed (SIGKILL) in the middle of writing a long session's
// entry, after its first piece or after many: the store read back afterwards
// holds the session as the last whole write left it (two steps of rows, every
// row intact), the earlier session and the unrelated entry.
TEST_F(SessionHistoryWriterTest, AKillInTheMiddleOfASaveLeavesTheLastWholeSave) {
    for (const int holdAt : {1, 40, 150}) {
        SCOPED_TRACE(testing::Message() << "killed after " << holdAt << " pieces");
        Defaults::setShared(nullptr);
        for (const char* companion : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(companion));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildPathVariable), path);
        environment.insert(QString::fromLatin1(kChildHoldVariable), QString::number(holdAt));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SessionHistoryWriterChild.WritesUntilHeld")});
        ASSERT_TRUE(child.waitForStarted(10000));
        // Waits for the child to say it is held, or to end.
        QByteArray output;
        while (!output.contains("holding") && child.state() == QProcess::Running) {
            child.waitForReadyRead(1000);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains("holding")) << output.toStdString();
        ASSERT_TRUE(output.contains("wrote 2\n")) << output.toStdString();
        EXPECT_FALSE(output.contains("wrote 3\n")) << "held in the third step's write";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        reopen();
        const std::vector<VtHistoryListModel> sessions = SavedSessionList::load(QStringLiteral("historys")).sessions;
        ASSERT_EQ(sessions.size(), 2u) << "the store holds both sessions whole";
        EXPECT_EQ(sessions[0].title, QStringLiteral("甲"));
        const VtHistoryListModel& running = sessions[1];
        EXPECT_EQ(running.fileName, runningEntry().fileName);
        ASSERT_EQ(running.models.size(), size_t(2 * kRowsPerStep)) << "the second step's write, whole";
        for (size_t i = 0; i < running.models.size(); ++i) {
            if (running.models[i] != numberedRow(int(i))) {
                ADD_FAILURE() << "row " << i << " differs";
                break;
            }
        }
        EXPECT_EQ(defaults().string(QStringLiteral("large"))->size(), 1024 * 1024);
        EXPECT_TRUE(filesBeside(QStringLiteral("preferences.sqlite.corrupt-*")).isEmpty());
    }
}

// A session whose first write, and whose write at the stop, the disk did
// not take is written whole by its next write: with another connection
// holding the write lock past the busy wait, and with a full disk (a small
// file system mounted for the test in a mount namespace of its own).
TEST_F(SessionHistoryWriterTest, ASessionWhoseWritesTheDiskDidNotTakeIsWrittenWholeLater) {
    if (!runsInPrivateMounts())
        return; // the run in the private mount namespace said how it went
    BusyWaitFor shortWait(300);
    const QString folder = dir.filePath(QStringLiteral("small-disk"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    ASSERT_TRUE(mountSmallDisk(folder, 3 * 1024 * 1024, &error)) << error.toStdString();
    std::optional<HeldWriteLock> lock;
    struct Case {
        const char* what;
        Defaults::WriteProblem problem;
        std::function<void(const QString& path)> block;
        std::function<void()> unblock;
    };
    const Case cases[] = {
        {"another connection holds the write lock past the busy wait", Defaults::WriteProblem::busy,
         [&](const QString& path) { lock.emplace(path); }, [&] { lock.reset(); }},
        {"the disk is full", Defaults::WriteProblem::diskFull, [&](const QString&) { ASSERT_TRUE(fillUp(folder, nullptr)); },
         [&] { QFile::remove(folder + QStringLiteral("/filler")); }},
    };
    const QString keyName = QStringLiteral("historys");
    const auto saved = [&] { return SavedSessionList::load(keyName).sessions; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = folder + QStringLiteral("/%1/preferences.sqlite").arg(&c - cases);
        platform::MemoryKeychain keychain;
        Defaults::setShared(std::make_unique<Defaults>(path, keychain));
        Defaults::shared().setValue(QStringLiteral("opened"), 1);
        ToldWriteProblems told;
        std::vector<VtTranslationHistoryDetailsModel> rows;
        const auto addRows = [&rows](int count) {
            for (int i = 0; i < count; ++i) rows.push_back(numberedRow(int(rows.size())));
        };
        addRows(50);
        SessionHistoryWriter writer;
        writer.setDelayMs(1);

        c.block(path);
        writer.begin(runningEntry(), [&rows] { return rows; }, keyName);
        Defaults::shared().waitForWrites();
        EXPECT_FALSE(writer.isSaved());
        ASSERT_TRUE(waitUntil([&] { return !told.problems.empty(); }));
        EXPECT_EQ(told.problems.front(), c.problem);
        EXPECT_EQ(saved().size(), 1u) << "the run reads the session it wrote";
        c.unblock();

        // The next deferred write writes the whole session.
        addRows(3);
        writer.changed();
        ASSERT_TRUE(waitUntil([&] { return !writer.isPending() && writer.isSaved(); }, 30000));
        ASSERT_EQ(saved().size(), 1u);
        EXPECT_EQ(saved()[0].models.size(), rows.size());

        // The write at the stop is held back: the store keeps it and writes
        // it whole once the disk takes it, with nothing more asked of the
        // writer, which is done with the session.
        c.block(path);
        addRows(100);
        writer.changed();
        writer.finish();
        EXPECT_FALSE(writer.isSaved());
        EXPECT_EQ(Defaults::shared().lastElementWrite(keyName, writer.savedFileName()),
                  Defaults::ElementWriteState::waiting);
        c.unblock();
        ASSERT_TRUE(waitUntil([&] { return writer.isSaved(); }, 30000));
        const std::vector<VtHistoryListModel> sessions = saved();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_TRUE(sessions[0].models == rows);
        Defaults::setShared(nullptr);
    }
}

}  // namespace
