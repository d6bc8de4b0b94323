#include "shell/store_write_alerts.h"

#include "store/defaults_fixture.h"
#include "support/alert_recorder.h"
#include "support/private_mounts.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QDir>
#include <QTimer>

#include <optional>

namespace {

enum class Fault { readOnlyFolder, fullDisk, heldByAnotherProgram };

struct StoreFault {
    const char* name;
    Fault fault;
    const char* cause;
    const char* databaseWords; // a word of what SQLite says of it, for the log only
    bool asksRestart;          // only where nothing else brings the store back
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
    EXPECT_TRUE(shown.startsWith(QStringLiteral("设置和会话记录暂时无法保存|"))) << shown.toStdString();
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
    ::testing::Values(StoreFault{"readOnlyFolder", Fault::readOnlyFolder, "只能读取、不能写入", "database", true},
                      StoreFault{"fullDisk", Fault::fullDisk, "磁盘空间已满", "database", false},
                      StoreFault{"heldByAnotherProgram", Fault::heldByAnotherProgram, "正被另一个程序占用",
                                 "database", false}),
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
            showSessionSaveState(nullptr, QString(), QStringLiteral("historysu1"), QStringLiteral("s1"));
            ASSERT_TRUE(waitUntil([] { return shownBoxTitles().contains(QStringLiteral("本次会话的句子尚未保存")); }));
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
