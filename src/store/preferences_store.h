#pragma once

// The preferences store's own thread and database connection (the storage
// behind Defaults). Internal to the store: nothing outside src/store and its tests includes it.

#include "store/store_types.h"
#include "store/held_elements.h"
#include "store/preferences_tables.h"

#include <QString>
#include <QStringList>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace prefs {
// Sets how long a connection waits for another connection's lock, for one
// write; the store's usual wait (prefs::busyWaitMs) is put back after.
class LockWait {
public:
    LockWait(SQLite::Database& db, int ms) : m_db(db) { sqlite3_busy_timeout(m_db.getHandle(), ms); }
    ~LockWait() { sqlite3_busy_timeout(m_db.getHandle(), prefs::busyWaitMs()); }
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

private:
    SQLite::Database& m_db;
};

// Keeps the stored value of `stored` in the "kept" section, inside the
// caller's transaction; false when nothing is stored, or this original is
// kept already.
bool keepAsideIn(SQLite::Database& db, const std::string& stored);
// What the disk holds of an entry, or of one element of a list, as a
// fingerprint (kSeenAbsent where there is none): a change kept for a retry
// is written only over what the run saw there when the change was held back.
uint64_t seenEntry(SQLite::Database& db, const std::string& name);
uint64_t seenElement(SQLite::Database& db, const std::string& list, const std::string& fileName);
inline constexpr uint64_t kSeenAbsent = 0;
// Writes `value` of `stored` in one transaction, or, where the entry on
// disk is no longer what `over` says (another copy changed it since),
// nothing. On the store's thread.
enum class ValueWritten { written, keptAside, notOverANewerChange };
ValueWritten writeValueIn(SQLite::Database& db, const std::string& stored, const Unwritten& value,
                          std::optional<uint64_t> over = std::nullopt);

// The file at `path` (its device and inode), none where it is not there.
std::optional<std::pair<dev_t, ino_t>> identityOf(const QString& path);

// One thread that owns the database connection and runs every read and
// write of the store in the order asked: a caller waits for its own work
// (and what was asked before it), an element write or a value is only
// queued. An element write still waiting when a newer one for the same
// element comes is replaced by it.
//
// A value or an element write that another connection's lock or a full
// disk held back is kept here and tried again from this thread, sooner at
// first and then every second at most, until the disk takes it: the main
// thread never waits for it, and the disk holds the run's last value soon
// after the lock goes or space comes back. Each try waits for a lock a
// moment only (kTryWaitMs), so a read queued behind it is not held up.
// A plain value, a removal or an element write is retried only over what
// the disk held of it when it was held back: a change another copy of the
// program made since is newer, and stays.
class Store {
public:
    explicit Store(QString path);
    ~Store();

    template <class F>
    auto run(F&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        using Result = decltype(work(std::declval<SQLite::Database&>()));
        if (std::this_thread::get_id() == m_thread.get_id())
            return guarded(work);
        if (forked())
            return guarded(work);
        std::exception_ptr error;
        if constexpr (std::is_void_v<Result>) {
            onThread([&] {
                try {
                    guarded(work);
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
        } else {
            std::optional<Result> result;
            onThread([&] {
                try {
                    result.emplace(guarded(work));
                } catch (...) {
                    error = std::current_exception();
                }
            });
            if (error)
                std::rethrow_exception(error);
            return std::move(*result);
        }
    }

    // Queues `work` for the store's thread after what was asked before it
    // and returns at once: a caller that must not wait (the main thread
    // listing a long list) hears of the outcome from `work` itself, or from
    // `failed` where the database failed it. It runs on the open database
    // as run() runs a work (a damaged file is made again and `work` runs
    // once more). Run here on the store's own thread, or in a forked child
    // (no thread of ours).
    void later(std::function<void(SQLite::Database&)> work, std::function<void(const SQLite::Exception&)> failed);

    struct ElementJob {
        std::string list;
        std::string fileName;
        ElementText text;
        bool appendWhenMissing = false;
        uint64_t stamp = 0; // its place among what was asked of the store (post)
        // Held back: what the disk held of the element then (seenElement).
        // The retry writes only over that; another copy's change since stays.
        std::optional<uint64_t> over = std::nullopt;
    };
    void post(ElementJob job);
    // What becomes of an element write of `fileName` that `value` of its list
    // replaces: written with it (waiting) when the list holds that element.
    static prefs::ElementWriteState stateWithValue(const Unwritten& value, const std::string& fileName);
    // Queues this run's value of an entry (`value.seq` its place among the
    // run's changes); a newer value of the same entry replaces it.
    void postValue(const std::string& name, const Unwritten& value);
    // The newest value of `name` on disk, by its seq (0: none this run).
    uint64_t writtenSeq(const std::string& name) const;
    // Once every job asked so far ran (each write tried once).
    void waitIdle();
    // Once the start's check of the whole file ended and the store's thread
    // handled what it found (the store made again, said).
    void waitStartCheck();
    // Once the start's check read the file and handed what it found to the
    // store's thread (not yet acted on, where that thread is busy).
    void waitCheckRead();
    // Whether writes wait for the start's check of the whole file: nothing
    // is written into a file not known whole (a write into a damaged file
    // would change the file kept aside). Read on any thread.
    bool writesWaitForCheck();
    // A plain setting read while the store is made again for damage past
    // the settings (which were checked whole before the first read): read
    // from the file being made again, on a connection of its own, so that a
    // window's reads do not wait for the rebuild. The setting's stored text
    // (none: absent), or nothing where it cannot be read so: no rebuild
    // under way, a list, or an element of it this run still writes. Not on
    // the store's thread.
    std::optional<std::optional<std::string>> settingWhileMadeAgain(const std::string& name);
    // Waits, on a caller's thread, until the start's check ended: a write
    // asked after it runs after what the check found was handled.
    void waitCheckBeforeWriting();
    // How many callers wait in waitCheckBeforeWriting now.
    int callersWaitingForCheck();
    // later() for a work that writes: while the start's check runs, it
    // waits for it (queued once the check ended, after what it found).
    void laterWrite(std::function<void(SQLite::Database&)> work, std::function<void(const SQLite::Exception&)> failed);
    // How many times this run's store was made again (here or by another
    // copy of the program): what was read before may have read a damaged
    // file. Read on any thread.
    uint64_t madeAgain() const { return m_madeAgain; }
    // Once every job asked so far ran and every write kept for a retry is
    // on disk or known not to get there soon (refused, a full disk, a lock
    // held past the busy wait).
    void waitSettled();
    // At the end of a run: one last try of what is kept, waiting up to
    // `waitMs` for another connection's lock; the names of what is still
    // not on disk after it (lists' elements as "list/fileName").
    QStringList lastTry(int waitMs);
    // The names of what is not on disk yet: kept for a retry, or an
    // element whose write is queued or running.
    QStringList kept() const;
    // The entries whose kept value another copy of the program changed since
    // this run's change was held back: that change stays, and the run reads
    // it from the disk (what it read before is stale). Taken once.
    bool anyChangedElsewhere() const { return m_anyChangedElsewhere; }
    std::vector<std::string> takeChangedElsewhere();
    // The element writes of `list` held back for a retry, looked up in `db`
    // (on the store's thread): what every read of the list gives with it.
    prefs::HeldElements heldIn(SQLite::Database& db, const std::string& list) const;
    // The "fileName" of the element of `list` that reads named `name` while
    // a held write appended it (HeldElements); none when no such name was
    // given, or the list was set whole since.
    std::optional<std::string> appendedFileName(const std::string& list, int64_t name) const;
    // The element of `list` named `fileName` was removed (on the store's
    // thread, once on disk): a write of it held back or queued is dropped,
    // so that it is not written again, and its writer learns it is gone
    // (missing). True when a write was dropped.
    bool dropHeld(const std::string& list, const std::string& fileName);
    double lastWriteMs() const;
    bool diskBacked() const { return m_diskBacked; }

    // What became of the last write asked of an element: queued while an
    // element write of it waits or runs, else the outcome of the last one.
    // An element of a list whose whole write the disk has not taken yet is
    // held (waiting) until that list is written. None known: onDisk.
    prefs::ElementWriteState elementState(const std::string& list, const std::string& fileName) const;
    // The element goes to the disk with its list's value (`withList`), or
    // is not written at all (notWritten: its writer writes it again).
    void elementHeld(const std::string& list, const std::string& fileName, bool withList = true);

    // Tells the program of a write the disk did not take, once for each kind
    // of problem until a write reaches the disk again.
    void tell(prefs::WriteProblem problem, const QString& detail);
    std::optional<prefs::WriteProblem> elementProblem(const std::string& list, const std::string& fileName) const;
    // Whether writes may reach the disk in this run: not kept in memory, and
    // not opened for reading only, unless for a cause that passes (a full
    // disk, a lock, an I/O error), after which it is opened for writing again.
    // Read on any thread.
    bool writable() const { return m_diskBacked && (!m_readOnly || m_reopenable); }

    // How long one try waits for another connection's lock.
    static constexpr int kTryWaitMs = 100;
    // How often work other than a write tries to open for writing again.
    static constexpr int kReopenGapMs = 50;

private:
    struct Job {
        std::function<void()> work;
        std::optional<ElementJob> element;
        bool* ran = nullptr; // set, under m_sync->mutex, once the thread let go of the job
    };

    // Runs `work` on the store's thread and returns once the thread ran it
    // and let go of everything the job held: nothing of it is left only on
    // the thread's stack when the caller goes on (a child forked then
    // inherits no allocation that only the parent's thread could free).
    void onThread(std::function<void()> work);

    // In a child made by fork() (a test's death test, say) the store's
    // thread stayed with the parent: the child works on its own connection,
    // on its own thread. The parent's connection is left alone, never closed
    // here (closing it could take the parent's log away).
    bool forked();
    void loop();
    // A later() work as the job the store's thread runs.
    std::function<void()> laterJob(std::function<void(SQLite::Database&)> work,
                                   std::function<void(const SQLite::Exception&)> failed);

    // Runs `work` on the open database. A damaged file found on the way is
    // made again from every row that reads (the damaged one kept aside,
    // the user told once) and `work` runs once more on it; where that
    // cannot be done, the file is copied aside once and said. A work may
    // thus run twice: what it hands out before the damage it must not hand
    // out again.
    template <class F>
    auto guarded(F&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
        if (!m_db)
            open();
        else if (!m_working && replaced())
            openReplaced();
        if (m_reopenable && !m_working)
            reopenForWriting(false);
        if (m_readingSince && !m_working)
            readAgainWhereChanged();
        // A work that runs inside another (on the store's thread) leaves the
        // database to the outer one.
        struct Working {
            bool& flag;
            const bool outer;
            ~Working() { flag = outer; }
        } working{m_working, m_working};
        m_working = true;
        try {
            return work(*m_db);
        } catch (const SQLite::Exception& error) {
            if (!working.outer && error.getExtendedErrorCode() == SQLITE_CONSTRAINT_COMMITHOOK && replaced()) {
                openReplaced(); // its commit was refused: nothing went to the file set aside
                return work(*m_db);
            }
            if (!prefs::isDamage(error) || working.outer || !damaged(error.what()))
                throw;
        }
        return work(*m_db);
    }

    // Runs one element write and keeps its outcome: an element write held
    // back by a lock or a full disk is kept for a retry. True when it is on
    // disk (or the element is gone).
    bool runElementJob(const ElementJob& job, bool fromQueue, int waitMs = kTryWaitMs);
    // What holds back a write that appends an element asked before `job`'s
    // own first write, in the same list; none when no such write is held.
    std::optional<prefs::WriteProblem> heldAppendBefore(const ElementJob& job) const;
    // Tries every kept value and element write, each waiting up to `waitMs`
    // for a lock; what the disk still does not take is tried again later.
    void writeKept(int waitMs);
    // Queues one try of what is kept, unless one waits already; under
    // m_sync->mutex.
    void queueTryOfKept();
    // A write reached the disk: a problem met after this is told again.
    void wroteToDisk();
    // A write met `problem`: told, at once or (another connection's lock)
    // once it was held past the busy wait. True when a retry may succeed.
    bool met(prefs::WriteProblem problem, const QString& detail);
    void scheduleRetry();
    // What an element write did: not done when the element is not in the
    // list and is not to be appended, or (a retry) where another copy of
    // the program changed or removed the element since it was held back.
    enum class ElementWritten { written, missing, changedSince, removedSince };
    ElementWritten writeElement(SQLite::Database& db, const ElementJob& job);
    // What the disk holds of a write held back, read for its retry (none
    // where it does not read now): see ElementJob::over.
    std::optional<uint64_t> seenNow(const std::function<uint64_t(SQLite::Database&)>& read);
    // A write met `problem`: said in the log once an episode, as to the user.
    void logOnce(prefs::WriteProblem problem, const QString& line);

    // ---- opening ----
    void open();
    void openDatabase(const QString& path);
    // Opens the store's file; where that fails, this run keeps its changes
    // in memory and says why (`failing`, with %1 for the file). False then.
    bool openOrKeepInMemory(const QString& failing);
    // `fitIds` false: the element ids are fitted to the pieces' keys later
    // (fitIdsOnceChecked), the file not known whole yet.
    static void prepare(SQLite::Database& db, bool fitIds = true);
    // What numberElementsWithinKeys and idsPastStrayPieces write goes into
    // the file the start opened only once the start's check ended: a file
    // damaged so (element rows lost, their pieces left) is kept aside as it
    // was. On the store's thread.
    void fitIdsOnceChecked();
    // Whether the file holds the store's own tables and nothing else.
    static bool hasOwnSchema(SQLite::Database& db);
    static void numberElementsWithinKeys(SQLite::Database& db);
    // New elements take ids past every element the pieces name (a piece of
    // no element is found only in a damaged or hostile file), so that none
    // takes a piece it did not write.
    static void idsPastStrayPieces(SQLite::Database& db);
    // A store that exists but cannot be opened for writing (its folder is
    // mounted read-only or its disk is full, so its log and index cannot be
    // made) is read as it stands, and the user told `problem` once; false
    // when it cannot be read either.
    bool openForReading(prefs::WriteProblem problem, const QString& whyNotWritable);
    prefs::WriteProblem problemAtOpen(const SQLite::Exception& error) const;
    // A store opened for reading for a cause that passes is opened for
    // writing again once it can be: tried at each write and each retry of
    // what is kept (`now`), and at most every kReopenGapMs before other
    // work. True once it is open for writing. Never inside a work.
    bool reopenForWriting(bool now);
    // What kept a write from the disk: while the store waits to be opened for
    // writing again, the cause it was opened for reading for.
    prefs::WriteProblem problemOfWrite(const std::exception& error) const;
    // The store opened for reading only ("mode=ro", or else "immutable");
    // none, with the reasons in `whyNot`, when it cannot be read.
    std::unique_ptr<SQLite::Database> openedForReading(bool* immutable, QString* whyNot) const;
    QString fileStamp() const;
    void readAgainWhereChanged();
    void inMemory(const QString& why);

    // Carries the document into a new store, made under another name and
    // put in place whole once complete; the document is then set aside.
    // False when this run must not touch the disk.
    bool carry(const QString& document);

    // A damaged file found while open: made again from what reads (true
    // then), or else a copy is kept aside; once in a run.
    bool damaged(const char* reason);
    // Makes the store again from every row of the open (damaged) database
    // that reads, read from its pages, in a new file put in its place; the
    // damaged one is kept aside and the user told what could not be read.
    // Two copies of the program never make it at once (a lock of the
    // store's own beside the file), and this connection holds the store's
    // write lock from the reading to the swap where SQLite can lock the file
    // (another copy may have it open). `made` also where another copy made
    // it again first (the new file is opened then). Else the database is
    // left open as it was, and `whyNot` says why: `notNow` when a lock was
    // not had in the store's busy wait.
    enum class Rebuilt { made, notMade, notNow };
    Rebuilt rebuild(const char* reason, QString& whyNot);
    // The same, where opening found the damage (SQLite refused the file):
    // `foreign` where the file is another program's (SQLite reads a schema
    // that is not the store's, or its pages hold none of the store's
    // tables). Where another copy holds the store, what reads is read as it
    // stands (`made`, a copy kept aside and said).
    enum class AtOpen { made, foreign, notMade };
    AtOpen rebuildAtOpen(const char* reason, QString& whyNot);
    // The old road where the store cannot be made again: a copy of the
    // damaged file kept aside and the user told; what reads is read.
    void copyAsideAndSay(const char* reason, const QString& whyNotMade);
    // Closes the connection without writing its log into the file (the
    // last connection to close does that by default), so that a damaged
    // file is kept aside with its log as they were; an empty log the
    // connection made goes (`dropEmptyLog`).
    void closeKeepingLog(bool dropEmptyLog = true);
    // Another copy of the program made the store again and put a new file
    // in its place: this connection's file (its device and inode, kept when
    // opened) is no longer at the store's path. Checked before each work
    // and at each commit, which is refused then (see guarded).
    void watchIdentity();
    bool replaced() const;
    // At a commit on the store's connection: refused where the file was
    // replaced, or is the one the start's check reads and writes still wait.
    bool commitRefused() const;
    // Opens the new file, leaving the one set aside as it is.
    void openReplaced();
    // An empty file in the store's place where the folder shows a store
    // was there before: kept aside and said.
    void emptyStoreAside();
    // Whether the file's header says a write version SQLite does not write
    // (offset 18 past 2) where the file and its folder take writes: one byte
    // of the header, for which SQLite opens the store for reading only.
    bool writeVersionDamaged() const;
    // The whole file checked once a start, on a thread of its own; damage it
    // finds is handed to the store's thread (see preferences_check.cpp).
    void startCheck();
    void checkWholeFile();
    // On the store's thread, in one job: acts on what the check found (the
    // store made again, said), then lets writes go.
    void endCheck(const std::string& found, std::optional<std::pair<dev_t, ino_t>> checked);
    void stopCheck();
    // What the first reads depend on (the settings and their index, a few
    // pages) checked on the store's thread before anything is read; found
    // damaged, the store is made again then.
    void checkSettings();
    // The connection settingWhileMadeAgain reads through, open while the
    // store is made again from a file whose settings were checked whole.
    // Closed, it hands back what it answered (each setting's text, none:
    // absent), which the store made again holds as answered.
    void openSettingsAside();
    std::map<std::string, std::optional<std::string>> closeSettingsAside();

    const QString m_path;
    const pid_t m_pid = ::getpid();
    bool m_forked = false;
    std::unique_ptr<SQLite::Database> m_db; // on the thread only
    std::optional<std::pair<dev_t, ino_t>> m_identity; // of m_db's file, where it is the store's file
    // Set on the thread, read on any (writable()).
    std::atomic<bool> m_diskBacked{true};
    std::atomic<bool> m_readOnly{false}; // opened for reading only
    // Opened for reading for a cause that passes (m_openProblem): opened for
    // writing again as soon as it can be.
    std::atomic<bool> m_reopenable{false};
    prefs::WriteProblem m_openProblem = prefs::WriteProblem::failed; // on the thread only
    QString m_whyNotWritable;                                              // on the thread only
    std::optional<std::chrono::steady_clock::time_point> m_reopenTriedAt; // on the thread only
    bool m_damageSaid = false;
    bool m_working = false; // a work runs on m_db (guarded)
    // How the files of a store read as it stands were when it was opened
    // (openForReading); none for a store opened for writing.
    std::optional<QString> m_readingSince;
    // The fingerprints of the pieces this connection wrote last, by element;
    // good while no other connection changed the database (its data_version).
    std::unordered_map<int64_t, std::vector<std::pair<uint64_t, size_t>>> m_written;
    int64_t m_writtenVersion = -1;
    // Apart, so that a forked child can leave them as they are: a condition
    // the parent's thread waited on cannot be destroyed in the child.
    struct Sync {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
    };
    std::unique_ptr<Sync> m_sync = std::make_unique<Sync>();
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    double m_lastWriteMs = 0;
    struct ElementRecord {
        int queued = 0;
        prefs::ElementWriteState last = prefs::ElementWriteState::onDisk;
        std::optional<prefs::WriteProblem> problem; // what kept it from the disk
    };
    std::map<std::pair<std::string, std::string>, ElementRecord> m_elements; // under m_sync->mutex
    std::set<prefs::WriteProblem> m_told;                                // under m_sync->mutex
    std::set<prefs::WriteProblem> m_logged;                              // under m_sync->mutex, as m_told
    // ---- what the disk has not taken yet (under m_sync->mutex) ----
    std::map<std::string, Unwritten> m_values;          // by entry, the newest value
    std::map<std::string, uint64_t> m_writtenSeqs;      // by entry, the newest value on disk
    std::map<std::pair<std::string, std::string>, ElementJob> m_keptElements; // element writes held back
    // The name reads give an element a held write appends, by list and
    // "fileName", from the first write of it asked in this run: the same
    // while it is held and after (a name a reader took leads to it on disk
    // too), and in the order the elements were first asked, which is the
    // order they are appended in. Dropped with a list set whole.
    std::map<std::pair<std::string, std::string>, int64_t> m_appendNames;
    int64_t m_nextAppendName = prefs::HeldElements::kFirstAppendedName;
    uint64_t m_posts = 0;                          // element writes and values asked so far
    std::map<std::string, uint64_t> m_listSetAt;   // by entry, the stamp of its last value that replaces it
    bool m_keptKnown = false;  // what is kept met a problem waitSettled need not wait out
    bool m_writeQueued = false; // a try of what is kept waits in m_jobs
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    int m_backoffMs = 0;
    // On the thread only: since when another connection's lock holds writes
    // back, and, for each entry whose value is kept, that value's seq and
    // what the disk held of the entry when it was held back (seenEntry).
    std::optional<std::chrono::steady_clock::time_point> m_busySince;
    std::map<std::string, std::pair<uint64_t, uint64_t>> m_seenValues;
    std::vector<std::string> m_changedElsewhere; // under m_sync->mutex
    std::atomic<bool> m_anyChangedElsewhere{false};
    // The start's check (under m_sync->mutex): its connection while it
    // reads, whether it is to stop, whether it ended.
    sqlite3* m_checking = nullptr;
    bool m_checkStop = false;
    bool m_checkDone = false;
    // Writes wait while the check runs; what waited is tried once it ended
    // (changed under m_sync->mutex; read without it by the commit hook).
    // Opened on the store's thread only, once what the check found was
    // acted on.
    std::atomic<bool> m_writesHeld{false};
    // The file the check reads: a commit into it is refused while writes
    // wait. Set before the check starts.
    std::optional<std::pair<dev_t, ino_t>> m_heldFile;
    // The check has read the file and handed what it found to the store's
    // thread (under m_sync->mutex).
    bool m_checkHandedOver = false;
    int m_callersHeld = 0; // waiting in waitCheckBeforeWriting
    bool m_idsFitLater = true; // on the thread only: the start's open leaves them to fitIdsOnceChecked
    // The file whose settings the start checked whole (on the thread only).
    std::optional<std::pair<dev_t, ino_t>> m_settingsWholeIn;
    std::mutex m_asideMutex;
    std::unique_ptr<SQLite::Database> m_settingsAside; // under m_asideMutex
    std::map<std::string, std::optional<std::string>> m_answeredAside; // under m_asideMutex
    std::atomic<bool> m_asideOpen{false};
    std::vector<std::pair<std::function<void(SQLite::Database&)>, std::function<void(const SQLite::Exception&)>>>
        m_afterCheck; // works that write, asked while the check ran (under m_sync->mutex)
    std::atomic<uint64_t> m_madeAgain{0};
    std::thread m_check;
    std::thread m_thread; // last: starts once the rest is made
};

} // namespace prefs
