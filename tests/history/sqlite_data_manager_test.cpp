/*
 * Exercises the SQLite history store against real files in temporary folders: schema migrations,
 * record round trips, ownership of rows by account, and files that are corrupt, damaged or
 * read-only. The fixture supplies a folder and separate preferences, and the account stored there
 * at the moment of a call decides which rows that call sees or changes. The order of signing in,
 * noting the account and opening the store is therefore part of what is tested. Stores sit in
 * inner blocks, or are reset, where the file has to be closed before it is damaged or opened
 * again. Two tests run their key step in a child process, because that step ends the process.
 */
#include "history/database_migrator.h"
#include "history/sqlite_data_manager.h"

#include "store/defaults_fixture.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Returns an empty array when the file cannot be opened, so a comparison with known non-empty
// content fails as an ordinary expectation.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

// Looks at the file through a second, read-only connection, so the answer does not depend on the
// store's own queries. Rows of sqlite_master are added as tables are created, which is why
// ordering by rowid gives creation order. The two names left out are SQLite's own AUTOINCREMENT
// bookkeeping table and the migrator's list of applied migrations.
QStringList tablesInCreationOrder(const QString& path) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db,
                            "SELECT name FROM sqlite_master WHERE type = 'table' "
                            "AND name NOT IN ('sqlite_sequence', 'schema_migrations') ORDER BY rowid");
    QStringList names;
    while (query.executeStep()) {
        names << QString::fromStdString(query.getColumn(0).getString());
    }
    return names;
}

// Copies of the database file kept beside it after a failed setup.
QStringList keptCopies(const QString& folder) {
    // Gives bare file names, so callers join them with the folder before reading. A folder that
    // does not exist gives an empty list.
    return QDir(folder).entryList({QStringLiteral("history.sqlite.failed-*")}, QDir::Files);
}

// Fills in just the columns every test needs. The id, the owner and the optional columns keep
// their defaults, which lets the round-trip test use such a record as its "bare" case.
HistoryRecord session(const QString& title, double timeStr, int type = 22) {
    HistoryRecord record;
    record.title = title;
    record.timeStr = timeStr;
    record.fileName = QStringLiteral("1700000000");
    record.time = QStringLiteral("2026-12-12 10:00:00");
    record.type = type;
    return record;
}

// Leaves the AI answer and the creation time untouched. Tests rely on both defaults: the answer
// starts empty, and the time is already set when the row is read back.
TranslationDetailRecord sentence(qint64 historyId, double timeStr, int streamID, const QString& source) {
    TranslationDetailRecord record;
    record.historyId = historyId;
    record.timeStr = timeStr;
    record.streamID = streamID;
    record.sourceText = source;
    record.sourceColor = QStringLiteral("#f9f9f9");
    record.resultColor = QStringLiteral("#f9f9f9");
    return record;
}

// A store in a temporary folder, with preferences of its own in which
// signIn() stores a profile.
class HistoryDatabaseTest : public DefaultsFixture {
protected:
    // The base class has to run first because it prepares the preferences. The folder is named but
    // not created, so that setup() has to create it, parents included. A fatal failure here keeps
    // the test body from running.
    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(temp_.isValid());
        folder_ = QDir(temp_.path()).filePath(QStringLiteral("Documents/Tolkaro"));
        path_ = QDir(folder_).filePath(QStringLiteral("history.sqlite"));
    }

    // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one. On failure the pointer is null, hence the ASSERT_TRUE(store) that
    // callers put after it.
    std::unique_ptr<SQLiteDataManager> open() {
        QString failure;
        auto store = SQLiteDataManager::setup(folder_, failure);
        EXPECT_TRUE(store) << failure.toStdString();
        return store;
    }

    // Replaces the whole stored profile and does nothing else. A test that needs the store to take
    // note of the sign-in calls noteSignedInAccount() itself.
    void signIn(const QString& userId) {
        defaults().set(Defaults::Key<nlohmann::json>{QStringLiteral("userInfo"), {}},
                       nlohmann::json{{"userId", userId.toStdString()}});
    }
    void signOut() { defaults().removeObject(QStringLiteral("userInfo")); }

    // Leaves a file as an earlier version of the program left it: only the
    // migrations up to `lastName` have run.
    void writeEarlierVersion(const QString& lastName) {
        // SQLite can create the file but not missing parent folders. The connection closes on
        // return, so the test can open the file afresh.
        ASSERT_TRUE(QDir().mkpath(folder_));
        SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        SQLiteDataManager::migrator().migrate(db, lastName);
    }

    // Deletes the folder when the fixture is destroyed. Stores opened in a test body are locals of
    // that body, so they are closed before that happens.
    QTemporaryDir temp_;
    QString folder_;
    QString path_;
};

// On a new file the list of migrations run at setup has to equal the full list, in order. The path
// is compared too, because other tests write to path_ directly and depend on setup() choosing the
// same file name.
TEST_F(HistoryDatabaseTest, FreshFileGetsFolderFileAndTablesInMigrationOrder) {
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(QFileInfo(folder_).isDir());
    EXPECT_TRUE(QFileInfo::exists(path_));
    EXPECT_EQ(store->path(), path_);
    EXPECT_EQ(store->migrationsRunAtSetup(), SQLiteDataManager::migrationNames());
    EXPECT_THAT(tablesInCreationOrder(path_),
                ElementsAre("ai_chat_messages", "historys", "translation_details"));
}

TEST_F(HistoryDatabaseTest, SecondLaunchRunsNoMigrationAndKeepsRows) {
    {
        // The block closes the first store, so the second open() is a real relaunch on the same
        // file and not a second connection beside the first.
        auto store = open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->insertHistory(session(QStringLiteral("会议翻译"), 1.0)));
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->migrationsRunAtSetup().isEmpty());
    EXPECT_EQ(store->fetchHistories().size(), 1u);
}

// Stops one short of the full list, since a file with every migration applied has none missing.
// With applied = 2, for instance, names 0 and 1 have run and setup must run exactly names.mid(2),
// starting with the third.
TEST_F(HistoryDatabaseTest, FileOfEachEarlierVersionGetsOnlyTheMissingMigrationsInOrder) {
    const QStringList names = SQLiteDataManager::migrationNames();
    for (int applied = 1; applied < names.size(); ++applied) {
        SCOPED_TRACE(applied);
        // The previous pass's file has to go, or its migrations would already be recorded. On the
        // first pass there is nothing to remove and the false result is ignored.
        QFile::remove(path_);
        signIn(QStringLiteral("42"));  // whoever is signed in at the upgrade keeps the earlier rows
        writeEarlierVersion(names.at(applied - 1));
        {
            // The first migration already creates ai_chat_messages, so this insert works for every
            // starting version. The block closes the connection before the store opens the file.
            SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO ai_chat_messages (sessionId, type, userMessage, responseText, "
                    "isFinished, timeStr) VALUES (7, 1, 'kept', '', 0, 1.0)");
        }
        auto store = open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->migrationsRunAtSetup(), names.mid(applied));
        store->dbQueue().read([](SQLite::Database& db) {
            // Checks the list recorded in the file itself, which decides what the next launch
            // runs, not just the list the store reports for this one.
            EXPECT_EQ(DatabaseMigrator::appliedMigrations(db), SQLiteDataManager::migrationNames());
            auto kept = SQLiteDataManager::fetchLastChatMessage(db);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->userMessage, QStringLiteral("kept"));
        });
        EXPECT_THAT(tablesInCreationOrder(path_),
                    ElementsAre("ai_chat_messages", "historys", "translation_details"));
    }
}

TEST_F(HistoryDatabaseTest, HistoryRecordRoundTripsEveryColumnAndIgnoresAGivenId) {
    auto store = open();
    ASSERT_TRUE(store);
    // The fractions .25 and .5 are exact in binary, so the times can be compared with plain
    // equality after a trip through the database.
    HistoryRecord bare = session(QStringLiteral("面试翻译"), 1700000000.25, 19);
    HistoryRecord full = session(QStringLiteral("会议翻译"), 1700000001.5, 22);
    // A value no new file would hand out soon, so the check below shows that the given id was
    // replaced by one the database chose.
    full.id = 999;
    full.billType = 22;
    full.sourceLanguage = QStringLiteral("中文");
    full.resultLanguage = QStringLiteral("English");
    full.historyFileName = QString();  // an empty text is kept apart from NULL
    full.fileId = QStringLiteral("f-1");
    full.index = 3;
    full.count = 4;

    const auto bareId = store->insertHistory(bare);
    const auto fullId = store->insertHistory(full);
    ASSERT_TRUE(bareId && fullId);
    EXPECT_NE(*fullId, 999);

    const auto rows = store->fetchHistories();
    ASSERT_EQ(rows.size(), 2u);
    // The expected records get the values the store assigned: the ids returned by the inserts, and
    // the owner. Nobody is signed in here, so rows are written and read back under the owner that
    // stands for that state.
    full.id = fullId;
    bare.id = bareId;
    full.owner = bare.owner = SQLiteDataManager::currentOwner();
    EXPECT_EQ(rows[0], full);  // newest first
    EXPECT_EQ(rows[1], bare);
    EXPECT_FALSE(rows[1].billType);
    EXPECT_FALSE(rows[1].sourceLanguage);
    EXPECT_TRUE(rows[0].historyFileName.has_value());
}

// A plain SQLite rowid is the largest one present plus one, so deleting the newest row would free
// its id. If the first three ids are 1, 2 and 3 and 3 is deleted, the next one must be above 3.
// Reuse would let late sentences or answers for a deleted session land in a new one.
TEST_F(HistoryDatabaseTest, IdsAreNeverReusedAfterADeleteEvenAcrossLaunches) {
    qint64 highest = 0;
    {
        auto store = open();
        ASSERT_TRUE(store);
        for (int i = 0; i < 3; ++i) {
            // A failed insert turns into -1, which a later id would exceed anyway; the ASSERT on
            // the next insert catches a store that cannot write.
            highest = store->insertHistory(session(QStringLiteral("s"), i)).value_or(-1);
        }
        store->deleteHistory(highest);
        const auto next = store->insertHistory(session(QStringLiteral("s"), 9));
        ASSERT_TRUE(next);
        EXPECT_GT(*next, highest);
        highest = *next;
        // Deletes the highest id handed out so far just before closing. No remaining row carries
        // it, so the relaunched store can stay above it only if the mark itself is kept in the
        // file.
        store->deleteHistory(highest);
    }
    auto store = open();
    ASSERT_TRUE(store);
    const auto afterRelaunch = store->insertHistory(session(QStringLiteral("s"), 10));
    ASSERT_TRUE(afterRelaunch);
    EXPECT_GT(*afterRelaunch, highest);
}

// Both sessions get a sentence with the same time and stream number, so a delete that matched on
// anything but the session id would show up in the kept session.
TEST_F(HistoryDatabaseTest, DeletingASessionDeletesItsSentencesAndNothingElse) {
    auto store = open();
    ASSERT_TRUE(store);
    const qint64 gone = store->insertHistory(session(QStringLiteral("a"), 1)).value();
    const qint64 kept = store->insertHistory(session(QStringLiteral("b"), 2)).value();
    store->insertDetail(sentence(gone, 1, 1, QStringLiteral("x")));
    store->insertDetail(sentence(kept, 1, 1, QStringLiteral("y")));

    ::testing::internal::CaptureStdout();
    store->deleteHistory(gone);
    store->deleteHistory(12345);  // no such row: changes nothing, prints nothing
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // A late sentence of the deleted session (its answer came after the
    // delete) does not bring a row back.
    store->insertDetail(sentence(gone, 2, 2, QStringLiteral("late")));

    const auto rows = store->fetchHistories();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, kept);
    EXPECT_TRUE(store->fetchDetails(gone, DetailOrder::timeStr).empty());
    EXPECT_EQ(store->fetchDetails(kept, DetailOrder::timeStr).size(), 1u);
    // Counts rows in the table itself. fetchDetails() returning nothing for a deleted session does
    // not prove the rows are gone, because orphans could simply be filtered out of the result.
    const int leftBehind = store->dbQueue().read([&](SQLite::Database& db) {
        SQLite::Statement count(db, "SELECT COUNT(*) FROM translation_details WHERE historyId = ?");
        // qint64 is long long, while int64_t is long on 64-bit Linux; without the cast the call
        // would match no bind overload exactly and be ambiguous.
        count.bind(1, static_cast<int64_t>(gone));
        count.executeStep();
        return count.getColumn(0).getInt();
    });
    EXPECT_EQ(leftBehind, 0);
}

// Times 30, 10, 20 with stream numbers 1, 3, 2 make the two orders exact opposites, and the
// insertion order differs from both. A query that ignored its order argument would therefore fail
// at least one check. The other session's sentence has the lowest time and the lowest number, so
// it would come first if it leaked in.
TEST_F(HistoryDatabaseTest, DetailsComeInTheChosenOrderForTheirSessionOnly) {
    auto store = open();
    ASSERT_TRUE(store);
    const qint64 id = store->insertHistory(session(QStringLiteral("a"), 1)).value();
    const qint64 other = store->insertHistory(session(QStringLiteral("b"), 2)).value();
    store->insertDetail(sentence(id, 30, 1, QStringLiteral("late, first asked")));
    store->insertDetail(sentence(id, 10, 3, QStringLiteral("early, last asked")));
    store->insertDetail(sentence(id, 20, 2, QStringLiteral("middle")));
    store->insertDetail(sentence(other, 5, 0, QStringLiteral("other session")));

    auto sources = [](const std::vector<TranslationDetailRecord>& rows) {
        QStringList texts;
        for (const auto& row : rows) {
            texts << row.sourceText;
        }
        return texts;
    };
    EXPECT_THAT(sources(store->fetchDetails(id, DetailOrder::timeStr)),
                ElementsAre("early, last asked", "middle", "late, first asked"));
    EXPECT_THAT(sources(store->fetchDetails(id, DetailOrder::streamID)),
                ElementsAre("late, first asked", "middle", "early, last asked"));
    // A session without sentences gives an empty list, not an error.
    const qint64 empty = store->insertHistory(session(QStringLiteral("c"), 3)).value();
    EXPECT_TRUE(store->fetchDetails(empty, DetailOrder::streamID).empty());

    const auto row = store->fetchDetails(other, DetailOrder::timeStr).at(0);
    EXPECT_TRUE(row.id.has_value());
    EXPECT_EQ(row.historyId, other);
    EXPECT_EQ(row.aiResultText, QString());
    EXPECT_EQ(row.time.size(), 19);  // "yyyy-MM-dd HH:mm:ss" of the moment it was made
}

// Both interviews hold a sentence with streamID 1, so the number alone does not identify a row;
// the session id has to be part of the match. The outcome of the update is read from what it
// prints to standard output.
TEST_F(HistoryDatabaseTest, AIAnswerGoesToTheOneSessionsSentenceAndNoMatchIsNotASuccess) {
    auto store = open();
    ASSERT_TRUE(store);
    const qint64 first = store->insertHistory(session(QStringLiteral("面试翻译"), 1, 19)).value();
    const qint64 second = store->insertHistory(session(QStringLiteral("面试翻译"), 2, 19)).value();
    store->insertDetail(sentence(first, 1, 1, QStringLiteral("q1")));
    store->insertDetail(sentence(second, 1, 1, QStringLiteral("q1 of another interview")));

    ::testing::internal::CaptureStdout();
    store->updateDetailAIResult(second, 1, QStringLiteral("answer"));
    const std::string matched = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(matched, HasSubstr("更新成功 streamID=1"));

    EXPECT_EQ(store->fetchDetails(second, DetailOrder::streamID).at(0).aiResultText, "answer");
    EXPECT_EQ(store->fetchDetails(first, DetailOrder::streamID).at(0).aiResultText, "");

    ::testing::internal::CaptureStdout();
    // No sentence has number 77. The UPDATE statement itself succeeds while changing zero rows, so
    // success has to be judged by the number of rows changed, not by the absence of an SQL error.
    store->updateDetailAIResult(second, 77, QStringLiteral("lost"));
    const std::string unmatched = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(unmatched, ::testing::Not(HasSubstr("更新成功")));
    EXPECT_THAT(unmatched, HasSubstr("更新失败："));
}

TEST_F(HistoryDatabaseTest, ChatTurnLifecycle) {
    auto store = open();
    ASSERT_TRUE(store);
    // On an empty table the single-row reads give an empty optional and the list read gives an
    // empty list; none of them throws.
    store->dbQueue().read([](SQLite::Database& db) {
        EXPECT_FALSE(SQLiteDataManager::fetchLastChatMessage(db));
        EXPECT_FALSE(SQLiteDataManager::fetchChatMessage(db, 1));
        EXPECT_TRUE(SQLiteDataManager::fetchAllChatMessages(db).empty());
    });
    // write() passes on the function's result, here the number of rows deleted: 0 on the empty
    // table and 2 at the end of the test.
    EXPECT_EQ(store->dbQueue().write(SQLiteDataManager::deleteAllChatMessages), 0);

    const auto first = store->insertChatMessage(0, 1, QStringLiteral("你好？"));
    const auto second = store->insertChatMessage(0, 1, QStringLiteral("second"));
    ASSERT_TRUE(first && second);
    store->dbQueue().read([&](SQLite::Database& db) {
        const auto row = SQLiteDataManager::fetchChatMessage(db, *first);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->userMessage, QStringLiteral("你好？"));
        EXPECT_EQ(row->responseText, QString());
        EXPECT_FALSE(row->isFinished);
        // Read as seconds since 1970, 1.7e9 falls in November 2023, so a stamp left at zero fails
        // the check.
        EXPECT_GT(row->timeStr, 1.7e9);
    });

    store->updateChatResponse(*first, QStringLiteral("部分"));
    // Two changes in one write block, done as a pair. The final text replaces the partial one
    // stored just before; it is not appended to it, so the row must read 部分回答 and not 部分部分回答.
    store->dbQueue().write([&](SQLite::Database& db) {
        SQLiteDataManager::updateChatSession(db, *first, 42);
        SQLiteDataManager::finishChatMessage(db, *first, QStringLiteral("部分回答"));
    });
    store->dbQueue().read([&](SQLite::Database& db) {
        const auto row = SQLiteDataManager::fetchChatMessage(db, *first).value();
        EXPECT_EQ(row.sessionId, 42);
        EXPECT_EQ(row.responseText, QStringLiteral("部分回答"));
        EXPECT_TRUE(row.isFinished);
        const auto all = SQLiteDataManager::fetchAllChatMessages(db);
        ASSERT_EQ(all.size(), 2u);
        // The list runs oldest first, whereas fetchLastChatMessage() gives the newest row. The
        // second turn was never updated, so changing the first must not have moved it to the end.
        EXPECT_EQ(all[0].id, first);
        EXPECT_EQ(SQLiteDataManager::fetchLastChatMessage(db)->id, second);
    });
    EXPECT_EQ(store->dbQueue().write(SQLiteDataManager::deleteAllChatMessages), 2);
}

// A write block is one transaction. The first statement succeeds on its own, then the missing
// table throws; the exception has to leave write() and take the first change with it, or a
// half-finished answer would remain.
TEST_F(HistoryDatabaseTest, AnErrorInsideAWriteReachesTheCallerAndUndoesTheBlock) {
    auto store = open();
    ASSERT_TRUE(store);
    const qint64 id = store->insertChatMessage(0, 1, QStringLiteral("q")).value();
    EXPECT_THROW(store->dbQueue().write([&](SQLite::Database& db) {
        SQLiteDataManager::finishChatMessage(db, id, QStringLiteral("half"));
        db.exec("UPDATE no_such_table SET x = 1");
    }),
                 SQLite::Exception);
    // Reads the row in a new block after the throw, which also shows that the queue still works
    // after a rolled-back write.
    const auto row = store->dbQueue().read(
        [&](SQLite::Database& db) { return SQLiteDataManager::fetchChatMessage(db, id).value(); });
    EXPECT_FALSE(row.isFinished);
    EXPECT_EQ(row.responseText, QString());
}

// Four threads of 25 rounds make 100 sentences and 100 chat turns through one store. Ids go into a
// set, so two equal ids would leave fewer than 100 entries.
TEST_F(HistoryDatabaseTest, OperationsFromManyThreadsGetDistinctIds) {
    auto store = open();
    ASSERT_TRUE(store);
    const qint64 sessionId = store->insertHistory(session(QStringLiteral("a"), 1)).value();
    std::vector<std::thread> threads;
    std::mutex idsMutex;
    std::set<qint64> ids;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are still running. Stream numbers stay distinct: thread 3 uses 300 to 324.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                store->insertDetail(sentence(sessionId, i, t * 100 + i, QStringLiteral("s")));
                const auto id = store->insertChatMessage(t, 1, QStringLiteral("q"));
                // The lock guards the std::set, which does not allow concurrent inserts. It is
                // taken after the database calls, so those still compete freely.
                std::lock_guard<std::mutex> lock(idsMutex);
                // Failed inserts all become -1 and collapse into one entry, so they show in both
                // the size check and the count of -1.
                ids.insert(id.value_or(-1));
            }
        });
    }
    for (auto& thread : threads) {
        // The set and the store are read only after all threads have been joined; before that the
        // counts could still change.
        thread.join();
    }
    EXPECT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.count(-1), 0u);
    EXPECT_EQ(store->fetchDetails(sessionId, DetailOrder::streamID).size(), 100u);
}

// --- rows belong to the account that wrote them --------------------------

// What one account sees of the store: its sessions (by title), the sentences
// of a session and its chat turns.
struct Seen {
    QStringList sessions;
    QStringList chat;
    std::optional<AIChatMessageRecord> lastChat;
};

// Takes a snapshot for whoever is signed in at the time of the call. The account is not a
// parameter, so tests sign in first and call this again after each change of account. The chat
// functions receive the bare connection and still return just the current account's rows.
Seen seenBy(SQLiteDataManager& store) {
    Seen seen;
    for (const HistoryRecord& record : store.fetchHistories()) seen.sessions << record.title;
    store.dbQueue().read([&](SQLite::Database& db) {
        for (const auto& row : SQLiteDataManager::fetchAllChatMessages(db)) seen.chat << row.userMessage;
        seen.lastChat = SQLiteDataManager::fetchLastChatMessage(db);
    });
    return seen;
}

// Many sessions' sentences in one read give what one read per session gives:
// random sessions of two accounts, with ties in both ordering columns.
TEST_F(HistoryDatabaseTest, DetailsOfManySessionsAtOnceEqualThoseOfEachSession) {
    auto store = open();
    ASSERT_TRUE(store);
    // A fixed seed keeps the data the same from run to run, so a failing index can be looked at
    // again.
    std::mt19937 random(46);
    std::vector<std::pair<qint64, DetailOrder>> mine;
    std::vector<qint64> theirs;
    // The order matters: "demo" comes last and so is the account signed in when the reads below
    // are made.
    for (const char* account : {"other", "demo"}) {
        signIn(QString::fromLatin1(account));
        for (int s = 0; s < 12; ++s) {
            const qint64 id = store->insertHistory(session(QStringLiteral("s%1").arg(s), s, s % 3 == 0 ? 22 : 0)).value();
            // Between 0 and 29 sentences, so some sessions may have none. With just five possible
            // times and stream numbers, any session with more than five sentences must contain
            // ties in both columns.
            const int count = int(random() % 30);
            for (int i = 0; i < count; ++i)
                store->insertDetail(sentence(id, double(random() % 5), int(random() % 5), QStringLiteral("%1-%2").arg(id).arg(i)));
            if (std::string(account) == "demo")
                mine.emplace_back(id, s % 2 ? DetailOrder::streamID : DetailOrder::timeStr);
            else
                theirs.push_back(id);
        }
    }
    mine.emplace_back(theirs.front(), DetailOrder::streamID); // another account's: nothing
    mine.emplace_back(987654, DetailOrder::timeStr);          // no such session
    // One result list per request, in the order of the requests, including requests that match
    // nothing; the size check makes the indexing below valid.
    const auto all = store->fetchDetails(mine);
    ASSERT_EQ(all.size(), mine.size());
    for (size_t i = 0; i < mine.size(); ++i) {
        SCOPED_TRACE(i);
        // Compares whole lists in order, so ties have to be broken the same way in the combined
        // read as in the single one.
        EXPECT_EQ(all[i], store->fetchDetails(mine[i].first, mine[i].second));
    }
    // The last entry is the unknown id and the one before it is the other account's session; both
    // must give an empty list without shifting the others.
    EXPECT_TRUE(all[mine.size() - 2].empty());
    EXPECT_TRUE(store->fetchDetails(std::vector<std::pair<qint64, DetailOrder>>{}).empty());
}

// The stranger is given real ids of the other account's rows, so hiding them from the lists is not
// enough: reading by id, deleting by id and clearing the chat must each check the owner as well.
TEST_F(HistoryDatabaseTest, NoAccountListsOpensDeletesOrClearsAnothersRows) {
    auto store = open();
    ASSERT_TRUE(store);
    signIn(QStringLiteral("demo"));
    const qint64 meeting = store->insertHistory(session(QStringLiteral("demo 的会议"), 1)).value();
    store->insertDetail(sentence(meeting, 1, 0, QStringLiteral("demo 说的话")));
    const qint64 question = store->insertChatMessage(0, 1, QStringLiteral("demo 的问题")).value();

    signIn(QStringLiteral("13800000000"));
    const Seen stranger = seenBy(*store);
    EXPECT_TRUE(stranger.sessions.isEmpty());
    EXPECT_TRUE(stranger.chat.isEmpty());
    EXPECT_FALSE(stranger.lastChat) << "a new account's chat numbering starts afresh";
    EXPECT_TRUE(store->fetchDetails(meeting, DetailOrder::timeStr).empty());
    EXPECT_TRUE(store->fetchDetails(meeting, DetailOrder::streamID).empty());
    store->dbQueue().read([&](SQLite::Database& db) { EXPECT_FALSE(SQLiteDataManager::fetchChatMessage(db, question)); });
    // This call reports nothing here. That it had no effect is seen further down, when "demo"
    // signs in again and still finds the meeting and its sentence.
    store->deleteHistory(meeting);
    EXPECT_EQ(store->dbQueue().write(SQLiteDataManager::deleteAllChatMessages), 0);
    store->insertHistory(session(QStringLiteral("新账号的会议"), 2));
    EXPECT_THAT(seenBy(*store).sessions, ElementsAre("新账号的会议"));

    signOut();
    EXPECT_TRUE(seenBy(*store).sessions.isEmpty()) << "nobody signed in sees nobody's rows";

    signIn(QStringLiteral("demo"));
    const Seen demo = seenBy(*store);
    EXPECT_THAT(demo.sessions, ElementsAre("demo 的会议"));
    EXPECT_THAT(demo.chat, ElementsAre("demo 的问题"));
    ASSERT_EQ(store->fetchDetails(meeting, DetailOrder::timeStr).size(), 1u);
    EXPECT_EQ(store->fetchDetails(meeting, DetailOrder::timeStr)[0].sourceText, "demo 说的话");
    store->deleteHistory(meeting);
    EXPECT_TRUE(seenBy(*store).sessions.isEmpty()) << "the owner deletes their own";
}

// A file written before rows had owners: migrated in place (same file, every
// row and column kept, the new migration recorded) and its rows go to the
// first account that uses the store; never to a later one.
TEST_F(HistoryDatabaseTest, RowsFromBeforeOwnersAreKeptAndGoToTheFirstAccountOnly) {
    // After the upgrade, setup must run addRowOwners and everything behind it, which
    // names.mid(names.indexOf(...)) expresses without naming later migrations.
    const QStringList names = SQLiteDataManager::migrationNames();
    struct Case {
        const char* name;
        bool signedInAtOpen;
    };
    for (const Case& c : {Case{"signed in when the upgraded program opens the file", true},
                          Case{"nobody signed in at opening, the account signs in later", false}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path_);
        // The previous pass ends with "first" signed in, and the second case needs nobody signed
        // in while the file is opened.
        signOut();
        writeEarlierVersion(QStringLiteral("createTranslationDetailRecords"));
        {
            SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
            // The column name index is an SQL keyword, so it has to be quoted in the statement.
            db.exec("INSERT INTO historys (title, timeStr, fileName, \"index\", count, time, type) "
                    "VALUES ('旧会议', 5.0, '1700000000', 0, 0, '2026-01-01 10:00:00', 22)");
            // The session above is the first row of a new file and gets id 1, so the sentence can
            // refer to it by that number, as do the reads further down.
            db.exec("INSERT INTO translation_details (historyId, sourceText) VALUES (1, '旧句子')");
            db.exec("INSERT INTO ai_chat_messages (sessionId, type, userMessage, responseText, "
                    "isFinished, timeStr) VALUES (3, 1, '旧问题', '旧回答', 1, 1.0)");
        }
        // This preference outlives the deleted database file. Without removing it, the second case
        // would start with the account already chosen by the first.
        defaults().removeObject(QStringLiteral("historyEarlierRowsOwner"));
        if (c.signedInAtOpen) signIn(QStringLiteral("first"));
        auto store = open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->path(), path_);
        EXPECT_EQ(store->migrationsRunAtSetup(), names.mid(names.indexOf("addRowOwners")));
        if (!c.signedInAtOpen) {
            EXPECT_TRUE(seenBy(*store).sessions.isEmpty()) << "kept for an account, shown to nobody yet";
            signIn(QStringLiteral("first"));
        }
        const Seen first = seenBy(*store);
        EXPECT_THAT(first.sessions, ElementsAre("旧会议"));
        EXPECT_THAT(first.chat, ElementsAre("旧问题"));
        ASSERT_TRUE(first.lastChat);
        EXPECT_EQ(first.lastChat->sessionId, 3);
        ASSERT_EQ(store->fetchDetails(1, DetailOrder::timeStr).size(), 1u);
        EXPECT_EQ(store->fetchDetails(1, DetailOrder::timeStr)[0].sourceText, "旧句子");

        signIn(QStringLiteral("second"));
        EXPECT_TRUE(seenBy(*store).sessions.isEmpty());
        EXPECT_TRUE(seenBy(*store).chat.isEmpty());
        // Closes the store before the file is opened again. "second" is signed in at that moment,
        // so a launch that handed out the old rows anew would give them to the wrong account.
        store.reset();
        auto reopened = open();  // a later launch claims nothing again
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(seenBy(*reopened).sessions.isEmpty());
        signIn(QStringLiteral("first"));
        EXPECT_THAT(seenBy(*reopened).sessions, ElementsAre("旧会议"));
    }
}

// The rows from before owners go to the account signed in when the upgraded
// program first started, or else to the first account that signed in after
// it; a sign-out and another account's sign-in before any history page opens
// the store hand them to nobody else.
TEST_F(HistoryDatabaseTest, RowsFromBeforeOwnersGoToTheAccountOfTheFirstStartOrSignIn) {
    // Here the choice of account is made by noteSignedInAccount() before any store exists. The
    // migration runs much later, with somebody else signed in, and has to follow the remembered
    // choice and not the current account.
    struct Case {
        const char* name;
        std::optional<QString> signedInAtStart;
    };
    for (const Case& c : {Case{"signed in when the upgraded program starts", QStringLiteral("first")},
                          Case{"nobody signed in at start, the first sign-in", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path_);
        defaults().removeObject(QStringLiteral("historyEarlierRowsOwner"));
        signOut();
        writeEarlierVersion(QStringLiteral("createTranslationDetailRecords"));
        {
            SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO historys (title, timeStr, fileName, \"index\", count, time, type) "
                    "VALUES ('旧会议', 5.0, '1700000000', 0, 0, '2026-01-01 10:00:00', 22)");
            db.exec("INSERT INTO ai_chat_messages (sessionId, type, userMessage, responseText, "
                    "isFinished, timeStr) VALUES (3, 1, '旧问题', '旧回答', 1, 1.0)");
        }
        // The program starts; then sign-ins come as the app reports them.
        if (c.signedInAtStart) signIn(*c.signedInAtStart);
        // In the second case this call finds nobody signed in. It must not settle the choice on
        // nobody, or the sign-in that follows could no longer receive the rows.
        SQLiteDataManager::noteSignedInAccount();
        if (!c.signedInAtStart) {
            signIn(QStringLiteral("first"));
            SQLiteDataManager::noteSignedInAccount();
        }
        EXPECT_EQ(SQLiteDataManager::earlierRowsOwner(), "first");
        // Neither a sign-out nor another account's sign-in may change a choice once it is made.
        // The store is then opened with "second" signed in, which is the case that would go wrong
        // if the choice were made at opening.
        signOut();
        SQLiteDataManager::noteSignedInAccount();
        signIn(QStringLiteral("second"));
        SQLiteDataManager::noteSignedInAccount();

        // Only now does a history page open the store.
        auto store = open();
        ASSERT_TRUE(store);
        EXPECT_TRUE(seenBy(*store).sessions.isEmpty());
        EXPECT_TRUE(seenBy(*store).chat.isEmpty());
        signIn(QStringLiteral("first"));
        EXPECT_THAT(seenBy(*store).sessions, ElementsAre("旧会议"));
        EXPECT_THAT(seenBy(*store).chat, ElementsAre("旧问题"));
    }
}

// A profile stored while ids could be read with a zero fraction ("987.0"):
// its id, the per-user preferences and the rows written under it are carried
// once to the integer id, joined with what the integer id already holds.
TEST_F(HistoryDatabaseTest, AProfileIdWithAZeroFractionIsCarriedToTheIntegerIdWithEverythingItOwns) {
    // A file at this version has owners on its rows but has not yet run carryWholeNumberOwners,
    // the one migration expected below.
    writeEarlierVersion(QStringLiteral("addRowOwners"));
    {
        SQLite::Database db(path_.toStdString(), SQLite::OPEN_READWRITE);
        // Each row's title or question repeats its original owner, so the checks can tell where a
        // row came from after its owner has changed. "12" and "12.5" are there to show that an id
        // with a real fraction is not cut down to a whole one.
        for (const char* owner : {"987.0", "987", "12", "12.5"}) {
            db.exec(std::string("INSERT INTO historys (title, timeStr, fileName, \"index\", count, time, type, owner) "
                                "VALUES ('") + owner + "', 5.0, '1700000000', 0, 0, '2026-01-01', 22, '" + owner + "')");
            db.exec(std::string("INSERT INTO ai_chat_messages (sessionId, type, userMessage, responseText, "
                                "isFinished, timeStr, owner) VALUES (3, 1, '") + owner + "', '', 1, 1.0, '" + owner + "')");
        }
    }
    using Json = Defaults::Key<nlohmann::json>;
    // A key that is not stored reads as JSON null, which is how the test later shows that the old
    // history key was removed.
    auto stored = [this](const char* name) { return defaults().get(Json{QString::fromLatin1(name), {}}); };
    auto store = [this](const char* name, const nlohmann::json& value) {
        defaults().set(Json{QString::fromLatin1(name), {}}, value);
    };
    signIn(QStringLiteral("987.0"));
    store("historys987.0", nlohmann::json::array({"a", "b"}));
    store("historys987", nlohmann::json::array({"b", "c"}));  // written after home stored "987"
    store("imageHistorys987.0", nlohmann::json::array({"picture"}));
    store("docmentHistorys987.0", nlohmann::json{{"doc", 1}});
    // Both forms of the id have settings, and two settings objects cannot be joined like lists.
    // The integer id keeps its own, the old key stays as it is, and translateSetting987 is missing
    // from the reported names because nothing was written to it.
    store("translateSetting987.0", nlohmann::json{{"old", 1}});
    store("translateSetting987", nlohmann::json{{"new", 1}});
    store("historys12.5", nlohmann::json::array({"not a whole number"}));

    EXPECT_THAT(defaults().carryWholeNumberUserIds(),
                ::testing::UnorderedElementsAre("historys987", "imageHistorys987", "docmentHistorys987"));
    EXPECT_EQ(SQLiteDataManager::currentOwner(), "987");
    // The lists ["a","b"] and ["b","c"] are joined with the older id's entries first, and the
    // shared "b" appears once.
    EXPECT_EQ(stored("historys987"), nlohmann::json::array({"a", "b", "c"}));
    EXPECT_EQ(stored("imageHistorys987"), nlohmann::json::array({"picture"}));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(stored("docmentHistorys987"), (nlohmann::json{{"doc", 1}}));
    EXPECT_EQ(stored("translateSetting987"), (nlohmann::json{{"new", 1}}));
    EXPECT_EQ(stored("translateSetting987.0"), (nlohmann::json{{"old", 1}})) << "two settings: neither is lost";
    EXPECT_EQ(stored("historys987.0"), nlohmann::json());
    EXPECT_EQ(stored("historys12.5"), nlohmann::json::array({"not a whole number"}));
    // A second call reports nothing even though the old settings key is still stored, so a
    // leftover does not cause the work to be repeated at every start.
    EXPECT_TRUE(defaults().carryWholeNumberUserIds().isEmpty()) << "carried once";

    auto opened = open();
    ASSERT_TRUE(opened);
    EXPECT_THAT(opened->migrationsRunAtSetup(), ElementsAre("carryWholeNumberOwners"));
    // Both rows now belong to "987" while their titles keep the original text. They share the time
    // 5.0, so no order between them is expected.
    EXPECT_THAT(seenBy(*opened).sessions, ::testing::UnorderedElementsAre("987.0", "987"));
    EXPECT_THAT(seenBy(*opened).chat, ::testing::UnorderedElementsAre("987.0", "987"));
    signIn(QStringLiteral("12.5"));
    EXPECT_THAT(seenBy(*opened).sessions, ElementsAre("12.5"));
    signIn(QStringLiteral("12"));
    EXPECT_THAT(seenBy(*opened).sessions, ElementsAre("12"));
}

// --- a database that cannot be used -------------------------------------

TEST_F(HistoryDatabaseTest, CorruptFileGivesOneClearMessageAndIsLeftAsItWasWithACopyBeside) {
    // Setup never gets far enough to create the folder's content here, so the test makes the
    // folder itself.
    ASSERT_TRUE(QDir().mkpath(folder_));
    // The bytes do not begin with SQLite's file header, so SQLite rejects the file as not being a
    // database.
    QByteArray garbage("this is not a database, but somebody's history");
    garbage.append(4096, 'x');
    {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    // The second attempt finds the same bad file and a copy from the first. Copy names have to
    // differ even when two failures follow each other at once, which the count of two checks.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QString failure;
        EXPECT_FALSE(SQLiteDataManager::setup(folder_, failure));
        EXPECT_THAT(failure.toStdString(), HasSubstr("❌ 数据库设置失败"));
        EXPECT_THAT(failure.toStdString(), HasSubstr(path_.toStdString()));
        EXPECT_THAT(failure.toStdString(), HasSubstr("副本已保存为"));
        EXPECT_EQ(readAll(path_), garbage);
    }
    const QStringList copies = keptCopies(folder_);
    ASSERT_EQ(copies.size(), 2) << "a second failure must not overwrite the first copy";
    for (const QString& copy : copies) {
        EXPECT_EQ(readAll(QDir(folder_).filePath(copy)), garbage);
    }
}

// A store with sessions and sentences spread over many pages; the file is
// closed when this returns.
void fillStore(SQLiteDataManager& store, int sessions, int sentencesEach) {
    // 13 characters of three UTF-8 bytes each, eight times over, make 312 bytes. With 20 sessions
    // of 30 sentences that is 600 rows and about 187,000 bytes of text, well above the 64 KiB that
    // damageMiddle() requires.
    const QString text = QString(QStringLiteral("这是一句用来占满页面的话。")).repeated(8);
    // One write block puts all rows into a single transaction, which is much quicker than a commit
    // for each row.
    store.dbQueue().write([&](SQLite::Database& db) {
        for (int s = 0; s < sessions; ++s) {
            session(QStringLiteral("会议 %1").arg(s), 1000 + s).insert(db);
            // Has to be read right after the session's insert, because every sentence inserted
            // below changes the last row id.
            const qint64 id = db.getLastInsertRowid();
            for (int n = 0; n < sentencesEach; ++n) sentence(id, n, n, text).insert(db);
        }
    });
}

// Writes bytes that are no SQLite page over the middle of the file; with
// `bumpChangeCounter` also changes the header's change counter, as a write by
// someone else would, so that an open connection reads the pages again.
void damageMiddle(const QString& path, bool bumpChangeCounter) {
    // The ASSERT macros in here leave this helper but not the test that calls it, though the test
    // is still marked as failed.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_GT(size, 64 * 1024);
    // Covers the middle third: in a file of 300,000 bytes, those from 100,000 up to 199,999. The
    // header at the start stays intact, so the file still looks like a database, and its length
    // does not change.
    QByteArray noise(size / 3, Qt::Uninitialized);
    // A small generator with a fixed start, so the damage has the same pattern on every run. The
    // unsigned arithmetic wraps by definition, and the top byte is taken because the low bits of
    // such a generator repeat quickly.
    quint32 state = 12345;
    for (char& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    ASSERT_TRUE(file.seek(size / 3));
    ASSERT_EQ(file.write(noise), noise.size());
    if (bumpChangeCounter) {
        // The change counter is a big-endian 32-bit number at offset 24, so counter[3] is its
        // lowest byte. Going from 255 to 0 without a carry is enough, as SQLite compares the
        // counter for a difference, not for growth.
        ASSERT_TRUE(file.seek(24));
        QByteArray counter = file.read(4);
        counter[3] = static_cast<char>(counter[3] + 1);
        // Reading the four bytes moved the position to 28, so it has to go back before writing.
        ASSERT_TRUE(file.seek(24));
        file.write(counter);
    }
}

// Files whose header is intact but whose content is not: refused at opening
// like a file that cannot be opened, left as they were, with a copy beside.
TEST_F(HistoryDatabaseTest, DamagedPagesOrATruncatedFileAreRefusedAtOpening) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> damage;
    };
    const Case cases[] = {
        {"pages overwritten in the middle", [](const QString& path) { damageMiddle(path, false); }},
        {"truncated file",
         [](const QString& path) {
             // Half the file is gone while the header still gives the earlier size, so pages it
             // refers to no longer exist.
             QFile file(path);
             ASSERT_TRUE(file.resize(file.size() / 2));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the copies of the previous case together with the database, so the count of
        // exactly one copy holds for each case.
        QDir(folder_).removeRecursively();
        {
            // The block closes the store before the damage, so its content is in the file and the
            // damage is first met by the next setup().
            auto store = open();
            ASSERT_TRUE(store);
            fillStore(*store, 20, 30);
        }
        c.damage(path_);
        // Taken after the damage and before setup(), as the reference for both the file and its
        // copy.
        const QByteArray damaged = readAll(path_);
        QString failure;
        EXPECT_FALSE(SQLiteDataManager::setup(folder_, failure));
        EXPECT_THAT(failure.toStdString(), HasSubstr("❌ 数据库设置失败"));
        EXPECT_THAT(failure.toStdString(), HasSubstr(path_.toStdString()));
        EXPECT_THAT(failure.toStdString(), HasSubstr("副本已保存为"));
        EXPECT_EQ(readAll(path_), damaged) << "nothing is written into a damaged file";
        const QStringList copies = keptCopies(folder_);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readAll(QDir(folder_).filePath(copies.first())), damaged);
    }
}

// Damage that shows only while the store is open: one message naming the
// file, a copy kept first, and nothing written into the file again.
TEST_F(HistoryDatabaseTest, FileDamagedAfterOpeningIsToldOnceAndNeverWrittenAgain) {
    QStringList messages;
    // The handler belongs to the class, not to a store, and refers to the local list. It is
    // therefore taken off again below, before the list goes out of scope.
    SQLiteDataManager::setFatalErrorHandler([&](const QString& message) { messages << message; });
    auto store = open();
    ASSERT_TRUE(store);
    fillStore(*store, 20, 30);
    // The store is still open and may hold good pages in its cache. The changed counter makes
    // SQLite drop them, so the next reads meet the damaged bytes.
    damageMiddle(path_, true);
    const QByteArray damaged = readAll(path_);

    // May come back incomplete or empty, depending on which pages were hit. The loop over ids 1 to
    // 20 below therefore reads the details without relying on this list.
    const std::vector<HistoryRecord> sessions = store->fetchHistories();
    for (const HistoryRecord& record : sessions) store->fetchDetails(record.id.value_or(0), DetailOrder::timeStr);
    for (qint64 id = 1; id <= 20; ++id) store->fetchDetails(id, DetailOrder::streamID);
    // Three kinds of write after the damage has been met. None may reach the file, and the failed
    // insert is reported by an empty id, not by an exception.
    store->deleteHistory(3);
    EXPECT_FALSE(store->insertHistory(session(QStringLiteral("新会议"), 5000)));
    store->insertDetail(sentence(1, 1, 1, QStringLiteral("新句子")));
    SQLiteDataManager::setFatalErrorHandler(nullptr);

    // Many of the calls above can run into the damage, but the user is told once and one copy is
    // made. The copy has to equal the damaged bytes, so it was taken before anything else could
    // change the file.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_THAT(messages.first().toStdString(), HasSubstr(path_.toStdString()));
    EXPECT_THAT(messages.first().toStdString(), HasSubstr("副本已保存为"));
    EXPECT_TRUE(store->dbQueue().isDamaged());
    EXPECT_EQ(readAll(path_), damaged);
    const QStringList copies = keptCopies(folder_);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readAll(QDir(folder_).filePath(copies.first())), damaged);
}

TEST_F(HistoryDatabaseTest, FolderThatIsAFileGivesTheMessageWithoutACopy) {
    // Creates just the parent, so that a plain file can take the place where the store's folder
    // should be.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder_).path()));
    {
        QFile blocker(folder_);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.write("not a folder");
    }
    QString failure;
    EXPECT_FALSE(SQLiteDataManager::setup(folder_, failure));
    EXPECT_THAT(failure.toStdString(), HasSubstr("❌ 数据库设置失败"));
    // There is no database file to copy in this case, so the message must not claim that a copy
    // was kept.
    EXPECT_THAT(failure.toStdString(), ::testing::Not(HasSubstr("副本")));
    EXPECT_EQ(readAll(folder_), QByteArray("not a folder"));
}

// A file the user may not write. Root may write anything, so the check runs
// in a child that has given up root first.
TEST_F(HistoryDatabaseTest, ReadOnlyFileGivesTheMessageAndIsLeftAsItWas) {
    {
        // The database has to exist and be closed before its mode changes, so that the child meets
        // a complete file it can read but not write.
        auto store = open();
        ASSERT_TRUE(store);
        store->insertHistory(session(QStringLiteral("kept"), 1));
    }
    const QByteArray before = readAll(path_);
    ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
    // Walks from the store's folder up to the temporary folder itself and stops at its parent,
    // whose path no longer has the prefix. Temporary folders are private to their owner, so
    // without this the child could not reach the file after changing its user, and would fail for
    // another reason than the read-only file.
    for (QString dir = folder_; dir.startsWith(temp_.path()); dir = QFileInfo(dir).path()) {
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    }
    // The statement runs in a child process, so giving up root and exiting do not touch the test
    // program. The child exits with 3 when setup refuses the file and 0 when it opens it, and its
    // standard error is matched against the expected message.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && ::setuid(65534) != 0) {
                // A code of its own: if root cannot be given up, the test fails instead of passing
                // on a check that never ran.
                std::exit(2);
            }
            QString failure;
            const bool opened = SQLiteDataManager::setup(folder_, failure) != nullptr;
            std::fprintf(stderr, "%s", failure.toUtf8().constData());
            std::exit(opened ? 0 : 3);
        },
        ::testing::ExitedWithCode(3), "数据库设置失败.*只读");
    EXPECT_EQ(readAll(path_), before);
    ::chmod(QFile::encodeName(path_).constData(), 0644);
}

// Goes without the fixture because shared() takes no folder; the test steers it by pointing HOME
// at a temporary folder inside the child. shared() must call the handler and then end the process
// with EXIT_FAILURE. If it returned, the exit(0) after it would give the wrong code and fail the
// test.
TEST(HistoryStoreSharedTest, SetupFailureTellsTheUserThroughTheHandlerThenStops) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString folder = QDir(home.path()).filePath(QStringLiteral("Documents/Tolkaro"));
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile file(QDir(folder).filePath(QStringLiteral("history.sqlite")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'z'));
    }
    EXPECT_EXIT(
        {
            ::setenv("HOME", QFile::encodeName(home.path()).constData(), 1);
            ::setenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config").constData(), 1);
            SQLiteDataManager::setFatalErrorHandler([](const QString& message) {
                // EXPECT_EXIT matches the child's standard error, so the handler writes there. The
                // ALERT< prefix shows that the text came through the handler and was not printed
                // by the store.
                std::fprintf(stderr, "ALERT<%s>", message.toUtf8().constData());
            });
            SQLiteDataManager::shared();
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "ALERT<❌ 数据库设置失败");
    // The child worked on real files, so the parent can check after its exit that the bad file is
    // unchanged and that one copy lies beside it.
    EXPECT_EQ(readAll(QDir(folder).filePath(QStringLiteral("history.sqlite"))), QByteArray(2048, 'z'));
    EXPECT_EQ(keptCopies(folder).size(), 1);
}

}  // namespace
