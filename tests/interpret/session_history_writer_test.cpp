#include "interpret/session_history_writer.h"

#include "api/defaults_fixture.h"
#include "history/saved_session_list.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char* const kChildPathVariable = "TOLKARO_SESSION_WRITER_PATH";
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
// written in the background until the process is killed.
TEST(SessionHistoryWriterChild, WritesUntilKilled) {
    const QString path = qEnvironmentVariable(kChildPathVariable);
    if (path.isEmpty()) GTEST_SKIP() << "runs only as the child of SessionHistoryWriterTest.AKillInTheMiddleOfASave...";
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(path, keychain));
    // A large unrelated entry makes writing the file most of each save.
    Defaults::shared().setValue(QStringLiteral("large"), QString(8 * 1024 * 1024, QLatin1Char('x')));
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
        if (step % 2 == 0) {
            writer.flush();
        } else {
            // The deferred write: its text made on a worker, the file by the store's writer.
            const int before = writer.writes();
            writer.startWrite();
            waitUntil([&] { return writer.writes() > before; }, 60000);
        }
        std::printf("wrote %d\n", step);
        std::fflush(stdout);
    }
}

// The process is killed (SIGKILL) while a long session is being saved: the
// document read back afterwards is whole, with the session as one of its
// saves left it, every row intact, and the earlier session kept.
TEST_F(SessionHistoryWriterTest, AKillInTheMiddleOfASaveLeavesTheLastWholeSave) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(path);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildPathVariable), path);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=SessionHistoryWriterChild.WritesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(10000));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        const QByteArray enough = "wrote " + QByteArray::number(2 + round);
        while (!output.contains(enough) && clock.elapsed() < 60000) {
            child.waitForReadyRead(20);
            output += child.readAllStandardOutput();
        }
        ASSERT_TRUE(output.contains(enough)) << output.toStdString();
        // Killed while the next save is being written: a file other than the
        // document is growing beside it, or the document itself is shorter
        // than a whole one.
        const QDir folder = QFileInfo(path).absolutePath();
        const qint64 whole = QFileInfo(path).size();
        bool inTheMiddle = false;
        clock.restart();
        while (!inTheMiddle && clock.elapsed() < 30000) {
            for (const QFileInfo& file : folder.entryInfoList(QDir::Files)) {
                if (file.fileName() == QFileInfo(path).fileName() ? file.size() < whole : file.size() > 0)
                    inTheMiddle = true;
            }
        }
        ASSERT_TRUE(inTheMiddle) << "no save was seen being written";
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        reopen();
        const std::vector<VtHistoryListModel> sessions = SavedSessionList::load(QStringLiteral("historys")).sessions;
        ASSERT_EQ(sessions.size(), 2u) << "the document holds both sessions whole";
        EXPECT_EQ(sessions[0].title, QStringLiteral("甲"));
        const VtHistoryListModel& running = sessions[1];
        EXPECT_EQ(running.fileName, runningEntry().fileName);
        ASSERT_GE(running.models.size(), size_t(kRowsPerStep)) << "at least the saves reported are there";
        EXPECT_EQ(running.models.size() % kRowsPerStep, 0u) << "one save's rows, none torn";
        for (size_t i = 0; i < running.models.size(); ++i) {
            if (running.models[i] != numberedRow(int(i))) {
                ADD_FAILURE() << "row " << i << " differs";
                break;
            }
        }
        EXPECT_TRUE(QDir(QFileInfo(path).absolutePath())
                        .entryList({QStringLiteral("preferences.json.corrupt-*")})
                        .isEmpty());
    }
}

}  // namespace
