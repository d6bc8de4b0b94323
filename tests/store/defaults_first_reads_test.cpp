// The start's first reads and writes against the start's check of the whole
// file, which runs on a thread of its own: held here (a progress handler on
// its connection waits while the test says so), the store must still answer
// the first reads from a file it knows, write nothing into a file that may be
// kept aside as damaged, and take no finding about a file another copy of the
// program has set aside since for news of the file it has open now.

#include "written_sessions_fixture.h"
#include "store_pages.h"
#include "support/wait_until.h"

#include <sqlite3.h>

#include <QFileInfo>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

// Holds the first connection that runs the whole-file check in its check,
// the first that writes a store being made again, or the first that writes
// the store made again once it is in place (the damaged file set aside),
// until let go; every other connection runs as it would.
enum class Held { check, rebuild, madeInPlace };
struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> armed{false};
    std::atomic<Held> what{Held::check};
    sqlite3* held = nullptr; // the connection held, once one is
    bool letGo = false;
};
Hold hold;

bool isHeld(sqlite3* db) {
    if (hold.what == Held::rebuild) {
        const char* file = sqlite3_db_filename(db, "main");
        return file && QString::fromUtf8(file).endsWith(QLatin1String(".rebuilding"));
    }
    if (hold.what == Held::madeInPlace) {
        const char* file = sqlite3_db_filename(db, "main");
        if (!file || sqlite3_db_readonly(db, "main") != 0)
            return false;
        const QFileInfo store(QString::fromUtf8(file));
        return store.fileName() == QLatin1String("preferences.sqlite") &&
               !store.absoluteDir().entryList({QStringLiteral("preferences.sqlite.corrupt-*")}, QDir::Files).isEmpty();
    }
    bool checking = false;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement && !checking;
         statement = sqlite3_next_stmt(db, statement))
        checking = sqlite3_stmt_busy(statement) && sqlite3_sql(statement) &&
                   std::strcmp(sqlite3_sql(statement), "PRAGMA integrity_check(1)") == 0;
    return checking;
}

int onProgress(void* context) {
    if (!hold.armed)
        return 0;
    auto* db = static_cast<sqlite3*>(context);
    if (!isHeld(db))
        return 0;
    std::unique_lock lock(hold.mutex);
    if (hold.held != nullptr && hold.held != db)
        return 0;
    hold.held = db;
    hold.changed.notify_all();
    // Bounded only so that a broken store cannot hang the run.
    hold.changed.wait_for(lock, std::chrono::seconds(60), [] { return hold.letGo; });
    return 0;
}

int watchEveryConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    // Every step: the check is one step of SQLite's, held before it.
    sqlite3_progress_handler(db, 1, onProgress, db);
    return SQLITE_OK;
}

class FirstReadsTest : public WrittenSessionsFixture {
protected:
    void SetUp() override {
        WrittenSessionsFixture::SetUp();
        for (int n = 0; n < 30; ++n) {
            const QString name = QStringLiteral("setting%1").arg(n);
            plain[name] = std::string(40 + n, char('a' + n % 26));
            defaults().set(Defaults::Key<json>{name, nullptr}, plain[name]);
        }
        for (int n = 0; n < 24; ++n) {
            written.push_back(sessionOf(n, 40));
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        readSessionIds();
        ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchEveryConnection)), SQLITE_OK);
    }
    void TearDown() override {
        letGo();
        Defaults::setShared(nullptr);
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(watchEveryConnection));
        hold.armed = false;
        {
            std::lock_guard lock(hold.mutex);
            hold.what = Held::check;
            hold.held = nullptr;
            hold.letGo = false;
        }
        WrittenSessionsFixture::TearDown();
    }

    // The next whole-file check to start, or the next store made again, is
    // held until letGo().
    void holdThe(Held what) {
        std::lock_guard lock(hold.mutex);
        hold.what = what;
        hold.held = nullptr;
        hold.letGo = false;
        hold.armed = true;
    }
    void holdTheCheck() { holdThe(Held::check); }
    bool reached() {
        std::unique_lock lock(hold.mutex);
        return hold.changed.wait_for(lock, std::chrono::seconds(30), [] { return hold.held != nullptr; });
    }
    void letGo() {
        {
            std::lock_guard lock(hold.mutex);
            hold.letGo = true;
        }
        hold.changed.notify_all();
    }

    // The store as a start opens it (the profile read first), its reads not
    // waiting for the whole file's check.
    Defaults& start() {
        Defaults::setStartCheckAwaited(false);
        reopen();
        (void)defaults().get(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr});
        return defaults();
    }

    // The bytes of the store's file, its log and the log's index.
    std::map<std::string, QByteArray> filesNow() const {
        std::map<std::string, QByteArray> files;
        for (const char* companion : {"", "-wal", "-shm"})
            files[companion] = readFile(path + QLatin1String(companion));
        return files;
    }
    void putFiles(const std::map<std::string, QByteArray>& files) {
        for (const auto& [companion, bytes] : files)
            writeFile(path + QLatin1String(companion.c_str()), bytes);
    }

    // `file` with the last entry of the sessions' order index's first leaf
    // missing (its count of cells one less): no read of the start meets it,
    // the whole file's check finds it.
    // The file as it was once a filler setting's overflow pages were freed
    // (`freed`, its freelist's first trunk `trunk`, pages of `size` bytes),
    // then `name` written as `value`, whose chain takes those pages again:
    // what the file then holds is on disk, the store closed.
    struct FreedPages {
        QByteArray freed;
        uint32_t trunk = 0;
        int size = 0;
        QByteArray page(uint32_t number) const { return freed.mid((number - 1) * size, size); }
    };
    FreedPages writeThroughFreedPages(const QString& name, const json& value) {
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO entries(name, list, value) VALUES('filler', 0, zeroblob(20000))");
        }
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("DELETE FROM entries WHERE name = 'filler'");
        }
        FreedPages f;
        f.freed = readFile(path);
        f.size = StoredPages(path).pageSize();
        f.trunk = bigEndian32(f.freed, 32);
        reopen();
        defaults().set(Defaults::Key<json>{name, nullptr}, value);
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        return f;
    }

    static void dropOrderIndexEntry(QByteArray& file, const StoredPages& pages) {
        const std::vector<int64_t> inOrder = pages.pages("elements_in_order", "leaf");
        ASSERT_FALSE(inOrder.empty());
        const qsizetype count = (inOrder.front() - 1) * pages.pageSize() + 4;
        ASSERT_GT(uint8_t(file.at(count)), 1);
        file[count] = char(uint8_t(file.at(count)) - 1);
    }

    std::vector<std::string> settingsNotRead() {
        std::vector<std::string> lost;
        for (const auto& [name, value] : plain) {
            if (defaults().get(Defaults::Key<json>{name, nullptr}) != value)
                lost.push_back(name.toStdString());
        }
        return lost;
    }
    std::vector<std::string> sessionNames() const {
        std::vector<std::string> names;
        for (const json& session : written)
            names.push_back(session.at("fileName"));
        return names;
    }
};

} // namespace

// The settings' name index damaged (its leaf replaced by another index's
// empty leaf): every setting and the history's name read through it as
// absent. The first reads, made while the whole file's check still runs,
// read every setting and session: the settings' part is checked, and made
// again, before they are answered; told once.
TEST_F(FirstReadsTest, TheFirstReadsWaitForTheSettingsPartOnly) {
    const StoredPages pages(path);
    const std::vector<int64_t> namesIndex = pages.pages("sqlite_autoindex_entries_1", "leaf");
    const std::vector<int64_t> emptyIndex = pages.pages("sqlite_autoindex_kept_1", "leaf");
    ASSERT_EQ(namesIndex.size(), 1u);
    ASSERT_EQ(emptyIndex.size(), 1u);
    QByteArray damaged = readFile(path);
    const int size = pages.pageSize();
    damaged.replace((namesIndex.front() - 1) * size, size, damaged.mid((emptyIndex.front() - 1) * size, size));
    writeFile(path, damaged);

    DamageNotices notices;
    holdTheCheck();
    start();
    ASSERT_TRUE(reached()) << "the whole file's check runs";
    EXPECT_TRUE(settingsNotRead().empty()) << ::testing::PrintToString(settingsNotRead());
    EXPECT_EQ(historyListed(), sessionNames());
    EXPECT_EQ(notices.told().size(), 1) << "told as the first reads are answered";

    letGo();
    defaults().waitForStartCheck();
    EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    ASSERT_EQ(keptAside().size(), 1);
    EXPECT_TRUE(readFile(QFileInfo(path).absolutePath() + "/" + keptAside().front()) == damaged);
    EXPECT_TRUE(settingsNotRead().empty());
}

// A setting that does not decode, met by a first read while the whole
// file's check runs, on a file whose damage only that check finds (one
// byte of the sessions' order index; every element row and the ids'
// counter lost, their pieces left, which the start answers by numbering new
// elements past the pieces, a write): its original is kept aside once the check
// ended, in the store made again; the damaged file and its log are kept
// aside as the disk held them, nothing of this run written into them. A
// value set meanwhile waits too, and reaches the new store.
TEST_F(FirstReadsTest, NothingIsWrittenIntoTheFileBeforeItIsKnownWhole) {
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const std::vector<int64_t> inOrder = pages.pages("elements_in_order", "leaf");
    const std::vector<int64_t> elementLeaves = pages.pages("elements", "leaf");
    const std::vector<int64_t> keptLeaves = pages.pages("kept", "leaf");
    const std::vector<int64_t> counter = pages.pages("sqlite_sequence", "leaf");
    ASSERT_FALSE(inOrder.empty());
    ASSERT_EQ(elementLeaves.size(), 1u) << "every element row on one leaf";
    ASSERT_EQ(keptLeaves.size(), 1u);
    ASSERT_EQ(counter.size(), 1u);
    // A garbled setting, in the log as a run that was killed leaves it.
    std::map<std::string, QByteArray> killed;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec("UPDATE entries SET value = x'7b7b7b' WHERE name = 'setting3'");
        killed = filesNow();
    }
    ASSERT_FALSE(killed["-wal"].isEmpty());
    const std::set<int64_t> inLog = pagesInLog(killed["-wal"]);
    for (const int64_t page : {inOrder.front(), elementLeaves.front(), counter.front()})
        ASSERT_FALSE(inLog.contains(page));
    const QByteArray whole = killed[""];

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> harm;
    };
    const Case cases[] = {
        {"the sessions' order index without the last entry of a leaf",
         [&](QByteArray& bytes) { dropOrderIndexEntry(bytes, pages); }},
        {"the elements' leaf and the ids' counter replaced by the empty leaf of the kept originals",
         [&](QByteArray& bytes) {
             for (const int64_t page : {elementLeaves.front(), counter.front()})
                 bytes.replace((page - 1) * size, size, whole.mid((keptLeaves.front() - 1) * size, size));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        std::map<std::string, QByteArray> damaged = killed;
        c.harm(damaged[""]);
        putFiles(damaged);

        DamageNotices notices;
        holdTheCheck();
        start();
        ASSERT_TRUE(reached());
        EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("setting3"), nullptr}), nullptr)
            << "a setting that does not decode reads as absent";
        defaults().set(Defaults::Key<json>{QStringLiteral("setting4"), nullptr}, json("set while the check ran"));
        defaults().waitForTries();
        EXPECT_TRUE(keptAside().isEmpty());
        EXPECT_TRUE(readFile(path) == damaged[""] && readFile(path + "-wal") == damaged["-wal"])
            << "nothing written into the file while it is checked";

        letGo();
        defaults().waitForStartCheck();
        defaults().waitForWrites();
        EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        ASSERT_EQ(keptAside().size(), 1);
        const QString aside = QFileInfo(path).absolutePath() + "/" + keptAside().front();
        EXPECT_TRUE(readFile(aside) == damaged[""]) << "the damaged file kept as the disk held it";
        EXPECT_EQ(readFile(aside + "-wal").size(), damaged["-wal"].size());
        EXPECT_TRUE(readFile(aside + "-wal") == damaged["-wal"]) << "its log kept as the disk held it";
        EXPECT_EQ(defaults().keptUndecodable(QStringLiteral("setting3")), json::array({"{{{"}))
            << "the original kept aside in the store made again";
        EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("setting4"), nullptr}), "set while the check ran");
        Defaults::setShared(nullptr);
        reopen().waitForStartCheck();
        EXPECT_EQ(defaults().get(Defaults::Key<json>{QStringLiteral("setting4"), nullptr}), "set while the check ran");
        EXPECT_EQ(keptAside().size(), 1);
    }
}

// Two copies of the program start on one damaged file. The second makes
// the store again while the first one's check still runs; the first opens
// the new file before its check ends. What the first one's check found is
// about the file set aside: the new file stays, told once.
TEST_F(FirstReadsTest, AFindingAboutAFileSetAsideSinceIsDropped) {
    QByteArray damaged = readFile(path);
    dropOrderIndexEntry(damaged, StoredPages(path));
    writeFile(path, damaged);

    DamageNotices notices;
    holdTheCheck();
    start();
    ASSERT_TRUE(reached()) << "the first copy's check is held";
    {
        Defaults second(path, keychain);
        second.waitForStartCheck();
    }
    EXPECT_EQ(notices.told().size(), 1) << "the second copy made the store again and said so";
    ASSERT_EQ(keptAside().size(), 1);
    // The first copy's next read opens the new file.
    EXPECT_TRUE(settingsNotRead().empty());

    letGo();
    defaults().waitForStartCheck();
    EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    EXPECT_EQ(keptAside().size(), 1) << "the new file is not set aside";
    EXPECT_EQ(historyListed(), sessionNames());
}

// Damage in the history (one byte of the sessions' order index) that the
// whole file's check finds: the store is made again on the store's thread,
// held here in the middle. Meanwhile the settings read as stored, without
// waiting for it; the history's listing waits for the store made again and
// lists every session then.
TEST_F(FirstReadsTest, DamageInTheHistoryHoldsNoSettingsRead) {
    QByteArray damaged = readFile(path);
    dropOrderIndexEntry(damaged, StoredPages(path));
    writeFile(path, damaged);

    DamageNotices notices;
    holdThe(Held::rebuild);
    start();
    ASSERT_TRUE(reached()) << "the check found the damage and the store is being made again";
    std::atomic<bool> listed{false};
    std::atomic<size_t> rows{0};
    defaults().forEachElementEndsLater(
        kHistory, 64,
        [&](const Defaults::ElementEnds& ends) {
            if (!ends.whole)
                return Defaults::EndsAnswer::whole;
            ++rows;
            return Defaults::EndsAnswer::next;
        },
        [&](bool) { listed = true; });
    // Read on a thread of its own: where the read waited for the rebuild,
    // the test would wait with it.
    auto read = std::async(std::launch::async, [this] { return settingsNotRead(); });
    const bool answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the settings read while the store is made again";
    EXPECT_FALSE(listed) << "the history is listed from the store made again";

    letGo();
    EXPECT_TRUE(read.get().empty());
    defaults().waitForStartCheck();
    EXPECT_TRUE(listed);
    EXPECT_EQ(rows, written.size());
    EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    EXPECT_EQ(keptAside().size(), 1);
    EXPECT_TRUE(settingsNotRead().empty());
    EXPECT_EQ(historyListed(), sessionNames());
}

// A session's first piece made a NULL (through SQLite, its NOT NULL off the
// schema for the write), which only the whole file's check finds, held
// here: the history read meanwhile never hands that session on as whole
// without the piece; every other session is handed on whole, as written.
TEST_F(FirstReadsTest, AReadBeforeTheCheckEndsNeverHandsOnASessionWithoutAPiece) {
    setPieceValue(path, idOf.at("s3") << 20, "NULL");
    std::set<std::string> texts;
    for (const json& session : written)
        texts.insert(session.dump());

    DamageNotices notices;
    holdTheCheck();
    start();
    ASSERT_TRUE(reached()) << "the whole file's check runs";
    std::vector<std::string> handed;
    defaults().forEachElementEnds(kHistory, 64, [&](const Defaults::ElementEnds& ends) {
        if (!ends.whole)
            return Defaults::EndsAnswer::whole;
        handed.emplace_back(ends.head);
        return Defaults::EndsAnswer::next;
    });
    std::vector<std::string> notWritten;
    for (const std::string& text : handed) {
        if (!texts.contains(text))
            notWritten.push_back(text.substr(0, 80));
    }
    EXPECT_TRUE(notWritten.empty()) << "handed on as whole, as no session was written: "
                                    << ::testing::PrintToString(notWritten);
    EXPECT_EQ(handed.size(), written.size() - 1);

    letGo();
    defaults().waitForStartCheck();
    EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    std::vector<std::string> others = sessionNames();
    std::erase(others, "s3");
    EXPECT_EQ(historyListed(), others);
}

// A long setting whose overflow pages came from the freelist, and an older
// copy of the freelist's trunk that lists them as free (with the header's
// count of free pages as it is now, or as it was then): SQLite reads the
// setting whole through them, and only the whole file's check finds the
// damage. The setting, read while the store is made again (held here) or
// not read then, reads the same in the store made again and at the next
// start.
TEST_F(FirstReadsTest, ASettingReadWhileTheStoreIsMadeAgainIsTheOneItHolds) {
    const QString longName = QStringLiteral("longNote");
    const json longValue = std::string(5000, 'L');
    const FreedPages written = writeThroughFreedPages(longName, longValue);
    const uint32_t trunk = written.trunk;
    const int size = written.size;
    ASSERT_GT(trunk, 0u);
    const QByteArray freeCount = written.freed.mid(36, 4);
    const QByteArray olderTrunk = written.page(trunk);
    const QByteArray now = readFile(path);
    ASSERT_EQ(bigEndian32(now, 32), trunk) << "the same trunk, listing fewer pages";
    const StoredPages pages(path);
    const std::set<int64_t>& chain = pages.entries().at(longName.toStdString());
    std::set<int64_t> listedThen;
    for (uint32_t i = 0; i < bigEndian32(olderTrunk, 4); ++i)
        listedThen.insert(bigEndian32(olderTrunk, 8 + 4 * i));
    ASSERT_TRUE(onAny(chain, listedThen)) << "the setting's chain runs through pages the older trunk lists";

    struct Case {
        const char* what;
        bool countAsThen;
        bool readWhileMade;
    };
    const Case cases[] = {
        {"the header's count as now, the setting read while the store is made again", false, true},
        {"the header's count as now, the setting not read then", false, false},
        {"the header's count as then, the setting read while the store is made again", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray damaged = now;
        damaged.replace((trunk - 1) * size, size, olderTrunk);
        if (c.countAsThen)
            damaged.replace(36, 4, freeCount);
        writeFile(path, damaged);

        DamageNotices notices;
        holdThe(Held::rebuild);
        start();
        ASSERT_TRUE(reached()) << "the check found the damage and the store is being made again";
        std::optional<json> answered;
        if (c.readWhileMade) {
            // Read on a thread of its own, as the first window reads.
            auto read = std::async(std::launch::async,
                                   [this, longName] { return defaults().get(Defaults::Key<json>{longName, nullptr}); });
            ASSERT_EQ(read.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            answered = read.get();
            EXPECT_TRUE(*answered == longValue) << "SQLite reads the setting whole";
        }
        letGo();
        defaults().waitForStartCheck();
        // (Compared, not printed: 5,000 letters.)
        EXPECT_TRUE(defaults().get(Defaults::Key<json>{longName, nullptr}) == answered.value_or(longValue))
            << "read as it was answered";
        EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        Defaults::setShared(nullptr);
        reopen().waitForStartCheck();
        EXPECT_TRUE(defaults().get(Defaults::Key<json>{longName, nullptr}) == answered.value_or(longValue))
            << "the store made again holds it";
        EXPECT_EQ(keptAside().size(), 1);
    }
}

// The store made again from the file of the test before (the header's count
// of free pages as it was, so that the rebuild does not keep the long
// setting), held once it is in place, the damaged file and its log set
// aside: a setting read then is answered as the store made again holds it,
// never by the connection to the file set aside.
TEST_F(FirstReadsTest, NoReadIsAnsweredFromTheFileSetAside) {
    const QString longName = QStringLiteral("longNote");
    const FreedPages written = writeThroughFreedPages(longName, std::string(5000, 'L'));
    ASSERT_GT(written.trunk, 0u);
    QByteArray damaged = readFile(path);
    damaged.replace((written.trunk - 1) * written.size, written.size, written.page(written.trunk));
    damaged.replace(36, 4, written.freed.mid(36, 4));
    writeFile(path, damaged);

    DamageNotices notices;
    holdThe(Held::madeInPlace);
    start();
    ASSERT_TRUE(reached()) << "the store made again is in place";
    ASSERT_EQ(keptAside().size(), 1);
    auto read = std::async(std::launch::async, [this, longName] { return defaults().get(Defaults::Key<json>{longName, nullptr}); });
    letGo();
    const json answered = read.get();
    defaults().waitForStartCheck();
    EXPECT_TRUE(defaults().get(Defaults::Key<json>{longName, nullptr}) == answered)
        << "answered " << answered.dump().substr(0, 12) << "…, as the store made again holds it";
    Defaults::setShared(nullptr);
    reopen().waitForStartCheck();
    EXPECT_TRUE(defaults().get(Defaults::Key<json>{longName, nullptr}) == answered) << "at the next start";
}

// Writes a call asks while the whole file's check runs, on a file whose
// damage only that check finds: a removal (waited for, and asked without
// waiting), the carry of a whole-number id's lists, an element appended.
// None goes into the damaged file: a call that waits for its outcome waits
// for the check, one that does not is queued until it ended. Each lands in
// the store made again; the file and its log are kept aside as the disk
// held them.
TEST_F(FirstReadsTest, WritesAskedWhileTheCheckRunsLandInTheStoreMadeAgain) {
    // A profile whose id an earlier version stored as a whole number with a
    // fraction, and that id's list.
    reopen();
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "987.0"}});
    defaults().setListElement(QStringLiteral("historys987.0"), QStringLiteral("a"),
                              Defaults::elementText(json{{"fileName", "a"}}), true);
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    readSessionIds();
    const StoredPages pages(path);
    // A last write in the log, as a run that was killed leaves it.
    std::map<std::string, QByteArray> killed;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("PRAGMA wal_autocheckpoint = 0");
        db.exec("INSERT INTO kept(name, seq, digest, value) VALUES('fontSize', 1, x'00', x'3139')");
        killed = filesNow();
    }
    ASSERT_FALSE(killed["-wal"].isEmpty());
    dropOrderIndexEntry(killed[""], pages);
    for (const int64_t page : pages.pages("elements_in_order", "leaf"))
        ASSERT_FALSE(pagesInLog(killed["-wal"]).contains(page)) << "the damage lies in the file, under the log";

    const auto listed = [&](const QString& list) {
        std::vector<std::string> names;
        for (const json& element : defaults().get(Defaults::Key<std::vector<json>>{list, {}}))
            names.push_back(element.value("fileName", ""));
        return names;
    };
    const auto without = [](std::vector<std::string> names, const std::string& name) {
        std::erase(names, name);
        return names;
    };
    std::atomic<int> outcome{-1}; // of the removal asked without waiting, once known
    struct Case {
        const char* what;
        bool waits; // the call returns once the write ended
        std::function<void()> call;
        std::function<void()> landed; // what the store made again holds after it
    };
    const Case cases[] = {
        {"a removal waited for", true,
         [&] {
             EXPECT_EQ(defaults().removeListElement(kHistory, idOf.at("s3"), QStringLiteral("s3")),
                       Defaults::ElementRemoval::removed);
         },
         [&] { EXPECT_EQ(listed(kHistory), without(sessionNames(), "s3")); }},
        {"a removal asked without waiting", false,
         [&] {
             defaults().removeListElementLater(kHistory, idOf.at("s4"), QStringLiteral("s4"),
                                               [&](Defaults::ElementRemoval done) { outcome = int(done); });
         },
         [&] {
             EXPECT_EQ(outcome, int(Defaults::ElementRemoval::removed));
             EXPECT_EQ(listed(kHistory), without(sessionNames(), "s4"));
         }},
        {"the carry of a whole-number id's lists", true,
         [&] { EXPECT_EQ(defaults().carryWholeNumberUserIds(), QStringList{QStringLiteral("historys987")}); },
         [&] {
             EXPECT_EQ(listed(QStringLiteral("historys987")), std::vector<std::string>{"a"});
             EXPECT_TRUE(listed(QStringLiteral("historys987.0")).empty());
         }},
        {"an element appended", true,
         [&] {
             EXPECT_TRUE(defaults().appendListElement(kHistory, QStringLiteral("s99"),
                                                      Defaults::elementText(json{{"fileName", "s99"}})));
         },
         [&] {
             std::vector<std::string> names = sessionNames();
             names.push_back("s99");
             EXPECT_EQ(listed(kHistory), names);
         }},
    };
    Watchdog watchdog(std::chrono::seconds(60));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchdog.step(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        putFiles(killed);
        outcome = -1;

        DamageNotices notices;
        holdTheCheck();
        start();
        ASSERT_TRUE(reached()) << "the whole file's check runs";
        std::atomic<bool> returned{false};
        std::thread caller([&] {
            c.call();
            returned = true;
        });
        if (c.waits) {
            // Until it waits for the check, or (a call that does not) has
            // returned.
            EXPECT_TRUE(waitUntil([&] { return returned || defaults().callsWaitingForStartCheck() > 0; }, 20000));
            EXPECT_FALSE(returned) << "returned while the check runs";
        } else {
            caller.join();
            defaults().waitForTries();
        }
        EXPECT_TRUE(readFile(path) == killed[""] && readFile(path + "-wal") == killed["-wal"])
            << "nothing written into the file while it is checked";

        letGo();
        if (caller.joinable())
            caller.join();
        defaults().waitForStartCheck();
        defaults().waitForWrites();
        EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        ASSERT_EQ(keptAside().size(), 1);
        const QString aside = QFileInfo(path).absolutePath() + "/" + keptAside().front();
        EXPECT_TRUE(readFile(aside) == killed[""]) << "the damaged file kept as the disk held it";
        EXPECT_TRUE(readFile(aside + "-wal") == killed["-wal"]) << "its log kept as the disk held it";
        c.landed();
        SCOPED_TRACE("after a restart");
        reopen().waitForStartCheck();
        c.landed();
    }
}
