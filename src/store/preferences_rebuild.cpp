#include "store/preferences_store.h"

#include "common/json_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <SQLiteCpp/Transaction.h>

#include <limits>
#include <map>
#include <set>

using namespace prefs;

namespace {

// ---- making a damaged store again from what reads ---------------------------------------

constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();

// How many times a read of one table starts again past its damage: each
// start reads a row not read before or moves past one, and a damaged page
// takes one start or two, so this is reached only by a file damaged
// throughout; what is not read then counts as lost.
constexpr int kMostStarts = 4096;

// The rows of a table of the damaged file that read.
struct TableRead {
    std::set<int64_t> rowids; // every row that read, whether it was taken or not
    bool whole = true;        // no read met the damage
};

// Hands `take` every row of `table` that reads, each once (the statement's
// first column its rowid, `columns` follow), in a time bounded whatever the
// damage. The table is read from its first row on and from its last row
// back until each meets the damage (an error, or a row out of the order a
// page in the place of another gives); between them a read starts again
// only where a one-row probe finds a row: at the rowids the table's indexes
// name (`known`), at points spread over the rowids past the last row read,
// and at the lowest rowid found by halving between a point that fails and
// one that reads. Only errors of the damaged file are passed over; `take`'s
// own are thrown.
TableRead readAround(SQLite::Database& db, const std::string& table, const std::string& columns,
                     const std::vector<int64_t>& known, const std::function<void(SQLite::Statement&)>& take) {
    TableRead read;
    const std::string select = "SELECT rowid, " + columns + " FROM " + table;
    std::optional<int64_t> tail; // the lowest rowid read from the last row back
    // Reads on from `from`, up or down, to the damage, the end or (up) the
    // rows read from the last one back: the last rowid read, and whether
    // the damage stopped it.
    const auto readOn = [&](int64_t from, bool up) -> std::pair<std::optional<int64_t>, bool> {
        SQLite::Statement rows(db, select + (up ? " WHERE rowid >= ? ORDER BY rowid" : " WHERE rowid <= ? ORDER BY rowid DESC"));
        rows.bind(1, from);
        std::optional<int64_t> last;
        for (;;) {
            try {
                if (!rows.executeStep())
                    return {last, false};
            } catch (const SQLite::Exception&) {
                return {last, true};
            }
            const int64_t rowid = rows.getColumn(0).getInt64();
            if (up ? rowid < from || (last && rowid <= *last) : rowid > from || (last && rowid >= *last))
                return {last, true};
            if (up && tail && rowid >= *tail)
                return {last, false};
            last = rowid;
            if (read.rowids.insert(rowid).second)
                take(rows);
        }
    };
    auto [last, failed] = readOn(kLowest, true);
    if (!failed)
        return read;
    read.whole = false;
    if (!last || *last < kHighest)
        tail = readOn(kHighest, false).first;

    SQLite::Statement probe(db, "SELECT rowid FROM " + table + " WHERE rowid >= ? ORDER BY rowid LIMIT 1");
    const auto below = [&](int64_t rowid) { return !tail || rowid < *tail; };
    // The rowid of the first row a read from `from` finds, where that row
    // is one not read yet; none where the read fails or finds none.
    const auto firstFrom = [&](int64_t from) -> std::optional<int64_t> {
        try {
            probe.reset();
            probe.bind(1, from);
            if (probe.executeStep()) {
                const int64_t rowid = probe.getColumn(0).getInt64();
                if (rowid >= from && below(rowid))
                    return rowid;
            }
        } catch (const SQLite::Exception&) {
        }
        return std::nullopt;
    };
    const std::set<int64_t> knownRows(known.begin(), known.end());
    // The first rowid not read.
    std::optional<int64_t> lowest = !last ? std::optional(kLowest) : *last < kHighest ? std::optional(*last + 1) : std::nullopt;
    for (int starts = 0; lowest && below(*lowest) && starts < kMostStarts; ++starts) {
        const int64_t from = *lowest;
        std::set<int64_t> spread{from};
        for (int k = 0; k < 63; ++k) {
            const int64_t step = int64_t(1) << k;
            if (from <= kHighest - step && below(from + step))
                spread.insert(from + step);
            if (step > from && below(step))
                spread.insert(step);
        }
        if (below(kHighest))
            spread.insert(kHighest);
        // The points in order: those spread and the rowids the indexes name
        // that were not read.
        auto nextSpread = spread.begin();
        auto nextKnown = knownRows.upper_bound(from);
        const auto nextPoint = [&]() -> std::optional<int64_t> {
            while (nextKnown != knownRows.end() && read.rowids.contains(*nextKnown))
                ++nextKnown;
            const bool knownFirst = nextKnown != knownRows.end() && below(*nextKnown) &&
                                    (nextSpread == spread.end() || *nextKnown < *nextSpread);
            if (knownFirst)
                return *nextKnown++;
            if (nextSpread != spread.end())
                return *nextSpread++;
            return std::nullopt;
        };
        std::optional<int64_t> failing; // the point tried last, which failed
        std::optional<std::pair<int64_t, int64_t>> reads; // the point a read starts at and the row it finds
        while (const auto point = nextPoint()) {
            if (const auto row = firstFrom(*point)) {
                reads = {*point, *row};
                break;
            }
            failing = *point;
        }
        if (!reads)
            break;
        // Back to the lowest rowid a read starts at past the failing point.
        while (failing && uint64_t(reads->first) - uint64_t(*failing) > 1) {
            const int64_t middle = int64_t(uint64_t(*failing) + (uint64_t(reads->first) - uint64_t(*failing)) / 2);
            if (const auto row = firstFrom(middle))
                reads = {middle, *row};
            else
                failing = middle;
        }
        const auto [readTo, stopped] = readOn(reads->first, true);
        if (!stopped)
            break;
        // On past what this read took, or at least past the row it found.
        const int64_t past = std::max(readTo.value_or(reads->second), reads->second);
        lowest = past < kHighest ? std::optional(past + 1) : std::nullopt;
    }
    return read;
}

// The pieces of an element that read, and whether its last one is known.
struct ElementPieces {
    std::vector<std::string> pieces;
    bool endKnown = true;
};

// The pieces of the element `id`, each looked up by its own key (piece 0,
// 1, ... until one is not there), so that no read passes into another
// element's pieces. None when one of them does not read or is not a blob,
// when there is none, or when the element has a piece past one that is not
// there (a piece taken away without an error). Where the look-up past the
// last piece found fails, that may be the damage of the next element's
// pieces or of this one's next: the end is not known then.
std::optional<ElementPieces> piecesOf(SQLite::Database& db, int64_t id) {
    SQLite::Statement piece(db, "SELECT key, text FROM pieces WHERE key = ?");
    ElementPieces read;
    try {
        for (int64_t n = 0; n < kMaxPieces; ++n) {
            piece.reset();
            piece.bind(1, pieceKey(id, n));
            if (!piece.executeStep())
                break;
            if (piece.getColumn(0).getInt64() != pieceKey(id, n) || piece.getColumn(1).getType() != SQLITE_BLOB)
                return std::nullopt;
            read.pieces.emplace_back(blobOf(piece.getColumn(1)));
        }
    } catch (const SQLite::Exception&) {
        if (read.pieces.empty())
            return std::nullopt;
        read.endKnown = false;
        return read;
    }
    if (read.pieces.empty())
        return std::nullopt;
    try {
        SQLite::Statement after(db, "SELECT key FROM pieces WHERE key > ? AND key < ? ORDER BY key LIMIT 1");
        after.bind(1, pieceKey(id, int64_t(read.pieces.size())));
        after.bind(2, pieceKey(id + 1, 0));
        if (after.executeStep()) {
            const int64_t key = after.getColumn(0).getInt64();
            if (key > pieceKey(id, int64_t(read.pieces.size())) && key < pieceKey(id + 1, 0))
                return std::nullopt;
        }
    } catch (const SQLite::Exception&) {
        read.endKnown = false;
    }
    return read;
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

// Whether the columns `first`, `first` + 1, ... of `row` are of the types
// the store writes there (SQLITE_NULL among them: either).
bool typesAre(SQLite::Statement& row, int first, std::initializer_list<std::pair<int, int>> types) {
    int i = first;
    for (const auto& [type, orType] : types) {
        const int is = row.getColumn(i++).getType();
        if (is != type && is != orType)
            return false;
    }
    return true;
}

// Rows read from an index of the damaged file; none when the index does not
// read to its end.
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

template <class Row>
std::vector<int64_t> rowidsOf(const std::optional<std::vector<Row>>& rows) {
    std::vector<int64_t> rowids;
    for (const Row& row : rows.value_or(std::vector<Row>{}))
        rowids.push_back(row.first);
    return rowids;
}

// Copies every row of `from` that reads into `to`, a new store inside its
// transaction: an element only with every piece of its own, and a list's
// element only when its text parses whole; nothing the damaged file does
// not hold. Returns what did not read, in the user's words.
QStringList salvage(SQLite::Database& from, SQLite::Database& to) {
    struct Element {
        std::string list;
        int64_t kept = 0;
    };
    std::map<std::pair<std::string, int64_t>, int> lostElements; // by list and kept number
    const auto lose = [&](const Element& element) { ++lostElements[{element.list, element.kept}]; };
    bool unknown = false; // something was lost that cannot be named

    // ---- list elements, each with its pieces ----
    const auto indexedElements = readIndex<std::pair<int64_t, Element>>(
        from, "SELECT id, list, kept FROM elements INDEXED BY elements_by_file", [](SQLite::Statement& row) {
            return std::pair{row.getColumn(0).getInt64(), Element{row.getColumn(1).getString(), row.getColumn(2).getInt64()}};
        });
    std::vector<int64_t> knownElements = rowidsOf(indexedElements);
    const auto inOrder = readIndex<std::pair<int64_t, int>>(
        from, "SELECT id FROM elements INDEXED BY elements_in_order",
        [](SQLite::Statement& row) { return std::pair{row.getColumn(0).getInt64(), 0}; });
    for (const int64_t id : rowidsOf(inOrder))
        knownElements.push_back(id);
    int64_t highestElement = 0; // of any element of the damaged file, its row read or not
    for (const int64_t id : knownElements)
        highestElement = std::max(highestElement, hasPieceKeys(id) ? id : 0);

    std::map<int64_t, Element> elements;
    SQLite::Statement putElement(to, "INSERT OR IGNORE INTO elements(id, list, kept, position, fileName) "
                                     "VALUES(?, ?, ?, ?, ?)");
    SQLite::Statement putPiece(to, "INSERT INTO pieces(key, text) VALUES(?, ?)");
    const TableRead elementsRead =
        readAround(from, "elements", "list, kept, position, fileName", knownElements, [&](SQLite::Statement& row) {
            const int64_t id = row.getColumn(0).getInt64();
            if (hasPieceKeys(id))
                highestElement = std::max(highestElement, id);
            if (!typesAre(row, 1, {{SQLITE_TEXT, SQLITE_TEXT}, {SQLITE_INTEGER, SQLITE_INTEGER},
                                   {SQLITE_INTEGER, SQLITE_INTEGER}, {SQLITE_TEXT, SQLITE_NULL}}) ||
                row.getColumn(2).getInt64() < 0) {
                // A row no store of ours writes: what it was cannot be told.
                if (row.getColumn(1).getType() == SQLITE_TEXT)
                    lose({row.getColumn(1).getString(), row.getColumn(2).getType() == SQLITE_INTEGER ? row.getColumn(2).getInt64() : 0});
                else
                    unknown = true;
                return;
            }
            const Element element{row.getColumn(1).getString(), row.getColumn(2).getInt64()};
            // An element with a piece that did not read has lost a part of
            // its text: it goes whole, as never stored, rather than as a
            // text cut; so does a list's element whose text does not parse.
            // An element whose last piece is not known is whole only when its
            // text parses whole.
            const auto read = hasPieceKeys(id) ? piecesOf(from, id) : std::nullopt;
            if (!read) {
                lose(element);
                return;
            }
            const std::vector<std::string>* const pieces = &read->pieces;
            if (element.kept == 0 || !read->endKnown) {
                std::string text;
                for (const std::string& piece : *pieces)
                    text += piece;
                // Read as a list's element is read (parseJson), checked
                // without building its tree.
                if (jsonNestingDepth(text) > kMaxJsonDepth || !nlohmann::json::accept(text)) {
                    lose(element);
                    return;
                }
            }
            putElement.bind(1, id);
            bindColumns(putElement, 2, row, 1, 4);
            const bool put = putElement.exec() == 1;
            putElement.reset();
            if (!put) {
                lose(element); // a row no store of ours holds (a place taken twice)
                return;
            }
            for (size_t n = 0; n < pieces->size(); ++n) {
                putPiece.bind(1, pieceKey(id, int64_t(n)));
                bindText(putPiece, 2, (*pieces)[n]);
                putPiece.exec();
                putPiece.reset();
            }
            elements.emplace(id, element);
        });
    // Elements whose rows did not read, by the names their index holds.
    if (indexedElements) {
        std::set<int64_t> counted;
        for (const auto& [id, element] : *indexedElements) {
            if (!elementsRead.rowids.contains(id) && counted.insert(id).second)
                lose(element);
        }
    } else if (!elementsRead.whole) {
        unknown = true;
    }

    // ---- entries ----
    const auto indexedEntries = readIndex<std::pair<int64_t, std::string>>(
        from, "SELECT rowid, name FROM entries INDEXED BY sqlite_autoindex_entries_1",
        [](SQLite::Statement& row) { return std::pair{row.getColumn(0).getInt64(), row.getColumn(1).getString()}; });
    std::set<std::string> entries;
    QStringList entriesLost;
    bool entriesGarbled = false; // a row of the wrong types: a page of another table in the place of theirs
    SQLite::Statement putEntry(to, "INSERT OR IGNORE INTO entries(name, list, value) VALUES(?, ?, ?)");
    const TableRead entriesRead =
        readAround(from, "entries", "name, list, value", rowidsOf(indexedEntries), [&](SQLite::Statement& row) {
            const bool list = row.getColumn(2).getType() == SQLITE_INTEGER && row.getColumn(2).getInt64() == 1;
            const bool plain = row.getColumn(2).getType() == SQLITE_INTEGER && row.getColumn(2).getInt64() == 0;
            if (row.getColumn(1).getType() != SQLITE_TEXT ||
                !(list ? row.getColumn(3).isNull() : plain && row.getColumn(3).getType() == SQLITE_BLOB)) {
                if (row.getColumn(1).getType() == SQLITE_TEXT)
                    entriesLost << userWordsFor(QString::fromStdString(row.getColumn(1).getString()));
                else
                    unknown = true;
                entriesGarbled = true;
                return;
            }
            bindColumns(putEntry, 1, row, 1, 3);
            if (putEntry.exec() == 1)
                entries.insert(row.getColumn(1).getString());
            putEntry.reset();
        });
    std::set<std::string> indexedNames;
    for (const auto& [rowid, name] : indexedEntries.value_or(std::vector<std::pair<int64_t, std::string>>{}))
        indexedNames.insert(name);
    const bool entriesWhole = entriesRead.whole && !entriesGarbled;
    if (!indexedEntries && !entriesWhole)
        unknown = true;
    // A list whose entry did not read is a list still, where the damaged
    // file held that entry: its elements say so.
    std::set<std::string> listsMade;
    for (const auto& [id, element] : elements) {
        const bool held = indexedNames.contains(element.list) || (!indexedEntries && !entriesWhole);
        if (element.kept == 0 && held && !entries.contains(element.list) && listsMade.insert(element.list).second)
            makeListEntry(to, element.list);
    }
    for (const std::string& name : indexedNames) {
        if (!entries.contains(name) && !listsMade.contains(name))
            entriesLost << userWordsFor(QString::fromStdString(name));
    }

    // ---- originals kept aside ----
    std::set<std::string> originalsLost;
    for (const auto& [where, count] : lostElements) {
        if (where.second != 0)
            originalsLost.insert(where.first);
    }
    const auto indexedKept = readIndex<std::pair<int64_t, std::pair<std::string, int64_t>>>(
        from, "SELECT rowid, name, seq FROM kept INDEXED BY sqlite_autoindex_kept_1", [](SQLite::Statement& row) {
            return std::pair{row.getColumn(0).getInt64(), std::pair{row.getColumn(1).getString(), row.getColumn(2).getInt64()}};
        });
    std::set<std::pair<std::string, int64_t>> kept;
    SQLite::Statement putKept(to, "INSERT OR IGNORE INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
    const TableRead keptRead =
        readAround(from, "kept", "name, seq, digest, value", rowidsOf(indexedKept), [&](SQLite::Statement& row) {
            if (!typesAre(row, 1, {{SQLITE_TEXT, SQLITE_TEXT}, {SQLITE_INTEGER, SQLITE_INTEGER},
                                   {SQLITE_BLOB, SQLITE_BLOB}, {SQLITE_BLOB, SQLITE_NULL}})) {
                if (row.getColumn(1).getType() == SQLITE_TEXT)
                    originalsLost.insert(row.getColumn(1).getString());
                else
                    unknown = true;
                return;
            }
            bindColumns(putKept, 1, row, 1, 4);
            if (putKept.exec() == 1)
                kept.emplace(row.getColumn(1).getString(), row.getColumn(2).getInt64());
            putKept.reset();
        });
    for (const auto& [rowid, row] : indexedKept.value_or(std::vector<std::pair<int64_t, std::pair<std::string, int64_t>>>{})) {
        if (!kept.contains(row))
            originalsLost.insert(row.first);
    }
    if (!indexedKept && !keptRead.whole)
        unknown = true;

    // New elements take ids past every one the damaged file used, so that
    // no stray piece of it is ever taken for theirs.
    int64_t sequence = highestElement;
    const auto highest = [&](const char* sql) {
        try {
            sequence = std::max(sequence, from.execAndGet(sql).getInt64());
        } catch (const SQLite::Exception&) {
        }
    };
    highest("SELECT COALESCE(MAX(seq), 0) FROM sqlite_sequence WHERE name = 'elements'");
    highest("SELECT COALESCE(MAX(key), 0) >> 20 FROM pieces");
    sequence = std::min(sequence, kMaxElementId);
    {
        SQLite::Statement update(to, "UPDATE sqlite_sequence SET seq = MAX(seq, ?1) WHERE name = 'elements'");
        update.bind(1, sequence);
        if (update.exec() == 0 && sequence > 0) {
            SQLite::Statement insert(to, "INSERT INTO sqlite_sequence(name, seq) VALUES('elements', ?)");
            insert.bind(1, sequence);
            insert.exec();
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

prefs::Store::Rebuilt prefs::Store::rebuild(const char* reason) {
    if (!m_db || sqlite3_db_readonly(m_db->getHandle(), "main") == 1)
        return Rebuilt::notMade; // nothing can be written beside it
    // Another copy of the program may have the store open: this connection
    // holds the write lock from the reading to the swap, so that none of the
    // other copy's writes goes to the file set aside (its next write opens
    // the new file, see replaced), and two copies never make it at once.
    try {
        LockWait wait(*m_db, prefs::busyWaitMs());
        m_db->exec("BEGIN EXCLUSIVE");
    } catch (const SQLite::Exception& error) {
        diagnostic(QStringLiteral("%1 is damaged (%2) and is not made again now: %3")
                       .arg(m_path, QString::fromUtf8(reason), QString::fromUtf8(error.what())));
        return isDamage(error) ? Rebuilt::notMade : Rebuilt::notNow;
    }
    const auto release = [&] {
        try {
            m_db->exec("ROLLBACK");
        } catch (const SQLite::Exception&) {
        }
    };
    if (replaced()) {
        // Made again by another copy while this one waited for the lock.
        release();
        openReplaced();
        return m_db ? Rebuilt::made : Rebuilt::notMade;
    }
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
        release();
        diagnostic(QStringLiteral("%1 is damaged (%2) and could not be made again: %3")
                       .arg(m_path, QString::fromUtf8(reason), QString::fromUtf8(error.what())));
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
        diagnostic(QStringLiteral("%1 is damaged (%2); the store made again from it could not be put in its place")
                       .arg(m_path, QString::fromUtf8(reason)));
        if (!openOrKeepInMemory(QStringLiteral("cannot open %1 again")))
            return Rebuilt::made; // the work runs on the run's own store
        return Rebuilt::notMade;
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
    return Rebuilt::made;
}

bool prefs::Store::rebuildAtOpen(const char* reason) {
    try {
        m_db = std::make_unique<SQLite::Database>(QFile::encodeName(m_path).toStdString(), SQLite::OPEN_READWRITE);
        watchIdentity();
        m_db->setBusyTimeout(5000);
        // Nothing of a file whose schema is not the store's own is run or read.
        if (m_db->execAndGet("PRAGMA user_version").getInt() != kSchemaVersion || !hasOwnSchema(*m_db)) {
            closeKeepingLog();
            return false;
        }
    } catch (const SQLite::Exception&) {
        closeKeepingLog();
        return false;
    }
    m_damageSaid = true;
    switch (rebuild(reason)) {
    case Rebuilt::made: return true;
    case Rebuilt::notNow:
        // Another copy holds the store: what reads is read as it stands.
        if (!m_db)
            break;
        copyAsideAndSay(reason);
        return true;
    case Rebuilt::notMade: break;
    }
    closeKeepingLog();
    return false;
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

namespace {
std::optional<std::pair<dev_t, ino_t>> identityOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair{info.st_dev, info.st_ino};
}
} // namespace

void prefs::Store::watchIdentity() {
    m_identity = identityOf(m_path);
    // A commit to a file another copy has set aside since is refused (and
    // made again on the new file, see guarded).
    sqlite3_commit_hook(
        m_db->getHandle(), [](void* store) { return static_cast<Store*>(store)->replaced() ? 1 : 0; }, this);
}

bool prefs::Store::replaced() const {
    // Only a connection to the store's own file for writing: a store read as
    // it stands is opened again where its files change, one kept in memory
    // stays.
    return m_identity && m_db && m_diskBacked && !m_readOnly && identityOf(m_path) != m_identity;
}

void prefs::Store::openReplaced() {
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
