#include "live_window_test_fixture.h"

#include "support/alert_recorder.h"
#include "support/private_mounts.h"

#include <QFileInfo>
#include <QMap>

namespace {

using Step = speech::ScriptedSpeechBackend;

enum class Fault { none, readOnlyFolder, fullDisk };

// Live sessions over a store whose folder the disk takes no writes into.
class UnsavedSessionTest : public LiveWindowTest {
protected:
    void TearDown() override {
        LiveWindowTest::TearDown();
        QString error;
        if (mounted && !unmount(folder, &error)) ADD_FAILURE() << error.toStdString();
    }

    // From here on the store's folder takes no writes: mounted read-only, or
    // on a small disk that is then filled to its last byte. What is stored
    // (the signed-in user) still reads.
    void breakStore(Fault fault) {
        if (fault == Fault::none) return;
        folder = QFileInfo(path).absolutePath();
        Defaults::setShared(nullptr);
        QString error;
        if (fault == Fault::readOnlyFolder) {
            mounted = mountReadOnly(folder, &error);
            ASSERT_TRUE(mounted) << error.toStdString();
            reopen();
        } else {
            QMap<QString, QByteArray> files;
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                QFile file(QDir(folder).filePath(name));
                ASSERT_TRUE(file.open(QIODevice::ReadOnly));
                files.insert(name, file.readAll());
            }
            mounted = mountSmallDisk(folder, 1024 * 1024, &error);
            ASSERT_TRUE(mounted) << error.toStdString();
            for (auto file = files.begin(); file != files.end(); ++file) {
                QFile out(QDir(folder).filePath(file.key()));
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(file.value());
            }
            reopen();
            // Opened (its log and index made) before the disk fills.
            (void)defaults().get(DefaultsKeys::userInfo<UserBaseModel>());
            ASSERT_TRUE(fillUp(folder, &error)) << error.toStdString();
        }
        ASSERT_EQ(defaults().get(DefaultsKeys::userInfo<UserBaseModel>())->userId, QStringLiteral("u42"));
    }

    QString folder;
    bool mounted = false;
};

struct WriterCase {
    const char* name;
    Fault fault;
    bool saved;
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

class UnsavedWriterTest : public UnsavedSessionTest, public ::testing::WithParamInterface<WriterCase> {};

enum class Page { floating, headphones, speech };

struct PageCase {
    const char* name;
    Page page;
    Fault fault;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class UnsavedPageTest : public UnsavedSessionTest, public ::testing::WithParamInterface<PageCase> {
protected:
    // Starts a session of the page, gives it one sentence and stops it;
    // returns the session's file name.
    QString runOneSentence(Page which) {
        switch (which) {
        case Page::floating: {
            defaults().set(DefaultsKeys::tcTranslationType(), 1);
            openPage();
            pressStart();
            EXPECT_TRUE(waitUntil([&] { return backend->recognizersCreated() == 1; }));
            EXPECT_TRUE(waitCapturing());
            pushAudio();
            deliver(0, Step::recognized("Hello there.", {{"zh-Hans", "你好。"}}));
            EXPECT_EQ(page->dataArr().size(), 1u);
            pressStart();
            return page->fileName();
        }
        case Page::headphones: {
            auto* made = openHeadphones();
            click();
            EXPECT_TRUE(waitUntil([&] { return backend->isRunning(0); }));
            deliver(0, Step::recognized("Hello there.", {{"zh-Hans", "你好。"}}));
            EXPECT_EQ(made->dataArr().size(), 1u);
            click();
            return made->fileName();
        }
        case Page::speech: {
            auto* made = openSpeech();
            click();
            EXPECT_TRUE(waitUntil([&] { return backend->isRunning(0) && recorder->hasAudioDataSubject(); }));
            deliver(0, Step::recognized("Hello there."));
            EXPECT_EQ(made->dataArr().size(), 1u);
            click();
            return made->fileName();
        }
        }
        return {};
    }
};

} // namespace

// A session's writer says its entry is saved only when the disk took it.
// The run reads its entry where the disk took it or is to take it once
// space comes back, not where the disk refuses it for the run.
TEST_P(UnsavedWriterTest, IsSavedOnlyWhenTheDiskTookTheEntry) {
    const WriterCase& c = GetParam();
    if (c.fault != Fault::none && !runsInPrivateMounts()) return;
    breakStore(c.fault);
    std::vector<VtTranslationHistoryDetailsModel> rows(3);
    SessionHistoryWriter writer;
    VtHistoryListModel entry;
    entry.fileName = QStringLiteral("1765533600");
    writer.begin(entry, [&rows] { return rows; });
    rows.emplace_back();
    writer.changed();
    writer.finish();
    EXPECT_EQ(writer.isSaved(), c.saved);
    EXPECT_EQ(savedSessions().size(), c.saved || c.fault == Fault::fullDisk ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsavedWriterTest,
                         ::testing::Values(WriterCase{"writableFolder", Fault::none, true},
                                           WriterCase{"readOnlyFolder", Fault::readOnlyFolder, false},
                                           WriterCase{"fullDisk", Fault::fullDisk, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A live page whose session did not reach the saved history says so at its
// stop (or, on a full disk, that it waits to be saved), and where the
// session's recording stays; the history shows the session only while it
// waits to be saved.
TEST_P(UnsavedPageTest, AStopTellsTheSessionWasNotSavedAndWhereItsRecordingIs) {
    const PageCase& c = GetParam();
    if (!runsInPrivateMounts()) return;
    breakStore(c.fault);
    AlertRecorder alerts;
    const QString fileName = runOneSentence(c.page);
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    const QString recordingPath = recording->recordingPath(fileName);
    ASSERT_FALSE(recordingPath.isEmpty()) << "the recording stays";
    ASSERT_EQ(alerts.shown.size(), 1) << alerts.shown.join('\n').toStdString();
    // A full disk may take the sentences once space comes back: they wait
    // to be saved; a read-only folder takes nothing in this run.
    const QString title = c.fault == Fault::fullDisk ? QStringLiteral("本次会话的句子尚未保存|")
                                                     : QStringLiteral("本次会话的句子未能保存|");
    EXPECT_TRUE(alerts.shown[0].startsWith(title)) << alerts.shown[0].toStdString();
    EXPECT_TRUE(alerts.shown[0].contains(recordingPath)) << alerts.shown[0].toStdString();
    // Refused for the run, not for a while.
    if (c.fault != Fault::fullDisk) {
        EXPECT_FALSE(alerts.shown[0].contains(QStringLiteral("暂时"))) << alerts.shown[0].toStdString();
    }
    EXPECT_EQ(savedSessions().size(), c.fault == Fault::fullDisk ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsavedPageTest,
                         ::testing::Values(PageCase{"floatingReadOnly", Page::floating, Fault::readOnlyFolder},
                                           PageCase{"floatingFullDisk", Page::floating, Fault::fullDisk},
                                           PageCase{"headphonesReadOnly", Page::headphones, Fault::readOnlyFolder},
                                           PageCase{"speechFullDisk", Page::speech, Fault::fullDisk}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

class HeldStorePageTest : public UnsavedPageTest {};

} // namespace

// Another program holds the store across a live session's stop: the stop
// does not say the sentences are lost, but that they wait to be saved; once
// the lock goes they are written whole, with nothing more asked, and the
// user hears that they were saved.
TEST_P(HeldStorePageTest, AStopWhileAnotherProgramHoldsTheStoreSaysItWaitsAndThenThatItWasSaved) {
    AlertRecorder alerts;
    std::optional<HeldWriteLock> lock;
    lock.emplace(path);
    const QString fileName = runOneSentence(GetParam().page);
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    EXPECT_TRUE(alerts.shown[0].startsWith(QStringLiteral("本次会话的句子尚未保存|"))) << alerts.shown[0].toStdString();
    EXPECT_TRUE(alerts.shown[0].contains(recording->recordingPath(fileName))) << alerts.shown[0].toStdString();
    lock.reset();
    ASSERT_TRUE(waitUntil([&] { return alerts.shown.size() >= 2; }, 20000)) << alerts.shown.join('\n').toStdString();
    EXPECT_TRUE(alerts.shown[1].startsWith(QStringLiteral("本次会话的句子已保存|"))) << alerts.shown[1].toStdString();
    const std::vector<VtHistoryListModel> sessions = savedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].fileName, fileName);
    EXPECT_EQ(sessions[0].models.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldStorePageTest,
                         ::testing::Values(PageCase{"floating", Page::floating, Fault::none},
                                           PageCase{"headphones", Page::headphones, Fault::none},
                                           PageCase{"speech", Page::speech, Fault::none}),
                         [](const auto& info) { return std::string(info.param.name); });
