#include "store/preferences_store.h"
#include "store/store_audit.h"
#include "store/store_page_reader.h"
#include "store/store_salvage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <SQLiteCpp/Transaction.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <thread>

using namespace prefs;
namespace pg = prefs::pages;

namespace {

// Makes the setting `name` of the store made again hold `answer` (none:
// absent), as a read answered it while the store was made again; a setting
// so kept is not said lost.
void keepAnswered(SQLite::Database& made, const std::string& name, const std::optional<std::string>& answer,
                  Salvaged& missed) {
    SQLite::Statement held(made, "SELECT list, value FROM entries WHERE name = ?");
    held.bind(1, name);
    const bool there = held.executeStep();
    if (there && held.getColumn(0).getInt() != 0)
        return; // a list, never answered aside
    if (answer && (!there || held.getColumn(1).getType() != SQLITE_BLOB || blobOf(held.getColumn(1)) != *answer)) {
        held.reset();
        putPlainEntry(made, name, *answer);
        missed.entriesLost.erase(name);
    } else if (!answer && there) {
        held.reset();
        SQLite::Statement remove(made, "DELETE FROM entries WHERE name = ? AND list = 0");
        remove.bind(1, name);
        remove.exec();
    }
}

// Whether a file that is not the store's as SQLite reads it (its header,
// its schema, its length) holds the store's own rows in its pages: its
// tables' pages (entries, elements, the elements' pieces, the originals
// kept) are still known by their columns, whatever its header and schema
// say (one byte of either), and a file cut where its settings and elements
// lay still holds its sessions' pieces. None: the file is another
// program's.
bool heldByPages(SQLite::Database& db, const QString& path) {
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db.getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK)
        file = nullptr;
    const pg::PageFile pages(QFile::encodeName(path).toStdString(), file);
    const pg::StoreRead read = pg::readStore(pages, pg::Pieces::byPlace);
    return !read[pg::Table::entries].rows.empty() || !read[pg::Table::elements].rows.empty() ||
           !read[pg::Table::pieces].places.empty() || !read[pg::Table::kept].rows.empty();
}

// Two copies of the program must never make the store again at once (the
// second would set aside the first one's new file). SQLite's write lock
// cannot be had on a file whose header or schema does not read, so the
// store keeps a lock of its own beside the file: flock() on
// "<file>.rebuild-lock". Not a lock on the database file itself: a POSIX
// lock there goes with any descriptor of that file the process closes, and
// SQLite's own locks lie on its bytes. An flock() goes with the process
// that held it, so a copy killed mid-rebuild holds nobody up. The file
// stays: a copy that removed it could lock a file no longer at its path
// while another locks a new one.
class RebuildLock {
public:
    RebuildLock(const QString& store, int waitMs) {
        m_fd = ::open(QFile::encodeName(store + QStringLiteral(".rebuild-lock")).constData(),
                      O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_why = QStringLiteral("its lock beside it cannot be made: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_why = QStringLiteral("its lock beside it cannot be taken: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            if (std::chrono::steady_clock::now() >= until) {
                m_why = QStringLiteral("another copy of the program is making it again");
                m_busy = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_held = true;
    }
    ~RebuildLock() {
        if (m_fd >= 0)
            ::close(m_fd); // the lock goes with it
    }
    RebuildLock(const RebuildLock&) = delete;
    RebuildLock& operator=(const RebuildLock&) = delete;
    bool held() const { return m_held; }
    bool busy() const { return m_busy; }
    const QString& why() const { return m_why; }

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_busy = false;
    QString m_why;
};

} // namespace

prefs::Store::Rebuilt prefs::Store::rebuild(const char* reason, QString& whyNot) {
    // A header byte that makes SQLite open the file for reading only is the
    // file's damage, not the folder's: its store is made again all the same.
    const bool writeVersion = writeVersionDamaged();
    if (!m_db || (sqlite3_db_readonly(m_db->getHandle(), "main") == 1 && !writeVersion)) {
        whyNot = QStringLiteral("nothing can be written beside it");
        return Rebuilt::notMade;
    }
    const RebuildLock rebuilding(m_path, prefs::busyWaitMs());
    if (!rebuilding.held()) {
        whyNot = rebuilding.why();
        return rebuilding.busy() ? Rebuilt::notNow : Rebuilt::notMade;
    }
    if (replaced()) {
        // Made again by another copy while this one waited for the lock.
        openReplaced();
        if (!m_db) {
            whyNot = QStringLiteral("the file another copy made again does not open");
            return Rebuilt::notMade;
        }
        return Rebuilt::made;
    }
    // Another copy of the program may have the store open: where SQLite can
    // lock the file, this connection holds the write lock from the reading
    // to the swap, so that none of the other copy's writes goes to the file
    // set aside (its next write opens the new file, see replaced). A file
    // SQLite cannot lock as a database for its damage (its header, its
    // schema, a page it reads as it takes the lock) is made again from its
    // pages all the same: no copy of the program writes to it either.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(m_db->getHandle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK)
        file = nullptr;
    bool sqlLocked = false;
    try {
        LockWait wait(*m_db, prefs::busyWaitMs());
        m_db->exec("BEGIN EXCLUSIVE");
        sqlLocked = true;
    } catch (const SQLite::Exception& error) {
        if (!refusesFile(error) && !writeVersion) {
            whyNot = QStringLiteral("not now: %1").arg(QString::fromUtf8(error.what()));
            return Rebuilt::notNow;
        }
    }
    const auto release = [&] {
        if (!sqlLocked)
            return;
        try {
            m_db->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
    };
    const QString making = m_path + QStringLiteral(".rebuilding");
    const auto removeMaking = [&] {
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            QFile::remove(making + QLatin1String(companion));
    };
    removeMaking();
    Salvaged missed;
    audit::Difference shown;
    try {
        SQLite::Database made(QFile::encodeName(making).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        prepare(made);
        // Made whole or not at all, as a carried document is.
        made.exec("PRAGMA journal_mode = DELETE");
        made.exec("PRAGMA synchronous = FULL");
        SQLite::Transaction transaction(made);
        // Read through SQLite's own handle of the file: a descriptor of the
        // reader's, closed, would take the connection's locks with it.
        const pg::PageFile pages(QFile::encodeName(m_path).toStdString(), file);
        pg::StoreRead read = pg::readStore(pages, pg::Pieces::byPlace);
        // What every witness of the damaged file holds, to be held against
        // what the store made again shows (a few bytes an element).
        const audit::Held held(pages, read);
        missed = salvage(pages, std::move(read), made);
        // The settings read meanwhile from the file as SQLite reads it
        // (their part checked whole) were answered so: the store made again
        // holds each as answered, whatever the file's pages gave, and no
        // read is answered from the old file after this (it is set aside
        // next, and its log with it).
        for (const auto& [name, answer] : closeSettingsAside())
            keepAnswered(made, name, answer, missed);
        shown = audit::compare(held, made, listOwners());
        transaction.commit();
        made.exec("PRAGMA journal_mode = WAL");
    } catch (const std::exception& error) {
        removeMaking();
        release();
        whyNot = QString::fromUtf8(error.what());
        return Rebuilt::notMade;
    }
    // The damaged file is set aside with its log, the lock still held, and
    // then closed without its log written into it: kept as it was.
    m_written.clear();
    m_writtenVersion = -1;
    const QString aside = asideName(m_path, QStringLiteral(".corrupt-"));
    std::vector<const char*> moved;
    bool keptAside = QFile::rename(m_path, aside);
    if (keptAside)
        moved.push_back("");
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        if (!keptAside || !QFileInfo::exists(m_path + QLatin1String(companion)))
            continue;
        if (QFile::rename(m_path + QLatin1String(companion), aside + QLatin1String(companion)))
            moved.push_back(companion);
        else
            keptAside = false;
    }
    const bool swapped = keptAside && QFile::rename(making, m_path);
    if (!swapped) {
        // Everything back as it was.
        for (const char* companion : moved)
            QFile::rename(aside + QLatin1String(companion), m_path + QLatin1String(companion));
    }
    closeKeepingLog(false);
    if (!swapped) {
        removeMaking();
        whyNot = QStringLiteral("the store made again from it could not be put in its place");
        if (!openOrKeepInMemory(QStringLiteral("cannot open %1 again"))) {
            diagnostic(QStringLiteral("%1 is damaged (%2); %3").arg(m_path, QString::fromUtf8(reason), whyNot));
            return Rebuilt::made; // the work runs on the run's own store
        }
        return Rebuilt::notMade;
    }
    openOrKeepInMemory(QStringLiteral("cannot open %1"));
    ++m_madeAgain;
    // What the user is told: what the audit finds not shown as the damaged
    // file held it, each list's count the number the user finds missing
    // (summed over the lists of one word), a list named lost only where none
    // of it is shown.
    QStringList lost;
    bool moreMayBeLost = missed.moreMayBeLost || shown.unknownMissing;
    for (const auto& [list, count] : shown.missing) {
        lost << (missed.elementsCounted ? QStringLiteral("%1中的 %2 项").arg(list).arg(count)
                                        : QStringLiteral("%1中的一些项").arg(list));
    }
    std::set<std::string> entriesLost = missed.entriesLost;
    entriesLost.insert(shown.settingsUnread.begin(), shown.settingsUnread.end());
    for (const std::string& name : entriesLost) {
        const QString words = userWordsFor(QString::fromStdString(name));
        if (shown.listsShown.contains(words) || shown.missing.contains(words))
            continue; // a list of which some is shown, or counted: its entry holds nothing more
        lost << words;
    }
    std::set<QString> originalsLost = shown.originalsGone;
    for (const std::string& name : missed.originalsLost)
        originalsLost.insert(userWordsFor(QString::fromStdString(name)));
    for (const QString& words : originalsLost)
        lost << QStringLiteral("%1的原始数据").arg(words);
    lost.removeDuplicates();
    const bool all = !moreMayBeLost && lost.isEmpty() && missed.given.isEmpty() && shown.none();

    QString without = lost.isEmpty() ? QStringLiteral("nothing known") : lost.join(QStringLiteral("; "));
    if (moreMayBeLost)
        without += QStringLiteral(", and more may be lost");
    if (!missed.given.isEmpty())
        without += QStringLiteral("; ") + missed.given.join(QStringLiteral("; "));
    diagnostic(QStringLiteral("%1 is damaged (%2); made it again from what reads, without: %3; the damaged file is "
                              "kept as %4")
                   .arg(m_path, QString::fromUtf8(reason), without, aside));
    const QString kept = QDir::toNativeSeparators(aside);
    QString message;
    DamageLoss loss = DamageLoss::some;
    if (all) {
        message = QStringLiteral("设置数据库部分损坏，已修复，所有设置和记录都已恢复。");
        loss = DamageLoss::nothing;
    } else if (lost.isEmpty()) {
        message = moreMayBeLost
                      ? QStringLiteral("设置数据库部分损坏，能读出的设置和记录已恢复；损坏之处原有的内容无法一一核对，"
                                       "可能还有其他内容未能恢复。")
                      : QStringLiteral("设置数据库部分损坏，已修复，所有设置和记录都已保留。");
        loss = moreMayBeLost ? DamageLoss::unknown : DamageLoss::nothing;
    } else {
        message = QStringLiteral("设置数据库部分损坏，能读出的设置和记录已恢复，以下内容未能恢复：%1%2。")
                      .arg(lost.join(QStringLiteral("；")),
                           moreMayBeLost ? QStringLiteral("；此外可能还有其他内容未能恢复") : QString());
    }
    for (const QString& given : missed.given)
        message += given + QStringLiteral("。");
    message += QStringLiteral("损坏的原文件已原样保存为：%1").arg(kept);
    tellDamage(message, loss);
    return Rebuilt::made;
}

prefs::Store::AtOpen prefs::Store::rebuildAtOpen(const char* reason, QString& whyNot) {
    try {
        m_db = std::make_unique<SQLite::Database>(QFile::encodeName(m_path).toStdString(), SQLite::OPEN_READWRITE);
    } catch (const SQLite::Exception& error) {
        m_db.reset();
        whyNot = QString::fromUtf8(error.what());
        return AtOpen::notMade;
    }
    watchIdentity();
    m_db->setBusyTimeout(5000);
    try {
        // A file whose schema is not the store's own (nothing of it is run)
        // is another program's only where its pages hold no table of the
        // store's: one byte of a schema leaf SQLite still reads (a type's
        // name, a cell lost) is the store's damage, made again from its
        // pages, never run. The store's own tables, exactly (checked before
        // any statement touches them), are the store's whatever the
        // header's user version says: one byte of the header set to 0 there
        // makes the store look new, never another program's.
        if (!hasOwnSchema(*m_db) && !heldByPages(*m_db, m_path)) {
            closeKeepingLog();
            return AtOpen::foreign;
        }
    } catch (const SQLite::Exception&) {
        // SQLite refuses the file (its header, its schema, its length):
        // its pages tell whether it holds the store's tables.
        if (!heldByPages(*m_db, m_path)) {
            closeKeepingLog();
            return AtOpen::foreign;
        }
    }
    m_damageSaid = true;
    switch (rebuild(reason, whyNot)) {
    case Rebuilt::made: return AtOpen::made;
    case Rebuilt::notNow:
        // Another copy holds the store: what reads is read as it stands.
        if (!m_db)
            break;
        copyAsideAndSay(reason, whyNot);
        return AtOpen::made;
    case Rebuilt::notMade: break;
    }
    closeKeepingLog();
    return AtOpen::notMade;
}

void prefs::Store::closeKeepingLog(bool dropEmptyLog) {
    m_identity.reset();
    if (!m_db)
        return;
    sqlite3_db_config(m_db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_db.reset();
    // An empty log holds nothing (opening the file may have made it): it
    // goes with its index, as a close that writes the log into the file
    // would take them.
    const QFileInfo log(m_path + QStringLiteral("-wal"));
    if (dropEmptyLog && log.isFile() && log.size() == 0 && QFile::remove(log.filePath()))
        QFile::remove(m_path + QStringLiteral("-shm"));
}

void prefs::Store::watchIdentity() {
    m_identity = identityOf(m_path);
    // A commit to a file another copy has set aside since is refused (and
    // made again on the new file, see guarded), as one to a file the start's
    // check has not ended with.
    sqlite3_commit_hook(
        m_db->getHandle(), [](void* store) { return static_cast<Store*>(store)->commitRefused() ? 1 : 0; }, this);
}

bool prefs::Store::replaced() const {
    // Only a connection to the store's own file for writing: a store read as
    // it stands is opened again where its files change, one kept in memory
    // stays.
    return m_identity && m_db && m_diskBacked && !m_readOnly && identityOf(m_path) != m_identity;
}

void prefs::Store::openReplaced() {
    ++m_madeAgain;
    diagnostic(QStringLiteral("%1 was made again by another copy of the program; opened the new file").arg(m_path));
    // Its log and index are the file set aside's now: never written into
    // it, never taken away (the names are the new file's).
    closeKeepingLog(false);
    m_written.clear();
    m_writtenVersion = -1;
    open();
}

// An empty file in the store's place (a copy that stopped, a disk that was
// full) is what SQLite takes for a new store, and SQLite would delete a log
// beside it. Where the folder shows that a store was there before (its log,
// a kept original, a document carried into it), the empty file is set aside
// with its log, and the user told; the store starts empty.
void prefs::Store::emptyStoreAside() {
    const QFileInfo store(m_path);
    if (!store.isFile() || store.size() != 0)
        return;
    const QDir folder = store.absoluteDir();
    const QFileInfo log(m_path + QStringLiteral("-wal"));
    const bool logHolds = log.isFile() && log.size() > 0;
    const QString document = QFileInfo(earlierDocumentPath(m_path)).fileName();
    const QStringList keptBefore =
        folder.entryList({store.fileName() + QStringLiteral(".corrupt-*"), document + QStringLiteral(".carried-*"),
                          document + QStringLiteral(".corrupt-*")},
                         QDir::Files, QDir::Name);
    if (!logHolds && keptBefore.isEmpty())
        return; // a new user's
    const QString aside = asideName(m_path, QStringLiteral(".corrupt-"));
    if (!QFile::rename(m_path, aside)) {
        diagnostic(QStringLiteral("%1 is empty and could not be set aside").arg(m_path));
        return;
    }
    bool logAside = false;
    for (const char* companion : {"-wal", "-shm", "-journal"}) {
        if (QFileInfo::exists(m_path + QLatin1String(companion)) &&
            QFile::rename(m_path + QLatin1String(companion), aside + QLatin1String(companion)) &&
            QLatin1String(companion) == QLatin1String("-wal"))
            logAside = logHolds;
    }
    diagnostic(QStringLiteral("%1 is empty where a store was before (%2); kept it as %3 and started empty")
                   .arg(m_path, (logHolds ? QStringList{log.fileName()} + keptBefore : keptBefore).join(QStringLiteral(", ")),
                        aside));
    QString message = QStringLiteral("设置数据库文件是空的（0 字节），可能是复制没有完成或磁盘已满时留下的；此前保存的设置和"
                                     "记录不在其中，程序已从空白设置开始。空文件已保存为：%1")
                          .arg(QDir::toNativeSeparators(aside));
    if (logAside)
        message += QStringLiteral("，它的日志文件（其中可能还有此前的内容）已一并保存为：%1")
                       .arg(QDir::toNativeSeparators(aside + QStringLiteral("-wal")));
    message += QStringLiteral("。");
    if (!keptBefore.isEmpty())
        message += QStringLiteral("此前保留的文件在同一文件夹中：%1").arg(keptBefore.join(QStringLiteral("、")));
    tellDamage(message, DamageLoss::everything);
}
