// The start's check of the whole file held at its first step (a disk slow
// to read a large store): the first window's reads are answered meanwhile,
// and what they meet of the damage is said by them, not left to the check.

#include "cut_session.h"
#include "held_start_check.h"
#include "store_pages.h"
#include "written_sessions_fixture.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

class HeldCheckTest : public WrittenSessionsFixture {
protected:
    // Reads from here on do not wait for the start's check, as the program's do.
    void SetUp() override {
        WrittenSessionsFixture::SetUp();
        Defaults::setStartCheckAwaited(false);
    }
};

} // namespace

// A store of settings and sessions, the start's check held: the first read
// (the window's settings, then its history) is answered while the check has
// not ended; the check, let go, finds nothing and says nothing.
TEST_F(HeldCheckTest, TheFirstReadsAreAnsweredWhileTheStartsCheckRuns) {
    plain[QStringLiteral("userInfo")] = json{{"userId", "u7"}, {"name", "七"}};
    plain[QStringLiteral("fontSize")] = 20;
    for (const auto& [name, value] : plain)
        defaults().set(Defaults::Key<json>{name, nullptr}, value);
    for (int n = 0; n < 5; ++n) {
        written.push_back(sessionOf(n, 20));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);

    HeldStartCheck held;
    DamageNotices notices;
    reopen();
    // The first reads, from a thread of their own: where they wait for the
    // check, this thread still lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<json> profile;
    std::vector<json> history;
    std::thread window([&] {
        const json read = defaults().get(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr});
        std::vector<json> sessions = defaults().get(Defaults::Key<std::vector<json>>{kHistory, {}});
        std::lock_guard lock(mutex);
        profile = read;
        history = std::move(sessions);
        changed.notify_all();
    });
    const bool checkHeld = held.holding();
    bool answered = false;
    {
        std::unique_lock lock(mutex);
        answered = changed.wait_for(lock, std::chrono::seconds(30), [&] { return profile.has_value(); });
    }
    // Held and never let go until here, the check cannot have ended: the
    // answer came before it did.
    const bool checkStillHeld = held.stillHolding();
    held.letGo();
    window.join();
    EXPECT_TRUE(checkHeld) << "the start's check never began";
    EXPECT_TRUE(answered) << "the first read waits for the start's check";
    EXPECT_TRUE(checkStillHeld);
    EXPECT_EQ(profile, plain[QStringLiteral("userInfo")]);
    EXPECT_EQ(history, written);

    defaults().waitForStartCheck();
    EXPECT_EQ(held.held(), 1) << "one check a start";
    EXPECT_TRUE(notices.told().isEmpty()) << notices.told().join('\n').toStdString();
}

// A session cut short by a leaf in the place of its last (cut_session.h),
// which only the other user's element between its last piece and the next
// piece read shows. The start's check, which would find the damage too, is
// held: the read of the history says it, the store made again lists every
// other session of the user's, and no session is kept aside as a text cut
// short.
TEST_F(HeldCheckTest, AnElementBetweenASessionsLastPieceAndTheNextPieceIsDamageToTheRead) {
    const CutSession damage = writeAndCutASession(path, 60, written, idOf);
    ASSERT_FALSE(damage.cut.empty()) << "a session's last leaf holding the start of the other user's next one";

    Watchdog watchdog(std::chrono::seconds(60)); // a read that waits for the held check fails here
    watchdog.step("the history read while the start's check is held");
    HeldStartCheck held;
    DamageNotices notices;
    reopen();
    const std::vector<std::string> listed = historyListed();
    ASSERT_TRUE(held.holding()) << "the start's check never began";
    const QStringList toldByTheRead = notices.told();
    const bool setAside = defaults().keptUndecodable(kHistory).has_value();
    held.letGo();
    defaults().waitForStartCheck();

    EXPECT_EQ(listed, damage.kept);
    ASSERT_EQ(toldByTheRead.size(), 1) << "the damage told by the read, before the start's check ended: "
                                       << toldByTheRead.join('\n').toStdString();
    EXPECT_TRUE(toldByTheRead.front().contains(QStringLiteral("会话记录中的"))) << toldByTheRead.front().toStdString();
    EXPECT_FALSE(setAside) << "no session kept aside cut short";
    EXPECT_EQ(notices.told().size(), 1) << "said once: " << notices.told().join('\n').toStdString();
    EXPECT_EQ(historyListed(), damage.kept);
}

// Damage past the settings that only the start's check finds, and writes
// asked while the check runs: a session's change, held until the check ends,
// and a setting asked while the store's thread answers a read, queued behind
// that read; the check ends meanwhile. Once the thread goes on, the writes
// go into the store made again, never into the damaged file: the file and
// its log are kept aside as they were, byte for byte, and the session and
// setting written read from the store made again, and after a restart.
TEST_F(HeldCheckTest, WritesQueuedWhileTheCheckRunsGoIntoTheStoreMadeAgain) {
    for (int n = 0; n < 20; ++n) {
        written.push_back(sessionOf(n, 60));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().set(Defaults::Key<json>{QStringLiteral("fontSize"), nullptr}, 18);
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    // A last write in the log only, as a run killed before it closed the
    // store leaves it.
    std::map<std::string, QByteArray> killed;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec("INSERT INTO kept(name, seq, digest, value) VALUES('fontSize', 1, x'00', x'3139')");
        for (const char* companion : {"", "-wal", "-shm"})
            killed[companion] = readFile(path + QLatin1String(companion));
    }
    ASSERT_FALSE(killed["-wal"].isEmpty());
    // A leaf of sentences in the middle replaced by the page before it (a
    // torn copy): neither the reads nor the writes below meet it.
    const std::set<int64_t> inLog = pagesInLog(killed["-wal"]);
    std::vector<int64_t> pieceLeaves;
    for (const int64_t leaf : pages.pages("pieces", "leaf")) {
        if (!inLog.contains(leaf))
            pieceLeaves.push_back(leaf);
    }
    ASSERT_GT(pieceLeaves.size(), 4u);
    const int64_t middleLeaf = pieceLeaves[pieceLeaves.size() / 2];
    QByteArray damaged = killed[""];
    damaged.replace((middleLeaf - 1) * size, size, killed[""].mid((middleLeaf - 2) * size, size));
    writeFile(path, damaged);
    writeFile(path + "-wal", killed["-wal"]);
    writeFile(path + "-shm", killed["-shm"]);

    Watchdog watchdog(std::chrono::seconds(60));
    watchdog.step("writes asked while the check runs and the store's thread reads");
    HeldStartCheck check;
    DamageNotices notices;
    reopen();
    written[1]["title"] = "改过的标题";
    defaults().setListElement(kHistory, QStringLiteral("s1"), Defaults::elementText(written[1]), false);
    // Read before: its write reads nothing while the store's thread is held.
    EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("late"), nullptr}), nullptr);
    ASSERT_TRUE(check.holding()) << "the start's check never began";
    {
        HeldStoreThread reading(defaults(), kHistory);
        ASSERT_TRUE(reading.holding());
        defaults().set(Defaults::Key<json>{QStringLiteral("late"), nullptr}, json("after the check"));
        check.letGo();
        watchdog.step("the check's end handed to the store's thread");
        defaults().waitForStartCheckRead();
        EXPECT_TRUE(notices.told().isEmpty()) << "nothing acted on while the store's thread reads";
    }
    watchdog.step("what the check found acted on");
    defaults().waitForStartCheck();
    defaults().waitForWrites();

    EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    ASSERT_EQ(keptAside().size(), 1);
    const QString aside = QFileInfo(path).absolutePath() + "/" + keptAside().front();
    EXPECT_TRUE(readFile(aside) == damaged) << "the damaged file kept byte for byte";
    EXPECT_TRUE(readFile(aside + "-wal") == killed["-wal"]) << "its log kept byte for byte";
    const auto expectWritten = [&] {
        const std::vector<std::string> listed = historyListed(); // each as written, s1 as changed
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), "s1") != listed.end()) << ::testing::PrintToString(listed);
        EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("late"), nullptr}), json("after the check"));
    };
    expectWritten();
    SCOPED_TRACE("after a restart");
    reopen();
    expectWritten();
}

namespace {

// What the file on disk holds of the setting `name` and of the list `list`'s
// elements, read by a connection of its own.
struct OnDisk {
    std::string value;
    std::vector<std::string> fileNames;
};
OnDisk onDisk(const QString& path, const char* name, const QString& list) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    OnDisk held;
    SQLite::Statement value(db, "SELECT CAST(value AS TEXT) FROM entries WHERE name = ?");
    value.bind(1, name);
    if (value.executeStep())
        held.value = value.getColumn(0).getString();
    SQLite::Statement names(db, "SELECT fileName FROM elements WHERE list = ? AND kept = 0 ORDER BY position");
    names.bind(1, list.toStdString());
    while (names.executeStep())
        held.fileNames.push_back(names.getColumn(0).getString());
    return held;
}

} // namespace

// A setting changed while the start's check is held: the change waits in
// memory (read as this run's value) and is not tried on the file, so no
// failed write is told; once the check ended it is on disk.
TEST_F(HeldCheckTest, ASettingChangedWhileTheCheckRunsWaitsForItUntried) {
    defaults().set(Defaults::Key<int>{QStringLiteral("fontSize"), 14}, 20);
    defaults().waitForWrites();
    Defaults::setShared(nullptr);

    Watchdog watchdog(std::chrono::seconds(60));
    HeldStartCheck held;
    ToldWriteProblems problems;
    reopen();
    EXPECT_EQ(defaults().get(Defaults::Key<int>{QStringLiteral("fontSize"), 14}), 20);
    ASSERT_TRUE(held.holding()) << "the start's check never began";
    defaults().set(Defaults::Key<int>{QStringLiteral("fontSize"), 14}, 24);
    // A read of a setting not read before runs on the store's thread after
    // the change was handed there.
    EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("unread"), nullptr}), nullptr);
    EXPECT_EQ(defaults().get(Defaults::Key<int>{QStringLiteral("fontSize"), 14}), 24);
    EXPECT_EQ(onDisk(path, "fontSize", kHistory).value, "20") << "nothing written while the check runs";
    QCoreApplication::processEvents();
    EXPECT_TRUE(problems.problems.empty()) << "a write tried into the file under check and refused";
    ASSERT_TRUE(held.stillHolding());

    held.letGo();
    watchdog.step("the check's end");
    defaults().waitForStartCheck();
    defaults().waitForWrites();
    EXPECT_EQ(onDisk(path, "fontSize", kHistory).value, "24");
    QCoreApplication::processEvents();
    EXPECT_TRUE(problems.problems.empty());
}

// A write that reaches the file without a look at the writes' gate of its
// own (asked on the store's own thread, where nothing waits for the start's
// check: here from the end of a listing) while the check is held: the
// connection refuses its commit into the file under check, so the file
// holds nothing new until the check ended.
TEST_F(HeldCheckTest, NoCommitGoesIntoTheFileUnderCheck) {
    for (int n = 0; n < 3; ++n) {
        written.push_back(sessionOf(n, 4));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);

    Watchdog watchdog(std::chrono::seconds(60));
    HeldStartCheck held;
    reopen();
    EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("unread"), nullptr}), nullptr);
    ASSERT_TRUE(held.holding()) << "the start's check never began";
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    // The main thread waits meanwhile: the store is used from one thread at a time.
    defaults().forEachElementEndsLater(
        kHistory, 64, [](const Defaults::ElementEnds&) { return Defaults::EndsAnswer::next; },
        [&](bool) {
            defaults().appendListElement(kHistory, QStringLiteral("late"), Defaults::elementText(sessionOf(9, 4)));
            std::lock_guard lock(mutex);
            asked = true;
            changed.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return asked; }));
    }
    EXPECT_EQ(onDisk(path, "fontSize", kHistory).fileNames, (std::vector<std::string>{"s0", "s1", "s2"}))
        << "a commit went into the file while its check runs";
    ASSERT_TRUE(held.stillHolding());
    held.letGo();
    defaults().waitForStartCheck();
}
