#include "store/preferences_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <SQLiteCpp/Transaction.h>

#include <limits>
#include <map>
#include <set>

using namespace prefs;

namespace {

// ---- making a damaged store again from what reads ---------------------------------------

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();

// Rowids of a table that could not be read, first and last of each run.
using Unread = std::vector<std::pair<int64_t, int64_t>>;

bool anyUnreadIn(const Unread& unread, int64_t first, int64_t last) {
    for (const auto& [from, to] : unread) {
        if (from <= last && to >= first)
            return true;
    }
    return false;
}

// Hands `take` every row of `table` that reads, in the order of its rowids
// (the statement's first column; `columns` follow), and returns the rowids
// that did not read. Where a row fails, the rows after it are read from
// the lowest rowid a read can start at again: a damaged page takes the
// rows it holds, not the rest of the table. Only errors of the damaged
// file are passed over; `take`'s own are thrown.
Unread readAround(SQLite::Database& db, const std::string& table, const std::string& columns,
                  const std::function<void(SQLite::Statement&)>& take) {
    const std::string select = "SELECT rowid, " + columns + " FROM " + table + " WHERE rowid >= ? ORDER BY rowid";
    SQLite::Statement probe(db, select + " LIMIT 1");
    const auto readsFrom = [&](int64_t from) {
        probe.tryReset();
        probe.bind(1, from);
        try {
            probe.executeStep();
            return true;
        } catch (const SQLite::Exception&) {
            return false;
        }
    };
    Unread unread;
    int64_t from = kLowest;
    for (;;) {
        std::optional<int64_t> last;
        bool failed = false;
        {
            SQLite::Statement rows(db, select);
            rows.bind(1, from);
            for (;;) {
                bool more = false;
                try {
                    more = rows.executeStep();
                } catch (const SQLite::Exception&) {
                    failed = true;
                    break;
                }
                if (!more)
                    break;
                last = rows.getColumn(0).getInt64();
                take(rows);
            }
        }
        if (!failed || last == kHighest)
            return unread;
        const int64_t start = last ? *last + 1 : from;
        // Farther and farther on until a read starts again, then back to the
        // lowest rowid it starts at. The distances are counted unsigned: they
        // may span the whole range of rowids.
        const auto distance = [](int64_t from, int64_t to) { return uint64_t(to) - uint64_t(from); };
        const auto past = [](int64_t from, uint64_t steps) { return int64_t(uint64_t(from) + steps); };
        int64_t failing = start;
        std::optional<int64_t> reads;
        if (readsFrom(start)) {
            reads = start;
        } else {
            for (uint64_t step = 1; failing < kHighest; step = step > distance(start, kHighest) / 2 ? ~uint64_t(0) : step * 2) {
                const int64_t next = distance(start, kHighest) <= step ? kHighest : past(start, step);
                if (readsFrom(next)) {
                    reads = next;
                    break;
                }
                failing = next;
            }
        }
        if (!reads) {
            unread.emplace_back(start, kHighest);
            return unread;
        }
        while (distance(failing, *reads) > 1) {
            const int64_t middle = past(failing, distance(failing, *reads) / 2);
            if (readsFrom(middle))
                reads = middle;
            else
                failing = middle;
        }
        if (*reads == start && !last) {
            // Starts here, yet failed here: the row here is passed over.
            unread.emplace_back(start, start);
            if (start == kHighest)
                return unread;
            from = start + 1;
            continue;
        }
        if (*reads > start)
            unread.emplace_back(start, *reads - 1);
        from = *reads;
    }
}

// Binds the values of `from`'s columns `first`, `first` + 1, ... to
// `to`'s parameters `at`, `at` + 1, ..., as they are.
void bindColumns(SQLite::Statement& to, int at, SQLite::Statement& from, int first, int count) {
    for (int i = 0; i < count; ++i) {
        const SQLite::Column value = from.getColumn(first + i);
        switch (value.getType()) {
        case SQLITE_INTEGER: to.bind(at + i, value.getInt64()); break;
        case SQLITE_FLOAT: to.bind(at + i, value.getDouble()); break;
        case SQLITE_TEXT: to.bind(at + i, value.getString()); break;
        case SQLITE_BLOB: to.bind(at + i, value.getBlob(), value.getBytes()); break;
        default: to.bind(at + i); break;
        }
    }
}

// Names read from an index of the damaged file, where its table's rows did
// not read; none when the index does not read either.
template <class Row>
std::optional<std::vector<Row>> readIndex(SQLite::Database& db, const std::string& sql,
                                          const std::function<Row(SQLite::Statement&)>& row) {
    try {
        std::vector<Row> rows;
        SQLite::Statement query(db, sql);
        while (query.executeStep())
            rows.push_back(row(query));
        return rows;
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
}

// Copies every row of `from` that reads into `to`, a new store inside its
// transaction; returns what did not read, in the user's words.
QStringList salvage(SQLite::Database& from, SQLite::Database& to) {
    struct Element {
        std::string list;
        int64_t kept = 0;
    };
    std::map<int64_t, Element> elements;
    std::map<std::pair<std::string, int64_t>, int> lostElements; // by list and kept number
    const auto lose = [&](const Element& element) { ++lostElements[{element.list, element.kept}]; };

    SQLite::Statement putElement(to, "INSERT OR IGNORE INTO elements(id, list, kept, position, fileName) "
                                     "VALUES(?, ?, ?, ?, ?)");
    const Unread unreadElements =
        readAround(from, "elements", "list, kept, position, fileName", [&](SQLite::Statement& row) {
            const int64_t id = row.getColumn(0).getInt64();
            const Element element{row.getColumn(1).getString(), row.getColumn(2).getInt64()};
            if (!hasPieceKeys(id)) {
                lose(element); // its pieces cannot be told from others'
                return;
            }
            putElement.bind(1, id);
            bindColumns(putElement, 2, row, 1, 4);
            if (putElement.exec() == 1)
                elements.emplace(id, element);
            else
                lose(element); // a row no store of ours holds (a place taken twice)
            putElement.reset();
        });

    SQLite::Statement putPiece(to, "INSERT OR IGNORE INTO pieces(key, text) VALUES(?, ?)");
    int64_t highestElement = 0; // of any piece that reads, its element's row read or not
    const Unread unreadPieces = readAround(from, "pieces", "text", [&](SQLite::Statement& row) {
        const int64_t key = row.getColumn(0).getInt64();
        const int64_t element = key >> kPieceBits;
        if (hasPieceKeys(element))
            highestElement = std::max(highestElement, element);
        if (!elements.contains(element))
            return;
        putPiece.bind(1, key);
        bindColumns(putPiece, 2, row, 1, 1);
        putPiece.exec();
        putPiece.reset();
    });
    // An element with a piece that did not read has lost a part of its
    // text: it goes whole, as never stored, rather than as a text cut.
    for (auto element = elements.begin(); element != elements.end();) {
        if (!anyUnreadIn(unreadPieces, pieceKey(element->first, 0), pieceKey(element->first + 1, 0) - 1)) {
            ++element;
            continue;
        }
        lose(element->second);
        deleteElementPieces(to, element->first);
        SQLite::Statement remove(to, "DELETE FROM elements WHERE id = ?");
        remove.bind(1, element->first);
        remove.exec();
        element = elements.erase(element);
    }

    std::set<std::string> entries;
    SQLite::Statement putEntry(to, "INSERT OR IGNORE INTO entries(name, list, value) VALUES(?, ?, ?)");
    const Unread unreadEntries = readAround(from, "entries", "name, list, value", [&](SQLite::Statement& row) {
        bindColumns(putEntry, 1, row, 1, 3);
        if (putEntry.exec() == 1)
            entries.insert(row.getColumn(1).getString());
        putEntry.reset();
    });
    // A list whose entry did not read is a list still: its elements say so.
    std::set<std::string> listsMade;
    for (const auto& [id, element] : elements) {
        if (element.kept == 0 && !entries.contains(element.list) && listsMade.insert(element.list).second)
            makeListEntry(to, element.list);
    }

    std::set<std::pair<std::string, int64_t>> kept;
    SQLite::Statement putKept(to, "INSERT OR IGNORE INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
    const Unread unreadKept = readAround(from, "kept", "name, seq, digest, value", [&](SQLite::Statement& row) {
        bindColumns(putKept, 1, row, 1, 4);
        if (putKept.exec() == 1)
            kept.emplace(row.getColumn(1).getString(), row.getColumn(2).getInt64());
        putKept.reset();
    });

    // New elements take ids past every one the damaged file used, so that
    // no stray piece of it is ever taken for theirs.
    int64_t sequence = highestElement;
    try {
        sequence = std::max(sequence, from.execAndGet("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence "
                                                      "WHERE name = 'elements'")
                                          .getInt64());
    } catch (const SQLite::Exception&) {
    }
    if (!elements.empty())
        sequence = std::max(sequence, elements.rbegin()->first);
    {
        SQLite::Statement update(to, "UPDATE sqlite_sequence SET seq = MAX(seq, ?1) WHERE name = 'elements'");
        update.bind(1, sequence);
        if (update.exec() == 0 && sequence > 0) {
            SQLite::Statement insert(to, "INSERT INTO sqlite_sequence(name, seq) VALUES('elements', ?)");
            insert.bind(1, sequence);
            insert.exec();
        }
    }

    // What did not read, by the names its indexes still hold.
    bool unknown = false;
    if (!unreadElements.empty()) {
        const auto indexed = readIndex<std::pair<int64_t, Element>>(
            from, "SELECT id, list, kept FROM elements INDEXED BY elements_by_file", [](SQLite::Statement& row) {
                return std::pair{row.getColumn(0).getInt64(),
                                 Element{row.getColumn(1).getString(), row.getColumn(2).getInt64()}};
            });
        unknown = unknown || !indexed;
        for (const auto& [id, element] : indexed.value_or(std::vector<std::pair<int64_t, Element>>{})) {
            if (anyUnreadIn(unreadElements, id, id))
                lose(element);
        }
    }
    QStringList entriesLost;
    if (!unreadEntries.empty()) {
        const auto names = readIndex<std::string>(
            from, "SELECT name FROM entries INDEXED BY sqlite_autoindex_entries_1",
            [](SQLite::Statement& row) { return row.getColumn(0).getString(); });
        unknown = unknown || !names;
        for (const std::string& name : names.value_or(std::vector<std::string>{})) {
            if (!entries.contains(name) && !listsMade.contains(name))
                entriesLost << userWordsFor(QString::fromStdString(name));
        }
    }
    std::set<std::string> originalsLost;
    for (const auto& [where, count] : lostElements) {
        if (where.second != 0)
            originalsLost.insert(where.first);
    }
    if (!unreadKept.empty()) {
        const auto rows = readIndex<std::pair<std::string, int64_t>>(
            from, "SELECT name, seq FROM kept INDEXED BY sqlite_autoindex_kept_1", [](SQLite::Statement& row) {
                return std::pair{row.getColumn(0).getString(), row.getColumn(1).getInt64()};
            });
        unknown = unknown || !rows;
        for (const auto& row : rows.value_or(std::vector<std::pair<std::string, int64_t>>{})) {
            if (!kept.contains(row))
                originalsLost.insert(row.first);
        }
    }

    QStringList missed;
    for (const auto& [where, count] : lostElements) {
        if (where.second == 0)
            missed << QStringLiteral("%1中的 %2 项").arg(userWordsFor(QString::fromStdString(where.first))).arg(count);
    }
    missed << entriesLost;
    for (const std::string& name : originalsLost)
        missed << QStringLiteral("%1的原始数据").arg(userWordsFor(QString::fromStdString(name)));
    if (unknown)
        missed << QStringLiteral("其他一些无法辨认的内容");
    missed.removeDuplicates();
    return missed;
}

} // namespace

bool Defaults::Store::rebuild(const char* reason) {
    if (!m_db || sqlite3_db_readonly(m_db->getHandle(), "main") == 1)
        return false; // nothing can be written beside it
    const QString making = m_path + QStringLiteral(".rebuilding");
    const auto removeMaking = [&] {
        for (const char* companion : {"", "-journal", "-wal", "-shm"})
            QFile::remove(making + QLatin1String(companion));
    };
    removeMaking();
    QStringList missed;
    try {
        SQLite::Database made(QFile::encodeName(making).toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        prepare(made);
        // Made whole or not at all, as a carried document is.
        made.exec("PRAGMA journal_mode = DELETE");
        made.exec("PRAGMA synchronous = FULL");
        SQLite::Transaction transaction(made);
        missed = salvage(*m_db, made);
        transaction.commit();
        made.exec("PRAGMA journal_mode = WAL");
    } catch (const std::exception& error) {
        removeMaking();
        diagnostic(QStringLiteral("%1 is damaged (%2) and could not be made again: %3")
                       .arg(m_path, QString::fromUtf8(reason), QString::fromUtf8(error.what())));
        return false;
    }
    // The damaged file is kept as it is: closed without its log written
    // into it, then set aside with its log.
    sqlite3_db_config(m_db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_db.reset();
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
    if (!keptAside || !QFile::rename(making, m_path)) {
        // Everything back as it was.
        for (const char* companion : moved)
            QFile::rename(aside + QLatin1String(companion), m_path + QLatin1String(companion));
        removeMaking();
        diagnostic(QStringLiteral("%1 is damaged (%2); the store made again from it could not be put in its place")
                       .arg(m_path, QString::fromUtf8(reason)));
        if (!openOrKeepInMemory(QStringLiteral("cannot open %1 again")))
            return true; // the work runs on the run's own store
        return false;
    }
    openOrKeepInMemory(QStringLiteral("cannot open %1"));
    diagnostic(QStringLiteral("%1 is damaged (%2); made it again from what reads, without: %3; the damaged file is "
                              "kept as %4")
                   .arg(m_path, QString::fromUtf8(reason),
                        missed.isEmpty() ? QStringLiteral("nothing") : missed.join(QStringLiteral("; ")), aside));
    const QString kept = QDir::toNativeSeparators(aside);
    tellDamage(missed.isEmpty()
                   ? QStringLiteral("设置数据库部分损坏，已修复，所有设置和记录都已恢复。损坏的原文件已原样保存为：%1")
                         .arg(kept)
                   : QStringLiteral("设置数据库部分损坏，能读出的设置和记录已恢复，以下内容未能恢复：%1。"
                                    "损坏的原文件已原样保存为：%2")
                         .arg(missed.join(QStringLiteral("；")), kept),
               missed.isEmpty() ? DamageLoss::nothing : DamageLoss::some);
    return true;
}

bool Defaults::Store::rebuildAtOpen(const char* reason) {
    try {
        m_db = std::make_unique<SQLite::Database>(QFile::encodeName(m_path).toStdString(), SQLite::OPEN_READWRITE);
        m_db->setBusyTimeout(5000);
        // Nothing of a file whose schema is not the store's own is run or read.
        if (m_db->execAndGet("PRAGMA user_version").getInt() != kSchemaVersion || !hasOwnSchema(*m_db)) {
            m_db.reset();
            return false;
        }
    } catch (const SQLite::Exception&) {
        m_db.reset();
        return false;
    }
    m_damageSaid = true;
    if (rebuild(reason))
        return true;
    if (m_db) {
        sqlite3_db_config(m_db->getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        m_db.reset();
    }
    return false;
}

// An empty file in the store's place (a copy that stopped, a disk that was
// full) is what SQLite takes for a new store, and SQLite would delete a log
// beside it. Where the folder shows that a store was there before (its log,
// a kept original, a document carried into it), the empty file is set aside
// with its log, and the user told; the store starts empty.
void Defaults::Store::emptyStoreAside() {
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
