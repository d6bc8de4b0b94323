/*
 * Keeps sessions, their sentences and chat messages in one SQLite file, with sessions and chat
 * messages marked by the account that owns them. shared() opens the file once per process through
 * setup(), which checks it, upgrades its tables and gives rows without an owner to an account; if
 * that fails, the user is told and the program ends. After that, work goes through dbQueue_, and
 * the methods that use it log a failure and give back an empty result instead of throwing. The
 * chat functions that take a database run on the one their caller holds and let exceptions
 * through. The owner is read from the preferences again at each use, so one store serves whoever
 * is signed in.
 */
#include "history/sqlite_data_manager.h"

#include "store/defaults.h"
#include "common/print_log.h"
#include "history/database_migrator.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

// Preference: the account that takes the rows from before rows had owners.
const QString kEarlierRowsOwnerKey = QStringLiteral("historyEarlierRowsOwner");

// Together these two names decide where the store lives under the documents folder. With either
// one changed, setup() finds no file at the new path and creates an empty database, leaving the
// old records where they were.
constexpr const char* kFolderName = "Tolkaro";
constexpr const char* kFileName = "history.sqlite";

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// The double keeps the fraction of a second, so two messages written within the same second still
// sort by time: 1.25 comes before 1.75.
double secondsSince1970() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

// Every row a prepared query gives, read into records.
template <class Record>
std::vector<Record> allRows(SQLite::Statement& query) {
    // Record::fromRow reads the row the query stands on, so it has to run before the next
    // executeStep. A query that matches nothing gives an empty vector, and the query is used up
    // afterwards.
    std::vector<Record> records;
    while (query.executeStep()) {
        records.push_back(Record::fromRow(query));
    }
    return records;
}

// Runs a statement whose one parameter is a row id; returns the rows changed.
int execWithId(SQLite::Database& db, const char* sql, qint64 id) {
    SQLite::Statement statement(db, sql);
    // The cast picks the 64-bit bind overload. qint64 and int64_t can be different types of the
    // same width, and the call would then be ambiguous.
    statement.bind(1, static_cast<int64_t>(id));
    return statement.exec();
}

// Runs a statement with the parameters (text, id), in that order.
void execWithTextAndId(SQLite::Database& db, const char* sql, const QString& text, qint64 id) {
    SQLite::Statement statement(db, sql);
    // Parameters are bound by position, so the SQL passed in must name its text placeholder before
    // its id placeholder, as the "SET ... = ? WHERE id = ?" statements below do.
    statement.bind(1, text.toStdString());
    statement.bind(2, static_cast<int64_t>(id));
    statement.exec();
}

std::mutex& fatalHandlerMutex() {
    static std::mutex mutex;
    return mutex;
}

// A local static is built at first use, so a handler can be set before other globals of the
// program are ready. Callers hold fatalHandlerMutex() while they touch the reference.
SQLiteDataManager::FatalErrorHandler& fatalHandler() {
    static SQLiteDataManager::FatalErrorHandler handler;
    return handler;
}

// The handler is copied under the lock and called after the lock is released. A handler that shows
// a dialog therefore blocks nobody who sets another one, and it may call setFatalErrorHandler
// itself without a deadlock. The log and stderr come first, so the message is kept even when no
// handler is set.
void reportFatal(const QString& message) {
    SQLiteDataManager::FatalErrorHandler handler;
    {
        std::lock_guard<std::mutex> lock(fatalHandlerMutex());
        handler = fatalHandler();
    }
    printLog({message});
    std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    std::fflush(stderr);
    if (handler) {
        handler(message);
    }
}

// Copies the database file (and a journal beside it, which belongs to its
// content) to a name that is not taken yet. Returns the copy's path, or an
// empty string when no copy could be made.
QString keepCopyOf(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = path + QStringLiteral(".failed-") + stamp;
    // QFile::copy refuses to overwrite, so the name must be free. The first copy of a given second
    // ends in the bare time stamp, the next one in "-2", then "-3".
    for (int n = 2; QFileInfo::exists(copy); ++n) {
        copy = path + QStringLiteral(".failed-") + stamp + QLatin1Char('-') + QString::number(n);
    }
    if (!QFile::copy(path, copy)) {
        return {};
    }
    // SQLite finds a journal by the database's full name plus a suffix. The suffix is therefore
    // added after the copy's whole name, so that opening the copy picks up its own journal.
    for (const char* companion : {"-journal", "-wal"}) {
        const QString source = path + QLatin1String(companion);
        if (QFileInfo::exists(source)) {
            QFile::copy(source, copy + QLatin1String(companion));
        }
    }
    return copy;
}

QString setupFailureMessage(const QString& path, const QString& reason, bool fileExisted,
                            const QString& copy) {
    // Both values go into one arg() call, which fills the places in a single pass. With two
    // chained calls, a "%2" inside the path would be taken for the place of the reason.
    QString message = QStringLiteral("❌ 数据库设置失败：历史记录数据库无法打开或升级，程序将退出。\n文件：%1\n原因：%2")
                          .arg(path, reason);
    // Three endings are possible: a file that did not exist before gets no word about copies, an
    // existing one that could not be copied asks the user to back it up, and a copied one names
    // the copy.
    if (fileExisted) {
        message += copy.isEmpty()
                       ? QStringLiteral("\n原文件未作改动，但无法在它旁边保存副本，请自行备份。")
                       : QStringLiteral("\n原文件未作改动，副本已保存为：%1").arg(copy);
    }
    return message;
}

// The message when a statement finds the open file damaged: the program goes
// on, but writes nothing more into it.
QString damagedInUseMessage(const QString& path, const QString& reason, const QString& copy) {
    QString message = QStringLiteral("❌ 历史记录数据库已损坏，之后的记录不会再写入它。\n文件：%1\n原因：%2").arg(path, reason);
    message += copy.isEmpty() ? QStringLiteral("\n无法在它旁边保存副本，请自行备份该文件。")
                              : QStringLiteral("\n副本已保存为：%1").arg(copy);
    message += QStringLiteral("\n退出程序后把该文件移走，下次启动会新建一个空的数据库。");
    return message;
}

// A quick structural check of every page (no index cross-checks): a file
// with an intact header but damaged pages is refused like one that cannot be
// opened, before anything is written into it.
void checkIntegrity(SQLite::Database& db) {
    // The 5 stops the check after five problems, which keeps the message short. An intact file
    // answers with the single row "ok", which is left out, so an empty list means no damage was
    // found. The exception thrown otherwise is caught in setup() and becomes the reason shown to
    // the user.
    SQLite::Statement check(db, "PRAGMA quick_check(5)");
    QStringList problems;
    while (check.executeStep()) {
        const QString line = QString::fromStdString(check.getColumn(0).getString());
        if (line != QLatin1String("ok")) problems << line;
    }
    if (!problems.isEmpty()) {
        throw std::runtime_error(
            QStringLiteral("数据库文件已损坏（%1）").arg(problems.join(QStringLiteral("；"))).toStdString());
    }
}

// Each step takes its name by position from migrationNames(), so the two must stay in step. The
// order matters as well: the fourth step alters tables that the first two create, and the fifth
// reads the owner column that the fourth adds.
void createTables(DatabaseMigrator& migrator) {
    const QStringList& names = SQLiteDataManager::migrationNames();
    migrator.registerMigration(names.at(0), [](SQLite::Database& db) {
        db.exec(
            "CREATE TABLE ai_chat_messages ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "sessionId INTEGER NOT NULL, "
            "type INTEGER NOT NULL, "
            "userMessage TEXT NOT NULL, "
            "responseText TEXT NOT NULL, "
            "isFinished BOOLEAN NOT NULL, "
            "timeStr DOUBLE NOT NULL)");
    });
    migrator.registerMigration(names.at(1), [](SQLite::Database& db) {
        // "index" is an SQL keyword and is a valid column name here only because it is quoted.
        // Statements that name this column need the quotes too.
        db.exec(
            "CREATE TABLE historys ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "title TEXT NOT NULL, "
            "timeStr DOUBLE NOT NULL, "
            "fileName TEXT NOT NULL, "
            "billType INTEGER, "
            "sourceLanguage TEXT, "
            "resultLanguage TEXT, "
            "historyFileName TEXT, "
            "fileId TEXT, "
            "\"index\" INTEGER NOT NULL DEFAULT 0, "
            "count INTEGER NOT NULL DEFAULT 0, "
            "time TEXT NOT NULL, "
            "type INTEGER NOT NULL DEFAULT 0)");
    });
    migrator.registerMigration(names.at(2), [](SQLite::Database& db) {
        // historyId has no foreign key, so the database does not tie sentences to sessions by
        // itself. deleteHistory removes the sentences explicitly, and insertDetail looks for the
        // session before it adds one.
        db.exec(
            "CREATE TABLE translation_details ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, "
            "historyId INTEGER NOT NULL, "
            "time TEXT NOT NULL DEFAULT '', "
            "timeStr DOUBLE NOT NULL DEFAULT 0, "
            "sourceText TEXT NOT NULL DEFAULT '', "
            "resultText TEXT NOT NULL DEFAULT '', "
            "sourceColor TEXT NOT NULL DEFAULT '', "
            "resultColor TEXT NOT NULL DEFAULT '', "
            "streamID INTEGER NOT NULL DEFAULT 0, "
            "aiResultText TEXT NOT NULL DEFAULT '')");
    });
    // Rows belong to the account that wrote them. Rows already in the file
    // keep everything and get no owner (NULL) until claimed.
    migrator.registerMigration(names.at(3), [](SQLite::Database& db) {
        // The column stays nullable on purpose of the claim: NULL marks a row nobody has taken.
        // "owner = ?" is not true for NULL, so such rows appear in none of the owner queries until
        // claimUnowned has run.
        db.exec("ALTER TABLE historys ADD COLUMN owner TEXT");
        db.exec("ALTER TABLE ai_chat_messages ADD COLUMN owner TEXT");
    });
    // Rows written while the stored profile kept its id as a whole number
    // with a zero fraction ("987.0") belong to the same account as its
    // integer id ("987"), which the profile holds from now on.
    migrator.registerMigration(names.at(4), [](SQLite::Database& db) {
        for (const char* table : {"historys", "ai_chat_messages"}) {
            // The owners are gathered first and updated after the loop, so the table does not
            // change under the query that reads it. The LIKE pattern only narrows the search to
            // ids with a dot; integerFormOfWholeNumberId decides, and an id it gives no integer
            // for stays as it is.
            std::vector<std::pair<std::string, std::string>> owners;
            SQLite::Statement query(db, std::string("SELECT DISTINCT owner FROM ") + table + " WHERE owner LIKE '%.%'");
            while (query.executeStep()) {
                const std::string owner = query.getColumn(0).getString();
                if (auto integer = Defaults::integerFormOfWholeNumberId(QString::fromStdString(owner)))
                    owners.emplace_back(owner, integer->toStdString());
            }
            for (const auto& [from, to] : owners) {
                // A placeholder can stand for a value but not for a table name, so the name is
                // joined into the text. It comes from the fixed list above, never from stored
                // data.
                SQLite::Statement update(db, std::string("UPDATE ") + table + " SET owner = ? WHERE owner = ?");
                update.bind(1, to);
                update.bind(2, from);
                update.exec();
            }
        }
    });
}

// Gives every row that has no owner yet to `owner`; the number of rows taken.
int claimUnowned(SQLite::Database& db, const QString& owner) {
    // The count runs over both tables: 3 sessions and 4 chat messages give 7. Sentences are not
    // touched, since they carry no owner and follow their session through historyId.
    int claimed = 0;
    for (const char* sql : {"UPDATE historys SET owner = ? WHERE owner IS NULL",
                            "UPDATE ai_chat_messages SET owner = ? WHERE owner IS NULL"}) {
        SQLite::Statement update(db, sql);
        update.bind(1, owner.toStdString());
        claimed += update.exec();
    }
    return claimed;
}

bool hasUnowned(SQLite::Database& db) {
    // EXISTS stops at the first match and gives one row holding 0 or 1 even for empty tables.
    // Asking this first spares a write when there is nothing to claim.
    SQLite::Statement query(db,
                            "SELECT EXISTS (SELECT 1 FROM historys WHERE owner IS NULL) "
                            "OR EXISTS (SELECT 1 FROM ai_chat_messages WHERE owner IS NULL)");
    return query.executeStep() && query.getColumn(0).getInt() != 0;
}

}  // namespace

const DatabaseMigrator& SQLiteDataManager::migrator() {
    // Built once, even when several threads ask at the same moment, and constant from then on, so
    // every setup() runs the same steps in the same order.
    static const DatabaseMigrator migrator = [] {
        DatabaseMigrator m;
        createTables(m);
        return m;
    }();
    return migrator;
}

const QStringList& SQLiteDataManager::migrationNames() {
    // createTables picks these by index, 0 to 4. A name inserted in the middle would shift the
    // later names onto the wrong steps, so a new one belongs at the end.
    static const QStringList names = {QStringLiteral("createAIChatMessages"),
                                      QStringLiteral("createHistoryRecords"),
                                      QStringLiteral("createTranslationDetailRecords"),
                                      QStringLiteral("addRowOwners"),
                                      QStringLiteral("carryWholeNumberOwners")};
    return names;
}

QString SQLiteDataManager::defaultFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without this test an empty location would give a relative path, and the database would land
    // in whatever directory the program was started from. shared() treats the empty result as a
    // failed setup.
    if (documents.isEmpty()) {
        return {};
    }
    return QDir(documents).filePath(QLatin1String(kFolderName));
}

QString SQLiteDataManager::databaseFileName() {
    return QLatin1String(kFileName);
}

QString SQLiteDataManager::currentOwner() {
    // The signed-in user's id, the suffix of every per-user key. Store
    // operations may come from several threads; the preferences are read by
    // one at a time.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    return Defaults::shared().perUserKeyName(QString());
}

namespace {

// The account chosen for the rows from before rows had owners, from the
// stored choice: the one signed in now where none was chosen (and then
// stored). Empty while nobody is.
QString chooseEarlierRowsOwner(const std::optional<QString>& chosen) {
    // A stored choice wins even when another account is signed in now, so the earlier rows go to
    // one account only. The preference keeps the id as it was stored; the integer form is worked
    // out at each reading, so that "987.0" matches rows owned by "987".
    if (chosen) return Defaults::integerFormOfWholeNumberId(*chosen).value_or(*chosen);
    const QString owner = SQLiteDataManager::currentOwner();
    if (owner.isEmpty()) return {};  // nobody signed in yet: the first sign-in chooses
    Defaults::shared().setValue(kEarlierRowsOwnerKey, owner);
    return Defaults::integerFormOfWholeNumberId(owner).value_or(owner);
}

}  // namespace

// Called for its side effect: the first account seen is stored as the taker of the earlier rows.
// Later calls with another account change nothing, and the database is not touched here.
void SQLiteDataManager::noteSignedInAccount() {
    (void)chooseEarlierRowsOwner(Defaults::shared().string(kEarlierRowsOwnerKey));
}

// Only reads the choice and never makes one, unlike chooseEarlierRowsOwner. The result is empty
// while no account has been chosen.
QString SQLiteDataManager::earlierRowsOwner() {
    const QString owner = Defaults::shared().string(kEarlierRowsOwnerKey).value_or(QString());
    return Defaults::integerFormOfWholeNumberId(owner).value_or(owner);
}

void SQLiteDataManager::claimEarlierRows() {
    // The callers ask before inserts and fetches, so this has to be cheap: once the rows are
    // settled, not even the preference is read.
    if (earlierRowsSettled_) return;
    // A program that never noted an account (it started and signed in
    // without the app around it) notes the one signed in now.
    claimEarlierRows(Defaults::shared().string(kEarlierRowsOwnerKey));
}

// The claim without waiting for the preferences on the calling thread. Callers must be ready for
// both timings: with the rows already settled, `done` runs before this returns; otherwise it runs
// later from the main thread's event loop.
void SQLiteDataManager::claimEarlierRowsLater(QObject* receiver, std::function<void()> done) {
    if (earlierRowsSettled_) {
        done();
        return;
    }
    QPointer<QObject> alive(receiver);
    Defaults::shared().stringLater(kEarlierRowsOwnerKey, [this, alive, done = std::move(done)](
                                                             std::optional<QString> chosen) {
        // From the store's thread (or at once, here) to the main thread's
        // event loop, in the order the store's thread answered.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, done, chosen] {
                // A receiver destroyed in the meantime cancels the claim along with `done`.
                // Nothing is lost by that, since the rows stay unsettled and the next call claims
                // them.
                if (!alive) return;
                // The claim comes first so that a fetchHistoriesAsClaimed() inside `done` already
                // sees the claimed rows. `done` also runs when the claim failed or nobody is
                // signed in, because claimEarlierRows logs database errors instead of throwing
                // them.
                claimEarlierRows(chosen);
                done();
            },
            Qt::QueuedConnection);
    });
}

void SQLiteDataManager::claimEarlierRows(const std::optional<QString>& chosen) {
    // Tested again because another call may have settled the rows while the stored choice was
    // being fetched.
    if (earlierRowsSettled_) return;
    const QString owner = chooseEarlierRowsOwner(chosen);
    if (owner.isEmpty()) return;  // nobody to give them to yet
    try {
        if (!dbQueue_->read([](SQLite::Database& db) { return hasUnowned(db); })) {
            earlierRowsSettled_ = true;
            return;
        }
        const int claimed = dbQueue_->write([&](SQLite::Database& db) { return claimUnowned(db, owner); });
        // Set only after the write has returned. An exception leaves it false, so the next insert
        // or fetch tries again. Once true it can stay so, because the inserts below give new rows
        // an owner.
        earlierRowsSettled_ = true;
        printLog({QStringLiteral("升级前的 %1 条历史记录已归入当前账号").arg(claimed)});
    } catch (const std::exception& error) {
        printLog({QStringLiteral("历史记录归属更新失败：") + errorText(error)});
    }
}

// Has to be called before the first shared() for the handler to hear of a failed setup. Until then
// such a message reaches only the log and stderr.
void SQLiteDataManager::setFatalErrorHandler(FatalErrorHandler handler) {
    std::lock_guard<std::mutex> lock(fatalHandlerMutex());
    fatalHandler() = std::move(handler);
}

SQLiteDataManager& SQLiteDataManager::shared() {
    // The first caller runs the setup while other threads wait for it here. Since a failure exits
    // the process, no caller ever gets a missing store.
    static SQLiteDataManager* const instance = [] {
        const QString folder = defaultFolder();
        QString failure;
        std::unique_ptr<SQLiteDataManager> store;
        if (folder.isEmpty()) {
            failure = setupFailureMessage(databaseFileName(), QStringLiteral("找不到用户的文档文件夹"), false, {});
        } else {
            store = setup(folder, failure);
        }
        if (!store) {
            // The program exits as soon as the handler returns, so a handler that shows the
            // message has to block until the user has read it.
            reportFatal(failure);
            std::exit(EXIT_FAILURE);
        }
        // Open for the life of the process; never closed.
        return store.release();
    }();
    return *instance;
}

std::unique_ptr<SQLiteDataManager> SQLiteDataManager::setup(const QString& folder, QString& failure) {
    const QString path = QDir(folder).filePath(databaseFileName());
    // Must be asked before the open, which creates a missing file. Otherwise a file made a moment
    // ago would be copied and reported as the user's earlier data.
    const bool fileExisted = QFileInfo::exists(path);
    QString reason;
    std::unique_ptr<SQLite::Database> db;
    QStringList ran;
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        reason = QStringLiteral("无法创建文件夹 %1").arg(folder);
    } else {
        try {
            // The 5000 is the busy timeout in milliseconds: a statement waits that long for
            // another connection's lock before it fails.
            db = std::make_unique<SQLite::Database>(path.toStdString(),
                                                    SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
            // SQLite opens a write-protected file read-only even when asked for read and write, so
            // a successful open proves nothing. Without this test the failure would only show at a
            // later write.
            if (sqlite3_db_readonly(db->getHandle(), "main") == 1) {
                throw std::runtime_error("数据库文件是只读的，无法写入");
            }
            checkIntegrity(*db);
            ran = migrator().migrate(*db);
        } catch (const std::exception& error) {
            reason = errorText(error);
            // Closes the file before keepCopyOf reads it below. The null pointer also marks the
            // failure for the test after the block.
            db.reset();
        }
    }
    if (!db) {
        const QString copy = fileExisted ? keepCopyOf(path) : QString();
        failure = setupFailureMessage(path, reason, fileExisted, copy);
        return nullptr;
    }
    printLog({QStringLiteral("✅ 数据库已就绪：%1").arg(path)});
    std::unique_ptr<SQLiteDataManager> store(new SQLiteDataManager(std::move(db), path, ran));
    // Done before the store is handed out, so the first fetch already includes the earlier rows.
    // With nobody signed in it does nothing, and a database error during the claim is only logged,
    // so neither makes the setup fail.
    store->claimEarlierRows();
    return store;
}

SQLiteDataManager::SQLiteDataManager(std::unique_ptr<SQLite::Database> db, QString path,
                                     QStringList migrationsRun)
    : dbQueue_(std::make_unique<DatabaseQueue>(std::move(db))),
      path_(std::move(path)),
      migrationsRun_(std::move(migrationsRun)) {
    // Damage found while in use: keep a copy first (the queue writes nothing
    // more), then tell the user once.
    dbQueue_->setDamageHandler([path = path_](const std::string& reason) {
        const QString copy = keepCopyOf(path);
        reportFatal(damagedInUseMessage(path, QString::fromStdString(reason), copy));
    });
}

SQLiteDataManager::~SQLiteDataManager() = default;

std::optional<qint64> SQLiteDataManager::insertHistory(const HistoryRecord& record) {
    try {
        claimEarlierRows();
        return dbQueue_->write([&](SQLite::Database& db) {
            HistoryRecord row = record;
            // The id is cleared so that the database assigns a new one, whatever the caller's
            // record held. An owner already set is kept; only a missing one becomes the signed-in
            // account.
            row.id.reset();
            if (!row.owner) row.owner = currentOwner();
            row.insert(db);
            // Read inside the same write as the insert, on the same connection, so no other queued
            // insert can replace the value first.
            return std::optional<qint64>(db.getLastInsertRowid());
        });
    } catch (const std::exception& error) {
        printLog({QStringLiteral("插入主表失败：") + errorText(error)});
        return std::nullopt;
    }
}

std::vector<HistoryRecord> SQLiteDataManager::fetchHistories() {
    claimEarlierRows();
    return fetchHistoriesAsClaimed();
}

// The fetch without the claim, for callers that have already gone through claimEarlierRowsLater.
// Rows still without an owner are simply not listed.
std::vector<HistoryRecord> SQLiteDataManager::fetchHistoriesAsClaimed() {
    try {
        const QString owner = currentOwner();
        return dbQueue_->read([&](SQLite::Database& db) {
            // The newest session comes first, and the id settles equal times: of ids 4 and 7 with
            // the same timeStr, 7 is listed first.
            SQLite::Statement query(db, "SELECT * FROM historys WHERE owner = ? ORDER BY timeStr DESC, id DESC");
            query.bind(1, owner.toStdString());
            return allRows<HistoryRecord>(query);
        });
    } catch (const std::exception& error) {
        printLog({QStringLiteral("查询失败：") + errorText(error)});
        return {};
    }
}

void SQLiteDataManager::deleteHistory(qint64 id) {
    // Taken when the deletion is asked for, so an account change while the write waits its turn
    // does not alter whose session may be deleted.
    const QString owner = currentOwner();
    try {
        dbQueue_->write([&](SQLite::Database& db) {
            // Only the signed-in account's own session, and the sentences go
            // with it: nothing could list them again.
            SQLite::Statement mine(db, "SELECT 1 FROM historys WHERE id = ? AND owner = ?");
            mine.bind(1, static_cast<int64_t>(id));
            mine.bind(2, owner.toStdString());
            if (!mine.executeStep()) return;
            // The sentences go before their session. Should the second delete fail, the session is
            // still listed and can be deleted again, whereas the other order could leave sentences
            // that nothing lists.
            execWithId(db, "DELETE FROM translation_details WHERE historyId = ?", id);
            execWithId(db, "DELETE FROM historys WHERE id = ?", id);
        });
    } catch (const std::exception& error) {
        printLog({QStringLiteral("删除失败：") + errorText(error)});
    }
}

void SQLiteDataManager::insertDetail(const TranslationDetailRecord& record) {
    try {
        const bool inserted = dbQueue_->write([&](SQLite::Database& db) {
            // A sentence joins a session that is still there. A session
            // deleted in the history while its late answers were still on
            // their way would otherwise get a row that nothing lists and
            // nothing deletes. Session ids are never given twice
            // (AUTOINCREMENT), so a deleted one stays absent.
            SQLite::Statement session(db, "SELECT 1 FROM historys WHERE id = ?");
            session.bind(1, static_cast<int64_t>(record.historyId));
            // The test and the insert share one write, so a deletion cannot come between them.
            // Only the session's existence counts here, not its owner, so a late answer still
            // joins its session after another account has signed in.
            if (!session.executeStep()) return false;
            record.insert(db);
            return true;
        });
        if (!inserted) printLog({QStringLiteral("增加失败：会话 %1 已不存在").arg(record.historyId)});
    } catch (const std::exception& error) {
        printLog({QStringLiteral("增加失败：") + errorText(error)});
    }
}

std::vector<TranslationDetailRecord> SQLiteDataManager::fetchDetails(qint64 historyId, DetailOrder orderBy) {
    // A session's sentences only for the account that owns the session.
    const char* sql = orderBy == DetailOrder::streamID
                          ? "SELECT * FROM translation_details WHERE historyId = ?1 AND EXISTS "
                            "(SELECT 1 FROM historys WHERE historys.id = ?1 AND historys.owner = ?2) "
                            "ORDER BY streamID ASC, id ASC"
                          : "SELECT * FROM translation_details WHERE historyId = ?1 AND EXISTS "
                            "(SELECT 1 FROM historys WHERE historys.id = ?1 AND historys.owner = ?2) "
                            "ORDER BY timeStr ASC, id ASC";
    const QString owner = currentOwner();
    try {
        return dbQueue_->read([&](SQLite::Database& db) {
            // The numbered ?1 stands in two places but is bound once. The second sort column, id,
            // keeps sentences with equal streamID or timeStr in the order they were inserted.
            SQLite::Statement query(db, sql);
            query.bind(1, static_cast<int64_t>(historyId));
            query.bind(2, owner.toStdString());
            return allRows<TranslationDetailRecord>(query);
        });
    } catch (const std::exception& error) {
        printLog({QStringLiteral("查询失败：") + errorText(error)});
        return {};
    }
}

std::vector<std::vector<TranslationDetailRecord>> SQLiteDataManager::fetchDetails(
    const std::vector<std::pair<qint64, DetailOrder>>& sessions) {
    // The result has one list per requested session, in the order of the request. A session that
    // has no sentences or belongs to another account leaves its list empty.
    std::vector<std::vector<TranslationDetailRecord>> grouped(sessions.size());
    if (sessions.empty()) return grouped;
    std::unordered_map<qint64, size_t> slot;
    slot.reserve(sessions.size());
    // emplace keeps the first position of a repeated id. For the ids 5, 8, 5 the map holds 5 at 0
    // and 8 at 1, so the list at 2 stays empty.
    for (size_t i = 0; i < sessions.size(); ++i) slot.emplace(sessions[i].first, i);
    const QString owner = currentOwner();
    try {
        // One query reads the account's sentences for all its sessions, instead of one query per
        // requested session. Rows of sessions that were not asked for are dropped at the lookup in
        // `slot`.
        dbQueue_->read([&](SQLite::Database& db) {
            // Only the account's own sessions; in id order, so that sorting
            // each session by its column keeps ids in order among equals.
            SQLite::Statement query(db,
                                    "SELECT * FROM translation_details WHERE historyId IN "
                                    "(SELECT id FROM historys WHERE owner = ?1) ORDER BY id ASC");
            query.bind(1, owner.toStdString());
            while (query.executeStep()) {
                TranslationDetailRecord record = TranslationDetailRecord::fromRow(query);
                auto at = slot.find(record.historyId);
                if (at != slot.end()) grouped[at->second].push_back(std::move(record));
            }
        });
    } catch (const std::exception& error) {
        printLog({QStringLiteral("查询失败：") + errorText(error)});
        // A new vector drops what was grouped before the error, so the caller sees no half-read
        // session. It keeps the requested size, so indexing by request position still works.
        return std::vector<std::vector<TranslationDetailRecord>>(sessions.size());
    }
    // A stable sort over rows in id order gives the same result as the ORDER BY of the single
    // fetch. Ids 11, 12, 13 with streamID 2, 1, 2 become 12, 11, 13: the two equal ones keep their
    // id order.
    for (size_t i = 0; i < sessions.size(); ++i) {
        auto& rows = grouped[i];
        if (sessions[i].second == DetailOrder::streamID) {
            std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.streamID < b.streamID; });
        } else {
            std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.timeStr < b.timeStr; });
        }
    }
    return grouped;
}

void SQLiteDataManager::updateDetailAIResult(qint64 historyId, int streamID, const QString& text) {
    try {
        const int changed = dbQueue_->write([&](SQLite::Database& db) {
            SQLite::Statement update(db,
                                     "UPDATE translation_details\n"
                                     "SET aiResultText = :aiResultText\n"
                                     "WHERE historyId = :historyId AND streamID = :streamID");
            update.bind(":aiResultText", text.toStdString());
            update.bind(":historyId", static_cast<int64_t>(historyId));
            update.bind(":streamID", streamID);
            // SQLite counts the rows matched, including those that already held this text, so 0
            // means that no sentence has this pair of ids. More than one sentence is updated when
            // several share the pair.
            return update.exec();
        });
        if (changed > 0) {
            printLog({QStringLiteral("更新成功 streamID=%1").arg(streamID)});
        } else {
            printLog({QStringLiteral("更新失败：没有找到 historyId=%1 streamID=%2 的句子").arg(historyId).arg(streamID)});
        }
    } catch (const std::exception& error) {
        printLog({QStringLiteral("更新失败：") + errorText(error)});
    }
}

// Starts a chat message with an empty, unfinished answer and returns its id. updateChatResponse
// and finishChatMessage need that id to fill in the answer afterwards.
std::optional<qint64> SQLiteDataManager::insertChatMessage(int sessionId, int type, const QString& userMessage) {
    try {
        claimEarlierRows();
        // The owner is read before the write is queued, so the message belongs to the account
        // signed in at the call.
        const QString owner = currentOwner();
        return dbQueue_->write([&](SQLite::Database& db) {
            AIChatMessageRecord row;
            row.owner = owner;
            row.sessionId = sessionId;
            row.type = type;
            row.userMessage = userMessage;
            row.responseText = QString();
            row.isFinished = false;
            row.timeStr = secondsSince1970();
            row.insert(db);
            return std::optional<qint64>(db.getLastInsertRowid());
        });
    } catch (const std::exception& error) {
        printLog({errorText(error)});
        return std::nullopt;
    }
}

// Replaces the stored answer rather than adding to it, so the caller passes the whole text so far.
// The message stays unfinished, and an id that no longer exists changes nothing.
void SQLiteDataManager::updateChatResponse(qint64 id, const QString& text) {
    try {
        dbQueue_->write([&](SQLite::Database& db) {
            execWithTextAndId(db,
                              "UPDATE ai_chat_messages\n"
                              "SET responseText = ?\n"
                              "WHERE id = ?",
                              text, id);
        });
    } catch (const std::exception& error) {
        printLog({errorText(error)});
    }
}

// The text and the finished mark change in one statement, so a reader never sees a finished
// message with an older answer. Like the functions below, it takes the open database and catches
// nothing: the caller supplies the queue access and handles the errors.
void SQLiteDataManager::finishChatMessage(SQLite::Database& db, qint64 id, const QString& text) {
    execWithTextAndId(db,
                      "UPDATE ai_chat_messages\n"
                      "SET responseText = ?, isFinished = 1\n"
                      "WHERE id = ?",
                      text, id);
}

void SQLiteDataManager::updateChatSession(SQLite::Database& db, qint64 id, int sessionId) {
    SQLite::Statement update(db,
                             "UPDATE ai_chat_messages\n"
                             "SET sessionId = ?\n"
                             "WHERE id = ?");
    update.bind(1, sessionId);
    update.bind(2, static_cast<int64_t>(id));
    update.exec();
}

std::optional<AIChatMessageRecord> SQLiteDataManager::fetchChatMessage(SQLite::Database& db, qint64 id) {
    SQLite::Statement query(db, "SELECT * FROM ai_chat_messages WHERE id = ? AND owner = ?");
    query.bind(1, static_cast<int64_t>(id));
    query.bind(2, currentOwner().toStdString());
    // A message of another account looks the same to the caller as one that does not exist.
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return AIChatMessageRecord::fromRow(query);
}

std::vector<AIChatMessageRecord> SQLiteDataManager::fetchAllChatMessages(SQLite::Database& db) {
    SQLite::Statement query(db, "SELECT * FROM ai_chat_messages WHERE owner = ? ORDER BY timeStr ASC, id ASC");
    query.bind(1, currentOwner().toStdString());
    return allRows<AIChatMessageRecord>(query);
}

std::optional<AIChatMessageRecord> SQLiteDataManager::fetchLastChatMessage(SQLite::Database& db) {
    // The last message is the one inserted last, by id, not by time. If message 4 was written at
    // 100 s and message 5 at 90 s because the clock was set back, this gives 5, while
    // fetchAllChatMessages ends with 4.
    SQLite::Statement query(db, "SELECT * FROM ai_chat_messages WHERE owner = ? ORDER BY id DESC LIMIT 1");
    query.bind(1, currentOwner().toStdString());
    if (!query.executeStep()) {
        return std::nullopt;
    }
    return AIChatMessageRecord::fromRow(query);
}

int SQLiteDataManager::deleteAllChatMessages(SQLite::Database& db) {
    // Other accounts' messages stay, and so do messages without an owner, which "owner = ?" does
    // not match. The result is the number of messages removed, 0 when there were none.
    SQLite::Statement remove(db, "DELETE FROM ai_chat_messages WHERE owner = ?");
    remove.bind(1, currentOwner().toStdString());
    return remove.exec();
}
