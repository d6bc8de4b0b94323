#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "history/database_queue.h"
#include "history/history_records.h"

class DatabaseMigrator;
class QObject;

// The ordering column of a session's sentences: a closed set, so no caller's
// text ever reaches the SQL.
enum class DetailOrder {
    timeStr,
    streamID,
};

// The local history database: sessions ("historys"), their sentences
// ("translation_details") and the AI chat turns ("ai_chat_messages") in
// "history.sqlite" under a folder of its own in the user's documents folder.
//
// Every session and chat turn belongs to the account that wrote it (the
// signed-in user's id, currentOwner()): each operation below lists, opens,
// deletes and clears only the signed-in account's rows, and a new row takes
// that account as its owner. Rows written before rows had owners are kept
// whole and go to the account signed in when the upgraded program first
// started, or else to the first account that signed in after it (see
// noteSignedInAccount); they are claimed when the store is first used.
//
// shared() opens the database on first use and keeps it open for the life of
// the process. A database that cannot be opened, written or migrated is the
// one failure that stops the program: the user is told first (through the
// fatal-error handler), the file is left untouched and a copy of it is kept
// beside it. A file whose pages are damaged counts as one that cannot be
// opened. Damage that a statement finds later is told through the same
// handler, after a copy was kept; the program goes on, but nothing more is
// written into that file.
class SQLiteDataManager {
public:
    // Receives the one message shown before the program stops. The message is
    // always printed as a diagnostic line and to standard error first; the
    // application sets a handler that shows it in an alert and returns once
    // the user has seen it. The handler runs on the thread that first used
    // the store, and must not use the store itself.
    using FatalErrorHandler = std::function<void(const QString& message)>;

    static SQLiteDataManager& shared();
    static void setFatalErrorHandler(FatalErrorHandler handler);

    // Opens (creating when needed) history.sqlite inside `folder` and brings
    // its schema up to date. On failure returns null and sets `failure` to the
    // message for the user; the file is left as it was and, when it existed,
    // copied beside itself first.
    static std::unique_ptr<SQLiteDataManager> setup(const QString& folder, QString& failure);

    // The migrations in the order they run; a prefix of them is the schema of
    // an earlier version of the program.
    static const DatabaseMigrator& migrator();
    static const QStringList& migrationNames();

    // The folder the shared store lives in, under the documents folder.
    static QString defaultFolder();
    static QString databaseFileName();
    // The account whose rows the store shows now ("" while nobody is signed in).
    static QString currentOwner();
    // Chooses, once, the account that takes the rows written before rows had
    // owners: the one signed in now, when anyone is. The program calls it at
    // start and at every sign-in, before anything can open the store, so
    // that a sign-out and another account's sign-in before the history is
    // first used do not hand those rows to the wrong account. Does not open
    // the store.
    static void noteSignedInAccount();
    // The account chosen for them ("" while none is).
    static QString earlierRowsOwner();

    DatabaseQueue& dbQueue() { return *dbQueue_; }
    const QString& path() const { return path_; }
    // The migrations this store ran when it was opened (empty when the file
    // was already up to date).
    const QStringList& migrationsRunAtSetup() const { return migrationsRun_; }

    // Operations that own their access: each runs one read or write, prints
    // its error and gives its empty result on failure.
    // The row's owner is the signed-in account unless the record names one.
    std::optional<qint64> insertHistory(const HistoryRecord& record);
    std::vector<HistoryRecord> fetchHistories();
    // The same without claiming the rows from before rows had owners: for a
    // caller that asked claimEarlierRowsLater first and must not wait for
    // the preferences store.
    std::vector<HistoryRecord> fetchHistoriesAsClaimed();
    // Claims the rows from before rows had owners as the operations do, but
    // without the calling (main) thread waiting for the preferences store:
    // the account chosen for them, when it was not read yet, is read on the
    // preferences store's thread (busy for a while with a long listing or a
    // store made again), and the rows are claimed when it answers, on the
    // main thread's event loop, before anything asked of that thread after
    // this call comes back to the main thread. `done` runs then, unless
    // `receiver` is gone; at once when there is nothing left to claim.
    void claimEarlierRowsLater(QObject* receiver, std::function<void()> done);
    // Deletes the session and its sentences when the session is the
    // signed-in account's.
    void deleteHistory(qint64 id);
    // Adds a sentence to session `record.historyId`; nothing when that
    // session no longer exists (deleted while its late answers still came).
    void insertDetail(const TranslationDetailRecord& record);
    std::vector<TranslationDetailRecord> fetchDetails(qint64 historyId, DetailOrder orderBy);
    // The same for many sessions at once, in one pass over the sentences
    // (one fetch per session would read the whole table once per session):
    // the result's element i holds the sentences of sessions[i].
    std::vector<std::vector<TranslationDetailRecord>> fetchDetails(
        const std::vector<std::pair<qint64, DetailOrder>>& sessions);
    // Sets the AI answer of the sentence with `streamID` in session
    // `historyId` only.
    void updateDetailAIResult(qint64 historyId, int streamID, const QString& text);
    std::optional<qint64> insertChatMessage(int sessionId, int type, const QString& userMessage);
    void updateChatResponse(qint64 id, const QString& text);

    // Operations that run inside a caller's read or write block on dbQueue();
    // their errors reach the caller.
    static void finishChatMessage(SQLite::Database& db, qint64 id, const QString& text);
    static void updateChatSession(SQLite::Database& db, qint64 id, int sessionId);
    static std::optional<AIChatMessageRecord> fetchChatMessage(SQLite::Database& db, qint64 id);
    static std::vector<AIChatMessageRecord> fetchAllChatMessages(SQLite::Database& db);
    static std::optional<AIChatMessageRecord> fetchLastChatMessage(SQLite::Database& db);
    static int deleteAllChatMessages(SQLite::Database& db);

    ~SQLiteDataManager();

private:
    // Gives the rows without an owner to earlierRowsOwner(), once.
    void claimEarlierRows();
    // The same with the stored choice (the preference's value) given.
    void claimEarlierRows(const std::optional<QString>& chosen);

    SQLiteDataManager(std::unique_ptr<SQLite::Database> db, QString path, QStringList migrationsRun);

    std::unique_ptr<DatabaseQueue> dbQueue_;
    QString path_;
    QStringList migrationsRun_;
    std::atomic<bool> earlierRowsSettled_{false};
};

// The name the AI pages use for the same store.
using HistoryStore = SQLiteDataManager;
