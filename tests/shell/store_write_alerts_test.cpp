#include "shell/store_write_alerts.h"

#include "store/defaults_fixture.h"
#include "support/alert_recorder.h"
#include "support/private_mounts.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <vector>

#include <optional>

namespace {

enum class Fault { readOnlyFolder, fullDisk, heldByAnotherProgram };

struct StoreFault {
    const char* name;
    Fault fault;
    const char* cause;
    const char* databaseWords; // a word of what SQLite says of it, for the log only
    bool asksRestart;          // only where nothing else brings the store back
    const char* title;         // temporary only where the problem passes
};

void PrintTo(const StoreFault& c, std::ostream* out) { *out << c.name; }

// The program's handler over a real store whose folder takes no writes.
class StoreWriteAlertTest : public DefaultsFixture, public ::testing::WithParamInterface<StoreFault> {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        folder = QFileInfo(path).absolutePath();
        Defaults::setWriteProblemHandler(&showStoreWriteProblem);
    }
    void TearDown() override {
        Defaults::setWriteProblemHandler(nullptr);
        DefaultsFixture::TearDown();
        QString error;
        if (mounted && !unmount(folder, &error)) ADD_FAILURE() << error.toStdString();
    }

    QString folder;
    bool mounted = false;
};

} // namespace

// However many writes fail, the user sees one alert, in the program's
// words, naming the cause and the store's file.
TEST_P(StoreWriteAlertTest, ManyFailedWritesShowOneAlertNamingTheCause) {
    const StoreFault& c = GetParam();
    if (!runsInPrivateMounts()) return;
    BusyWaitFor shortWait(100);
    std::optional<HeldWriteLock> lock;
    defaults().setValue(QStringLiteral("fontSize"), 16);
    Defaults::setShared(nullptr);
    QString error;
    if (c.fault == Fault::heldByAnotherProgram) {
        reopen();
        lock.emplace(path);
    } else if (c.fault == Fault::fullDisk) {
        for (const QString& name : QDir(folder).entryList(QDir::Files)) QFile::remove(QDir(folder).filePath(name));
        mounted = mountSmallDisk(folder, 256 * 1024, &error);
        ASSERT_TRUE(mounted) << error.toStdString();
        reopen();
        defaults().setValue(QStringLiteral("fontSize"), 16);
        ASSERT_TRUE(fillUp(folder, &error)) << error.toStdString();
    } else {
        mounted = mountReadOnly(folder, &error);
        ASSERT_TRUE(mounted) << error.toStdString();
        reopen();
    }
    AlertRecorder alerts;
    for (int i = 0; i < 3; ++i) {
        const QString fileName = QStringLiteral("f%1").arg(i);
        defaults().setListElement(QStringLiteral("historysu1"), fileName,
                                  Defaults::elementText(nlohmann::json{{"fileName", fileName.toStdString()}}), true);
        defaults().waitForWrites();
    }
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown.isEmpty(); }));
    // Whatever else was asked to show by now has shown before this.
    QCoreApplication::sendPostedEvents();
    bool after = false;
    QTimer::singleShot(0, [&after] { after = true; });
    ASSERT_TRUE(waitUntil([&] { return after; }));
    ASSERT_EQ(alerts.shown.size(), 1) << alerts.shown.join('\n').toStdString();
    const QString shown = alerts.shown[0];
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.title) + QLatin1Char('|'))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromUtf8(c.cause))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(path)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QString::fromUtf8(c.databaseWords), Qt::CaseInsensitive))
        << "the database's own words are for the log: " << shown.toStdString();
    EXPECT_EQ(shown.contains(QStringLiteral("重新启动本程序")), c.asksRestart) << shown.toStdString();
    if (!c.asksRestart) {
        EXPECT_TRUE(shown.contains(QStringLiteral("自动保存"))) << shown.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreWriteAlertTest,
    ::testing::Values(StoreFault{"readOnlyFolder", Fault::readOnlyFolder, "只能读取、不能写入", "database", true,
                                 "设置和会话记录无法保存"},
                      StoreFault{"fullDisk", Fault::fullDisk, "磁盘空间已满", "database", false,
                                 "设置和会话记录暂时无法保存"},
                      StoreFault{"heldByAnotherProgram", Fault::heldByAnotherProgram, "正被另一个程序占用",
                                 "database", false, "设置和会话记录暂时无法保存"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {
class StoreWriteAlertWindowTest : public DefaultsFixture {};
} // namespace

// The store's alert asks nothing of the user: while it shows, no window is
// blocked, so a running session's controls (结束 on the floating window)
// keep taking clicks.
TEST_F(StoreWriteAlertWindowTest, TheAlertBlocksNoWindow) {
    std::optional<bool> blocking;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (!box || !box->isVisible() || blocking) continue;
            blocking = box->isModal() || QApplication::activeModalWidget() != nullptr;
            box->close();
        }
    });
    probe.start();
    showStoreWriteProblem(Defaults::WriteProblem::busy, QStringLiteral("database is locked"));
    ASSERT_TRUE(waitUntil([&] { return blocking.has_value(); }));
    EXPECT_FALSE(*blocking);
}

namespace {

// The boxes shown now, by their titles.
QStringList shownBoxTitles() {
    QStringList titles;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) titles << box->text();
    return titles;
}

class StoreWriteBoxesTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        Defaults::setWriteProblemHandler(&showStoreWriteProblem, &closeStoreWriteProblems);
    }
    void TearDown() override {
        Defaults::setWriteProblemHandler(nullptr);
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
        DefaultsFixture::TearDown();
    }
};

} // namespace

// Another program holds the store across a change of a setting or a
// session's stop, past the busy wait: the user sees one box for the one
// problem at a time, and once the store wrote everything, no box says it
// cannot save (a session's box says it was saved after all).
TEST_F(StoreWriteBoxesTest, OneBoxForTheProblemAndNoneSayingItCannotSaveOnceAllIsWritten) {
    struct Case {
        const char* name;
        bool sessionStopped;
        const char* left; // the box left once all is written, none: no box
    };
    const Case cases[] = {
        {"a setting changed under the lock", false, nullptr},
        {"a session stopped under the lock", true, "本次会话的句子已保存"},
    };
    const QString cannotSave = QStringLiteral("设置和会话记录暂时无法保存");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BusyWaitFor shortWait(300);
        defaults().setValue(QStringLiteral("fontSize"), 14);
        defaults().waitForWrites();
        reopen();
        (void)defaults().number(QStringLiteral("fontSize")); // the store is open
        auto lock = std::make_unique<HeldWriteLock>(path);
        defaults().setValue(QStringLiteral("fontSize"), 16);
        if (c.sessionStopped) {
            defaults().setListElement(QStringLiteral("historysu1"), QStringLiteral("s1"),
                                      Defaults::elementText(nlohmann::json{{"fileName", "s1"}}), true);
            defaults().waitForTries();
            const auto state = defaults().lastElementWrite(QStringLiteral("historysu1"), QStringLiteral("s1"));
            ASSERT_TRUE(state == Defaults::ElementWriteState::waiting || state == Defaults::ElementWriteState::queued)
                << "the session's sentences are kept for the disk";
            showSessionSaveState(nullptr, QString(), QStringLiteral("historysu1"), QStringLiteral("s1"));
            // The session's box and the store's news of the same lock take
            // each other's place in whichever order they come: the store may
            // have told it before the session stopped (its retry met the lock
            // past the busy wait first), and then the session's box is
            // replaced before it is drawn.
            ASSERT_TRUE(waitUntil([&] {
                const QStringList shown = shownBoxTitles();
                return shown.contains(QStringLiteral("本次会话的句子尚未保存")) || shown.contains(cannotSave);
            }));
        }
        // The store tells the lock once it held past the busy wait.
        ASSERT_TRUE(waitUntil([&] { return shownBoxTitles().contains(cannotSave); }, 20000))
            << shownBoxTitles().join('|').toStdString();
        EXPECT_EQ(shownBoxTitles().join(QLatin1Char('|')).toStdString(), cannotSave.toStdString()) << "one problem, one box";

        lock.reset();
        ASSERT_TRUE(waitUntil([&] { return defaults().notWrittenYet().isEmpty(); }, 20000));
        const QStringList left = c.left ? QStringList{QString::fromUtf8(c.left)} : QStringList{};
        EXPECT_TRUE(waitUntil([&] { return shownBoxTitles() == left; }, 20000))
            << shownBoxTitles().join('|').toStdString();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
    }
}

namespace {

// The boxes standing now, each as "title|informative text", in order, and
// whether one of them holds the other windows back.
struct Standing {
    QStringList texts;
    bool blocking = false;
    QStringList titles() const {
        QStringList titles;
        for (const QString& text : texts) titles << text.section(QLatin1Char('|'), 0, 0);
        return titles;
    }
};

Standing standingBoxes() {
    Standing now;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            now.texts << box->text() + QLatin1Char('|') + box->informativeText();
            now.blocking = now.blocking || box->isModal();
        }
    now.texts.sort();
    return now;
}

// Until the boxes standing are `titles`, none of them holding a window
// back. A box run in a loop of its own would hold this wait too: at the
// limit it is closed, so the wait ends and says what stood.
bool waitForBoxes(QStringList titles, Standing& last, int timeoutMs) {
    titles.sort();
    bool met = false;
    QElapsedTimer clock;
    clock.start();
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        last = standingBoxes();
        met = last.titles() == titles && !last.blocking;
        if (clock.elapsed() > timeoutMs)
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isModal()) box->done(0);
    });
    probe.start();
    waitUntil([&] { return met; }, timeoutMs + 2000);
    return met;
}

struct TurnsReadOnly {
    const char* name;
    bool sessionStopped; // and told its sentences wait to be saved
    std::vector<const char*> left; // the titles of the boxes left standing
};

void PrintTo(const TurnsReadOnly& c, std::ostream* out) { *out << c.name; }

// A config folder on a full small disk, which then turns read-only.
class FullDiskTurnsReadOnlyTest : public StoreWriteBoxesTest, public ::testing::WithParamInterface<TurnsReadOnly> {
protected:
    void TearDown() override {
        StoreWriteBoxesTest::TearDown();
        QString error;
        for (; mounts > 0; --mounts)
            if (!unmount(folder, &error)) ADD_FAILURE() << error.toStdString();
    }
    QString folder;
    int mounts = 0;
};

} // namespace

// The store kept a stopped session's sentences for when space is freed;
// then the folder turns read-only, so that save never comes in this run.
// The boxes that promised it go, and the box left does not call the
// problem temporary.
TEST_P(FullDiskTurnsReadOnlyTest, NoBoxKeepsPromisingASaveThatCannotCome) {
    const TurnsReadOnly& c = GetParam();
    if (!runsInPrivateMounts()) return;
    QString error;
    folder = QFileInfo(path).absolutePath();
    Defaults::setShared(nullptr);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& name : QDir(folder).entryList(QDir::Files)) QFile::remove(QDir(folder).filePath(name));
    ASSERT_TRUE(mountSmallDisk(folder, 400 * 1024, &error)) << error.toStdString();
    ++mounts;
    reopen();
    defaults().setValue(QStringLiteral("fontSize"), 14);
    defaults().waitForWrites();
    ASSERT_TRUE(fillUp(folder, &error)) << error.toStdString();
    // A session's sentences, more than the pages the store has spare.
    defaults().setListElement(
        QStringLiteral("historysu1"), QStringLiteral("s1"),
        Defaults::elementText(nlohmann::json{{"fileName", "s1"}, {"text", std::string(64 * 1024, 'x')}}), true);
    defaults().waitForTries();
    Standing standing;
    ASSERT_TRUE(waitForBoxes({QStringLiteral("设置和会话记录暂时无法保存")}, standing, 20000))
        << standing.texts.join('\n').toStdString();
    ASSERT_TRUE(standing.texts[0].contains(QStringLiteral("腾出磁盘空间后会自动保存"))) << standing.texts[0].toStdString();
    if (c.sessionStopped) {
        showSessionSaveState(nullptr, QString(), QStringLiteral("historysu1"), QStringLiteral("s1"));
        ASSERT_TRUE(waitForBoxes({QStringLiteral("本次会话的句子尚未保存")}, standing, 20000))
            << standing.texts.join('\n').toStdString();
        ASSERT_TRUE(standing.texts[0].contains(QStringLiteral("腾出磁盘空间后会自动保存"))) << standing.texts[0].toStdString();
    }

    // The folder turns read-only: the store tells it as it tells it when its
    // write meets it. (A file system is not remounted read-only while the
    // store's database is open for writing on it, and a read-only mount
    // over the folder leaves the store writing through the files it holds.)
    showStoreWriteProblem(Defaults::WriteProblem::readOnly, QStringLiteral("attempt to write a readonly database"));
    QStringList left;
    for (const char* title : c.left) left << QString::fromUtf8(title);
    EXPECT_TRUE(waitForBoxes(left, standing, 20000))
        << "standing" << (standing.blocking ? " (one holds the windows back)" : "") << ":\n"
        << standing.texts.join('\n').toStdString();
    for (const QString& text : standing.texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("暂时"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("自动保存"))) << text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDiskTurnsReadOnlyTest,
    ::testing::Values(TurnsReadOnly{"theStoreToldIt", false, {"设置和会话记录无法保存"}},
                      TurnsReadOnly{"aSessionStoppedToo", true, {"设置和会话记录无法保存"}}),
    [](const auto& info) { return std::string(info.param.name); });
