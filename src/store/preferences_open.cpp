#include "store/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUrl>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

using namespace prefs;

// ---- opening the store, and reading it as it stands -------------------------------------

void prefs::Store::open() {
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    emptyStoreAside();
    const QFileInfo store(m_path);
    const QString document = prefs::earlierDocumentPath(m_path);
    if (!store.exists()) {
        if (QFileInfo(document).isFile() && !carry(document))
            return; // the document stays as it is; this run keeps its changes in memory
    } else if (QFileInfo(document).isFile()) {
        // Carried at an earlier start that ended before the document was
        // set aside.
        const QString aside = asideName(document, QStringLiteral(".carried-"));
        if (QFile::rename(document, aside))
            diagnostic(QStringLiteral("%1 was carried into %2 before; kept it as %3").arg(document, m_path, aside));
    }
    try {
        openDatabase(m_path);
        if (writeVersionDamaged())
            throw SQLite::Exception("the header's write version is not one SQLite writes", SQLITE_CORRUPT);
        if (sqlite3_db_readonly(m_db->getHandle(), "main") == 1) {
            m_readOnly = true;
            // Opened for reading only: the folder takes no writes, but the
            // write-ahead log and its index left by an earlier run are there.
            diagnostic(QStringLiteral("%1 can be read but not written; changes are kept for this run only").arg(m_path));
            tell(WriteProblem::readOnly, QStringLiteral("attempt to write a readonly database"));
        } else if (const qint64 pageSize = m_db->execAndGet("PRAGMA page_size").getInt64();
                   pageSize > 0 && QFileInfo(m_path).size() % pageSize != 0) {
            // SQLite writes whole pages only: a file that ends within a page
            // was cut short (a copy or a disk that stopped), and SQLite
            // reads the bytes missing from its last page as zeros, in the
            // middle of a text maybe, with nothing said.
            throw SQLite::Exception("the file ends within a page", SQLITE_CORRUPT);
        }
        return;
    } catch (const SQLite::Exception& error) {
        // Every refusal of what the file holds (damage, a file cut short, a
        // header SQLite does not take) is damage; the file is another
        // program's only where its pages hold no table of the store's.
        const bool refused = refusesFile(error);
        if (refused)
            closeKeepingLog(); // the damaged file and its log are kept aside as they are
        m_db.reset();
        m_identity.reset();
        if (!refused) {
            // Whatever keeps the store from being written (a read-only
            // folder, a full disk where its log's index cannot be made,
            // another program's lock), what it holds is read as it stands.
            if (QFileInfo::exists(m_path) && openForReading(problemAtOpen(error), QString::fromUtf8(error.what())))
                return;
            inMemory(QStringLiteral("cannot open %1 (%2); changes are kept for this run only")
                         .arg(m_path, QString::fromUtf8(error.what())));
            return;
        }
        QString whyNotMade;
        const AtOpen road = rebuildAtOpen(error.what(), whyNotMade);
        if (road == AtOpen::made)
            return;
        const QString why = road == AtOpen::foreign
                                ? QStringLiteral("%1 is not a preferences store (%2)").arg(m_path, QString::fromUtf8(error.what()))
                                : QStringLiteral("%1 is damaged (%2) and could not be made again (%3)")
                                      .arg(m_path, QString::fromUtf8(error.what()), whyNotMade);
        const QString aside = asideName(m_path, QStringLiteral(".corrupt-"));
        bool keptAside = QFile::rename(m_path, aside);
        for (const char* companion : {"-wal", "-shm", "-journal"}) {
            if (QFileInfo::exists(m_path + QLatin1String(companion)))
                keptAside = QFile::rename(m_path + QLatin1String(companion), aside + QLatin1String(companion)) &&
                            keptAside;
        }
        if (!keptAside) {
            inMemory(QStringLiteral("%1 and could not be set aside; changes are kept for this run only").arg(why));
            return;
        }
        diagnostic(QStringLiteral("%1; kept it as %2 and started empty").arg(why, aside));
        tellDamage(QStringLiteral("设置数据库已损坏，无法读取，程序已从空白设置开始。原文件已保存为：%1")
                       .arg(QDir::toNativeSeparators(aside)),
                   DamageLoss::everything);
    }
    openOrKeepInMemory(QStringLiteral("cannot make %1"));
}

bool prefs::Store::writeVersionDamaged() const {
    if (!m_db || sqlite3_db_readonly(m_db->getHandle(), "main") != 1 || !QFileInfo(m_path).isWritable() ||
        !QFileInfo(QFileInfo(m_path).absolutePath()).isWritable())
        return false;
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) && file.seek(18) && [&] {
        char version = 0;
        return file.getChar(&version) && uint8_t(version) > 2;
    }();
}

bool prefs::Store::openOrKeepInMemory(const QString& failing) {
    try {
        openDatabase(m_path);
        return true;
    } catch (const SQLite::Exception& error) {
        m_db.reset();
        inMemory(failing.arg(m_path) + QStringLiteral(" (%1); changes are kept for this run only")
                                           .arg(QString::fromUtf8(error.what())));
        return false;
    }
}

void prefs::Store::openDatabase(const QString& path) {
    m_db = std::make_unique<SQLite::Database>(QFile::encodeName(path).toStdString(),
                                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    watchIdentity();
    prepare(*m_db, !m_idsFitLater);
}

void prefs::Store::fitIdsOnceChecked() {
    m_idsFitLater = false;
    if (!m_db || !m_diskBacked || m_readOnly)
        return;
    try {
        guarded([](SQLite::Database& db) {
            numberElementsWithinKeys(db);
            idsPastStrayPieces(db);
        });
    } catch (const std::exception& error) {
        diagnostic(QStringLiteral("%1: the element ids are not fitted to the pieces' keys (%2)")
                       .arg(m_path, QString::fromUtf8(error.what())));
    }
}

void prefs::Store::prepare(SQLite::Database& db, bool fitIds) {
    db.setBusyTimeout(prefs::busyWaitMs());
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version == 0) {
        if (db.execAndGet("SELECT count(*) FROM sqlite_master").getInt() != 0)
            throw SQLite::Exception("a database of something else", SQLITE_NOTADB);
        // Small pages: a running session's write changes a page or two
        // of pieces, and each page changed is written whole.
        db.exec("PRAGMA page_size = 1024");
        db.exec("PRAGMA journal_mode = WAL");
        SQLite::Transaction transaction(db);
        db.exec(kSchema);
        db.exec("PRAGMA user_version = " + std::to_string(kSchemaVersion));
        transaction.commit();
    } else {
        // Before any statement touches a table: a view or a trigger in
        // their place would run there.
        if (!hasOwnSchema(db))
            throw SQLite::Exception("the tables are not this store's", SQLITE_NOTADB);
        db.exec("PRAGMA journal_mode = WAL");
        // Reads the tables once: a file whose schema is damaged is found here.
        db.execAndGet("SELECT count(*) FROM entries");
        if (fitIds) {
            numberElementsWithinKeys(db);
            idsPastStrayPieces(db);
        }
    }
    // In write-ahead mode a commit survives the process being killed;
    // only a power loss may take the last commits back (never a torn
    // one), and no commit waits for the disk.
    db.exec("PRAGMA synchronous = NORMAL");
}

namespace {

// The text that made a table or index, without what makes no difference:
// case and white space.
std::string normalisedSql(const std::string& sql) {
    std::string normal;
    normal.reserve(sql.size());
    for (const char c : sql) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
            continue;
        normal += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return normal;
}

// The tables, indexes and columns of a database, as text: what the store's
// schema makes, or what a file holds in its place. The text that made each
// table and index counts too: an index of the store's name on other
// columns, a CHECK or a COLLATE make another store. The statistics tables
// SQLite itself makes (ANALYZE) are passed over, by their exact names: a
// pattern would pass over a trigger of a name like theirs too.
std::string schemaOf(SQLite::Database& db) {
    std::string schema;
    std::vector<std::string> tables;
    SQLite::Statement objects(db, "SELECT type, name, tbl_name, sql FROM sqlite_master "
                                  "WHERE NOT (type = 'table' AND name IN ('sqlite_stat1', 'sqlite_stat2', "
                                  "'sqlite_stat3', 'sqlite_stat4')) ORDER BY name");
    while (objects.executeStep()) {
        const std::string type = objects.getColumn(0).getString();
        schema += type + "|" + objects.getColumn(1).getString() + "|" + objects.getColumn(2).getString() + "|" +
                  normalisedSql(objects.getColumn(3).getString()) + "\n";
        if (type == "table")
            tables.push_back(objects.getColumn(1).getString());
    }
    for (const std::string& table : tables) {
        SQLite::Statement columns(db, "SELECT name, type, \"notnull\", dflt_value, pk, hidden "
                                      "FROM pragma_table_xinfo(?) ORDER BY cid");
        columns.bind(1, table);
        while (columns.executeStep()) {
            schema += table;
            for (int i = 0; i < columns.getColumnCount(); ++i)
                schema += "|" + columns.getColumn(i).getString();
            schema += "\n";
        }
    }
    return schema;
}

} // namespace

bool prefs::Store::hasOwnSchema(SQLite::Database& db) {
    static const std::string own = [] {
        SQLite::Database made(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        made.exec(kSchema);
        return schemaOf(made);
    }();
    // Views and triggers are refused by their type before any column is read.
    return schemaOf(db) == own;
}

// Element ids past kMaxElementId would give pieces' keys that reach past the
// key's range into other elements' pieces. Only a damaged or hostile file
// holds them (or a counter near them): its elements are numbered again from
// 1, their pieces moved with them, before anything is written.
void prefs::Store::numberElementsWithinKeys(SQLite::Database& db) {
    SQLite::Statement range(db, "SELECT COALESCE(MIN(id), 1), COALESCE(MAX(id), 0), "
                                "(SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'elements') "
                                "FROM elements");
    range.executeStep();
    // Half the ids left: no run of the program comes near the end.
    const int64_t highest = kMaxElementId / 2;
    if (range.getColumn(0).getInt64() >= 1 && range.getColumn(1).getInt64() <= highest &&
        range.getColumn(2).getInt64() <= highest)
        return;
    range.reset();
    diagnostic(QStringLiteral("element ids out of range; the elements are numbered again"));
    SQLite::Transaction transaction(db);
    db.exec("CREATE TEMP TABLE renumbered(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
    db.exec("INSERT INTO renumbered SELECT id, ROW_NUMBER() OVER (ORDER BY id) FROM elements");
    db.exec("CREATE TEMP TABLE moved_pieces(key INTEGER PRIMARY KEY, text BLOB NOT NULL)");
    {
        // The pieces of an element whose id was out of range cannot be told
        // from others': it keeps none (and reads as a damaged element).
        SQLite::Statement move(db, "INSERT INTO moved_pieces SELECT r.new * ?1 + (p.key - r.old * ?1), p.text "
                                   "FROM renumbered r JOIN pieces p ON p.key >= r.old * ?1 AND p.key < (r.old + 1) * ?1 "
                                   "WHERE r.old BETWEEN 1 AND ?2");
        move.bind(1, kMaxPieces);
        move.bind(2, kMaxElementId);
        move.exec();
    }
    db.exec("CREATE TEMP TABLE moved_elements AS SELECT r.new AS id, e.list AS list, e.kept AS kept, "
            "e.position AS position, e.fileName AS fileName FROM elements e JOIN renumbered r ON r.old = e.id");
    db.exec("DELETE FROM pieces");
    db.exec("INSERT INTO pieces(key, text) SELECT key, text FROM moved_pieces");
    db.exec("DELETE FROM elements");
    db.exec("INSERT INTO elements(id, list, kept, position, fileName) "
            "SELECT id, list, kept, position, fileName FROM moved_elements");
    db.exec("UPDATE sqlite_sequence SET seq = (SELECT COALESCE(MAX(id), 0) FROM elements) WHERE name = 'elements'");
    db.exec("DROP TABLE temp.renumbered");
    db.exec("DROP TABLE temp.moved_pieces");
    db.exec("DROP TABLE temp.moved_elements");
    transaction.commit();
}

// A store that cannot be opened for writing is read as it stands. Where a
// run that was killed left the write-ahead log and its index, the
// read-write open above already read the store (read-only); here the
// store is opened for reading only ("mode=ro"), which reads the log, also
// as another copy of the program writes it elsewhere (a folder mounted
// read-only here and written there). Only where that cannot open is the
// file read as one that never changes ("immutable"): what a log holds then
// reads as absent.
bool prefs::Store::openForReading(WriteProblem problem, const QString& whyNotWritable) {
    QString whyNotReadable;
    bool immutable = false;
    m_db = openedForReading(&immutable, &whyNotReadable);
    if (!m_db) {
        diagnostic(QStringLiteral("cannot read %1 either:%2").arg(m_path, whyNotReadable));
        return false;
    }
    m_readingSince = fileStamp();
    const bool logUnread = immutable && QFileInfo::exists(m_path + QStringLiteral("-wal"));
    // A full disk, a lock, an I/O error pass: the store is opened for writing
    // again then, and what this run kept is written. A read-only folder or
    // file does not.
    m_reopenable = problem != WriteProblem::readOnly;
    m_openProblem = problem;
    m_whyNotWritable = whyNotWritable;
    diagnostic(QStringLiteral("cannot open %1 for writing (%2); it is read as it stands%3, and changes are kept %4")
                   .arg(m_path, whyNotWritable,
                        logUnread ? QStringLiteral(" without its write-ahead log, which cannot be read here")
                                  : QString(),
                        m_reopenable ? QStringLiteral("and written once it can be written again")
                                     : QStringLiteral("for this run only")));
    m_readOnly = true;
    tell(problem, whyNotWritable);
    // Told once: every write of this run is refused as the read-only
    // connection's, which is no news after this.
    {
        std::lock_guard lock(m_sync->mutex);
        m_told.insert(WriteProblem::readOnly);
    }
    return true;
}

std::unique_ptr<SQLite::Database> prefs::Store::openedForReading(bool* immutable, QString* whyNot) const {
    const QString file = QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded);
    for (const QString& how : {QStringLiteral("?mode=ro"), QStringLiteral("?immutable=1")}) {
        try {
            auto db = std::make_unique<SQLite::Database>((file + how).toStdString(),
                                                         SQLite::OPEN_READONLY | SQLite::OPEN_URI);
            db->setBusyTimeout(5000);
            if (db->execAndGet("PRAGMA user_version").getInt() != kSchemaVersion)
                throw SQLite::Exception("not a preferences store of this version", SQLITE_NOTADB);
            // Its own tables only: a view or trigger in their place is never run.
            if (!hasOwnSchema(*db))
                throw SQLite::Exception("tables that are not the store's own", SQLITE_NOTADB);
            db->execAndGet("SELECT count(*) FROM entries");
            *immutable = how.contains(QLatin1String("immutable"));
            return db;
        } catch (const SQLite::Exception& error) {
            *whyNot += QStringLiteral(" (%1: %2)").arg(how.mid(1), QString::fromUtf8(error.what()));
        }
    }
    return nullptr;
}

// The store's file, its log and the log's index as they are now: what a
// copy of the program that writes the store elsewhere changes.
QString prefs::Store::fileStamp() const {
    QString stamp;
    for (const QString& name : {m_path, m_path + QStringLiteral("-wal"), m_path + QStringLiteral("-shm")}) {
        const QFileInfo file(name);
        stamp += file.exists() ? QStringLiteral("%1@%2;").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch())
                               : QStringLiteral("-;");
    }
    return stamp;
}

// A store read as it stands is opened again once its files changed: a
// connection opened as "immutable" never reads another's writes, and one
// opened "mode=ro" only through the log's index it found at its open.
void prefs::Store::readAgainWhereChanged() {
    if (!m_readingSince || m_forked)
        return;
    const QString now = fileStamp();
    if (now == *m_readingSince)
        return;
    m_readingSince = now;
    bool immutable = false;
    QString whyNot;
    if (auto db = openedForReading(&immutable, &whyNot)) {
        m_db = std::move(db);
        m_written.clear();
        m_writtenVersion = -1;
    }
}

// What kept the store from opening for writing, as the user is told it:
// SQLite says a full disk where the log's index cannot be made as an I/O
// error.
prefs::WriteProblem prefs::Store::problemAtOpen(const SQLite::Exception& error) const {
    const WriteProblem problem = writeProblemOf(error.getErrorCode());
    if (problem != WriteProblem::failed)
        return problem;
    const QStorageInfo disk(QFileInfo(m_path).absolutePath());
    constexpr qint64 kRoomToOpen = 1 << 20; // a log's index and a first page or two of the log
    return disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < kRoomToOpen ? WriteProblem::diskFull
                                                                                                 : problem;
}

void prefs::Store::inMemory(const QString& why) {
    diagnostic(why);
    // Whatever went wrong, this run's changes go nowhere: the user hears so.
    const bool folderWritable = QFileInfo(QFileInfo(m_path).absolutePath()).isWritable();
    tell(folderWritable ? WriteProblem::failed : WriteProblem::readOnly, why);
    m_diskBacked = false;
    m_identity.reset();
    m_db = std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    prepare(*m_db);
}

// A damaged file found while open: made again from what reads, or else a
// copy is kept aside; once in a run.
bool prefs::Store::damaged(const char* reason) {
    if (m_damageSaid || !m_diskBacked)
        return false;
    m_damageSaid = true;
    QString whyNotMade;
    openSettingsAside();
    const Rebuilt rebuilt = rebuild(reason, whyNotMade);
    closeSettingsAside();
    if (rebuilt == Rebuilt::made)
        return true;
    copyAsideAndSay(reason, whyNotMade);
    return false;
}

void prefs::Store::copyAsideAndSay(const char* reason, const QString& whyNotMade) {
    const QString copy = asideName(m_path, QStringLiteral(".corrupt-"));
    bool copied = QFile::copy(m_path, copy);
    if (QFileInfo::exists(m_path + QStringLiteral("-wal")))
        copied = QFile::copy(m_path + QStringLiteral("-wal"), copy + QStringLiteral("-wal")) && copied;
    diagnostic(QStringLiteral("%1 is damaged (%2) and is not made again (%3); %4; what cannot be read reads as absent")
                   .arg(m_path, QString::fromUtf8(reason), whyNotMade,
                        copied ? QStringLiteral("a copy is kept as %1").arg(copy)
                               : QStringLiteral("no copy could be kept")));
    tellDamage(copied ? QStringLiteral("设置数据库部分损坏，无法读出的设置按未设置处理。数据库文件的副本已保存为：%1")
                            .arg(QDir::toNativeSeparators(copy))
                      : QStringLiteral("设置数据库部分损坏，无法读出的设置按未设置处理；未能保存副本。"));
}
