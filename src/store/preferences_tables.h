#pragma once

// The preferences store's tables and the few operations on them that the
// store's thread, the carry-over of an earlier document and the typed
// interface share. Internal to the store: nothing outside src/store and its tests includes it.

#include "store/store_types.h"
#include "common/log_levels.h"
#include "common/print_log.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prefs {

// Tells the program's write-problem handler of `problem`, once for each
// kind in `told` (a store's own set).
void tellWriteProblem(std::set<prefs::WriteProblem>& told, prefs::WriteProblem problem, const QString& detail);

// Tells the program's write-problem handler that every change held back
// while a problem was told is on disk now.
void tellAllWritten();

// Tells the program's damage handler `message` (for the user) on the main
// thread; the store calls it once for each damage it finds.
void tellDamage(const QString& message, prefs::DamageLoss loss = prefs::DamageLoss::some);

inline void diagnostic(const QString& line) { printWarning({QStringLiteral("[Defaults]"), line}); }

inline QString timeStamp() { return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")); }

// A name beside `path` that is not taken: "<path><suffix><time>".
inline QString asideName(const QString& path, const QString& suffix) {
    const QString base = path + suffix + timeStamp();
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

// A piece's fingerprint: a piece whose fingerprint and length equal the
// stored one's is not written again.
inline uint64_t fingerprint(std::string_view piece) { return std::hash<std::string_view>{}(piece); }

// ---- the database ---------------------------------------------------------------

// Pieces are keyed by their element's id and their place in it.
constexpr int kPieceBits = 20;
constexpr int64_t kMaxPieces = int64_t(1) << kPieceBits;
// The highest element id whose pieces' keys (up to the next id's first)
// fit in a key: ids are 1 to this, a store holding others is numbered again
// when opened.
constexpr int64_t kMaxElementId = (INT64_MAX >> kPieceBits) - 1;
inline int64_t pieceKey(int64_t element, int64_t piece) { return element * kMaxPieces + piece; }
// Whether an element's pieces have keys of their own: only a damaged or
// hostile file holds an id outside, and such an element reads as having
// no text (its pieces' keys would reach past a key's range, into other
// elements' pieces). The pieces of `element` are the keys from
// pieceKey(element, 0) up to, not with, pieceKey(element + 1, 0).
inline bool hasPieceKeys(int64_t element) { return element >= 1 && element <= kMaxElementId; }

constexpr int kSchemaVersion = 1;
const char* const kSchema =
    "CREATE TABLE entries(name TEXT PRIMARY KEY, list INTEGER NOT NULL DEFAULT 0, value BLOB);"
    "CREATE TABLE elements(id INTEGER PRIMARY KEY AUTOINCREMENT, list TEXT NOT NULL,"
    " kept INTEGER NOT NULL DEFAULT 0, position INTEGER NOT NULL, fileName TEXT);"
    "CREATE UNIQUE INDEX elements_in_order ON elements(list, kept, position);"
    "CREATE INDEX elements_by_file ON elements(list, kept, fileName);"
    "CREATE TABLE pieces(key INTEGER PRIMARY KEY, text BLOB NOT NULL);"
    "CREATE TABLE kept(name TEXT NOT NULL, seq INTEGER NOT NULL, digest BLOB NOT NULL, value BLOB,"
    " PRIMARY KEY(name, seq));";

inline bool isDamage(const SQLite::Exception& error) {
    const int code = error.getErrorCode() & 0xff;
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

// Whether SQLite refuses the file as it opens or locks it for what the file
// holds: damage, a file cut short (a short read), or a header or schema
// format it does not take ("unsupported file format"). Not what keeps a
// whole file from being written: a lock, a full disk, a read-only folder.
inline bool refusesFile(const SQLite::Exception& error) {
    const int code = error.getErrorCode() & 0xff;
    return isDamage(error) || error.getExtendedErrorCode() == SQLITE_IOERR_SHORT_READ || code == SQLITE_ERROR ||
           code == SQLITE_FORMAT;
}

inline std::string_view blobOf(const SQLite::Column& column) {
    return {static_cast<const char*>(column.getBlob()), size_t(column.getBytes())};
}

inline void bindText(SQLite::Statement& statement, int index, std::string_view text) {
    statement.bindNoCopy(index, text.data(), int(text.size()));
}

// Adds elements with their pieces, its statements prepared once.
class ElementInserter {
public:
    explicit ElementInserter(SQLite::Database& db)
        : m_db(db), m_element(db, "INSERT INTO elements(list, kept, position, fileName) VALUES(?, ?, ?, ?)"),
          m_piece(db, "INSERT INTO pieces(key, text) VALUES(?, ?)") {}

    int64_t add(const std::string& list, int64_t kept, int64_t position, const std::optional<std::string>& fileName,
                const prefs::StoredText& text) {
        if (!fits(text))
            throw std::length_error("an element too long to store");
        const int64_t id = addElement(list, kept, position, fileName);
        for (size_t i = 0; i < text.pieces().size(); ++i) {
            m_piece.bind(1, pieceKey(id, int64_t(i)));
            bindText(m_piece, 2, text.pieces()[i]);
            m_piece.exec();
            m_piece.reset();
        }
        return id;
    }
    int64_t addElement(const std::string& list, int64_t kept, int64_t position,
                       const std::optional<std::string>& fileName) {
        m_element.bind(1, list);
        m_element.bind(2, kept);
        m_element.bind(3, position);
        if (fileName)
            m_element.bind(4, *fileName);
        else
            m_element.bind(4);
        m_element.exec();
        m_element.reset();
        const int64_t id = m_db.getLastInsertRowid();
        if (id < 1 || id > kMaxElementId) // its pieces would reach another element's
            throw std::overflow_error("no element id left");
        return id;
    }
    // Whether a text is short enough to be kept as one element.
    static bool fits(const prefs::StoredText& text) { return int64_t(text.pieces().size()) < kMaxPieces; }

private:
    SQLite::Database& m_db;
    SQLite::Statement m_element;
    SQLite::Statement m_piece;
};

inline void deleteElementPieces(SQLite::Database& db, int64_t element) {
    if (!hasPieceKeys(element))
        return;
    SQLite::Statement remove(db, "DELETE FROM pieces WHERE key >= ? AND key < ?");
    remove.bind(1, pieceKey(element, 0));
    remove.bind(2, pieceKey(element + 1, 0));
    remove.exec();
}

inline void deleteList(SQLite::Database& db, const std::string& list, int64_t kept) {
    std::vector<int64_t> ids;
    SQLite::Statement query(db, "SELECT id FROM elements WHERE list = ? AND kept = ?");
    query.bind(1, list);
    query.bind(2, kept);
    while (query.executeStep())
        ids.push_back(query.getColumn(0).getInt64());
    for (int64_t id : ids)
        deleteElementPieces(db, id);
    SQLite::Statement remove(db, "DELETE FROM elements WHERE list = ? AND kept = ?");
    remove.bind(1, list);
    remove.bind(2, kept);
    remove.exec();
}

// The entry's kind: none when absent.
inline std::optional<bool> isListEntry(SQLite::Database& db, const std::string& name) {
    SQLite::Statement query(db, "SELECT list FROM entries WHERE name = ?");
    query.bind(1, name);
    if (!query.executeStep())
        return std::nullopt;
    return query.getColumn(0).getInt() != 0;
}

inline void makeListEntry(SQLite::Database& db, const std::string& name) {
    SQLite::Statement upsert(db, "INSERT INTO entries(name, list, value) VALUES(?, 1, NULL) "
                                 "ON CONFLICT(name) DO UPDATE SET list = 1, value = NULL");
    upsert.bind(1, name);
    upsert.exec();
}

inline void putPlainEntry(SQLite::Database& db, const std::string& name, std::string_view text) {
    SQLite::Statement upsert(db, "INSERT INTO entries(name, list, value) VALUES(?, 0, ?) "
                                 "ON CONFLICT(name) DO UPDATE SET list = 0, value = excluded.value");
    upsert.bind(1, name);
    bindText(upsert, 2, text);
    upsert.exec();
}

// A piece of an element that is not the one asked for (another key, a gap
// in the numbers, a number twice, a first piece that is not piece 0, no
// piece at all, pieces cut short) is the damage of a page SQLite cannot
// see, a page in the place of another: said as damage, so that the store is
// made again from what reads, rather than read as a text cut or joined from
// another element's.
[[noreturn]] inline void pieceOutOfPlace(const char* what = "a piece of an element out of its place") {
    throw SQLite::Exception(what, SQLITE_CORRUPT);
}

// A piece's bytes as the store wrote them: a blob, always. Any other value
// (a byte of its record's header that makes it a number or a NULL) is
// damage SQLite's own check does not see: the element is not handed over
// as a text it never held, or without that piece.
inline std::string_view pieceOf(const SQLite::Column& column) {
    if (column.getType() != SQLITE_BLOB)
        pieceOutOfPlace("a piece that is not a blob");
    return blobOf(column);
}

// Reads elements' pieces, each checked to be the one asked for, its
// statements prepared once.
class PieceReader {
public:
    explicit PieceReader(SQLite::Database& db)
        : m_from(db, "SELECT key, text FROM pieces WHERE key >= ? ORDER BY key"),
          m_before(db, "SELECT key FROM pieces WHERE key < ? ORDER BY key DESC LIMIT 1"),
          m_after(db, "SELECT key FROM pieces WHERE key > ? ORDER BY key LIMIT 1"),
          m_between(db, "SELECT 1 FROM elements WHERE id > ? AND id < ? LIMIT 1") {}

    // Appends the text of the element `id` to `text`.
    void append(int64_t id, std::string& text) {
        m_from.reset();
        m_from.bind(1, pieceKey(id, 0));
        int64_t n = 0;
        std::optional<int64_t> next; // the row after the last piece
        for (; m_from.executeStep(); ++n) {
            const int64_t key = m_from.getColumn(0).getInt64();
            if (key >= pieceKey(id + 1, 0)) {
                next = key;
                break;
            }
            if (key != pieceKey(id, n))
                pieceOutOfPlace();
            text.append(pieceOf(m_from.getColumn(1)));
        }
        m_from.reset();
        if (n == 0) // no store of ours writes an element without a text
            pieceOutOfPlace("an element without its pieces");
        checkEnd(id, pieceKey(id, n - 1), next);
    }

    // Checks that `last`, a piece of the element `id` read from one end, is
    // its last piece as read from either side. Every element has pieces 0
    // to its last with no gap, so the row after an element's last piece is
    // the first piece of the next element (or of pieces of no element),
    // there is none only after the last element, and the read from past its
    // end back finds that last piece: anything else says the element's
    // pieces are not all where its keys lead (a page in the place of
    // another cut them off, or put another element's there).
    void checkLast(int64_t id, int64_t last) {
        m_after.reset();
        m_after.bind(1, last);
        const std::optional<int64_t> next =
            m_after.executeStep() ? std::optional(m_after.getColumn(0).getInt64()) : std::nullopt;
        m_after.reset();
        checkEnd(id, last, next);
    }
    // The same for a `last` that a read forward reached, `next` the key of
    // the row that read gave after it (none: it gave no row): that row is
    // not read again.
    void checkLastReadForward(int64_t id, int64_t last, std::optional<int64_t> next) { checkEnd(id, last, next); }
    // The same for a `last` that was the first row a read from the
    // element's end back gave (key < the next element's first, by key
    // descending): that it is the last piece from the back is known.
    void checkLastReadFromBack(int64_t id, int64_t last) {
        m_after.reset();
        m_after.bind(1, last);
        const std::optional<int64_t> next =
            m_after.executeStep() ? std::optional(m_after.getColumn(0).getInt64()) : std::nullopt;
        m_after.reset();
        checkEnd(id, last, next, true);
    }

private:
    // The same, `next` the key of the row after `last` as read (none: no row).
    void checkEnd(int64_t id, int64_t last, std::optional<int64_t> next, bool readFromBack = false) {
        const int64_t end = pieceKey(id + 1, 0);
        if (!readFromBack) {
            m_before.reset();
            m_before.bind(1, end);
            const bool lastFromBack = m_before.executeStep() && m_before.getColumn(0).getInt64() == last;
            m_before.reset();
            if (!lastFromBack)
                pieceOutOfPlace();
        }
        int64_t nextElement = kMaxElementId + 1; // no row after it: past every element
        if (next) {
            if (*next < end || *next % kMaxPieces != 0)
                pieceOutOfPlace();
            nextElement = *next / kMaxPieces;
        }
        m_between.reset();
        m_between.bind(1, id);
        m_between.bind(2, nextElement);
        const bool skipped = m_between.executeStep();
        m_between.reset();
        if (skipped)
            pieceOutOfPlace("the pieces of an element cut short");
    }

    SQLite::Statement m_from;
    SQLite::Statement m_before;
    SQLite::Statement m_after;
    SQLite::Statement m_between;
};

// The text of the element `id`.
inline std::string elementTextOf(SQLite::Database& db, int64_t id) {
    if (!hasPieceKeys(id))
        return {};
    PieceReader pieces(db);
    std::string text;
    pieces.append(id, text);
    return text;
}

// Hands each element of a list (or of a kept original) to `take` with its
// id as one text, in order, until `take` returns false; false then. An
// element whose id gives no keys of its own (hasPieceKeys) is passed over.
inline bool readElements(SQLite::Database& db, const std::string& list, int64_t kept,
                         const std::function<bool(int64_t, std::string_view)>& take) {
    SQLite::Statement elements(db, "SELECT id FROM elements WHERE list = ? AND kept = ? ORDER BY position");
    elements.bind(1, list);
    elements.bind(2, kept);
    PieceReader pieces(db);
    std::string text;
    while (elements.executeStep()) {
        const int64_t id = elements.getColumn(0).getInt64();
        if (!hasPieceKeys(id))
            continue;
        text.clear();
        pieces.append(id, text);
        if (!take(id, text))
            return false;
    }
    return true;
}
inline bool readElements(SQLite::Database& db, const std::string& list, int64_t kept,
                         const std::function<bool(std::string_view)>& take) {
    return readElements(db, list, kept, [&](int64_t, std::string_view text) { return take(text); });
}

// The places of a list's elements numbered again from 0, in the order they
// read, each element keeping its id (so its pieces stay its own): for a
// list whose places reached an end of the number range, or are no whole
// numbers (only a damaged file holds such). Returns the number of elements.
inline int64_t numberPlacesAgain(SQLite::Database& db, const std::string& list) {
    struct Row {
        int64_t id;
        std::optional<std::string> fileName;
    };
    std::vector<Row> rows;
    {
        SQLite::Statement read(db, "SELECT id, fileName FROM elements WHERE list = ? AND kept = 0 ORDER BY position");
        read.bind(1, list);
        while (read.executeStep()) {
            std::optional<std::string> fileName;
            if (!read.getColumn(1).isNull())
                fileName = read.getColumn(1).getString();
            rows.push_back({read.getColumn(0).getInt64(), std::move(fileName)});
        }
    }
    SQLite::Statement remove(db, "DELETE FROM elements WHERE list = ? AND kept = 0");
    remove.bind(1, list);
    remove.exec();
    SQLite::Statement insert(db, "INSERT INTO elements(id, list, kept, position, fileName) VALUES(?, ?, 0, ?, ?)");
    for (size_t i = 0; i < rows.size(); ++i) {
        insert.bind(1, rows[i].id);
        insert.bind(2, list);
        insert.bind(3, int64_t(i));
        if (rows[i].fileName)
            insert.bind(4, *rows[i].fileName);
        else
            insert.bind(4);
        insert.exec();
        insert.reset();
    }
    return int64_t(rows.size());
}

// What the user knows an entry as: the lists and settings by their own
// words (per-user lists and families by their base word), any other entry
// by its name. The words of every message that names lost entries.
QString userWordsFor(const QString& name);

// The id of the user a stored profile ("userInfo") names: its "userId", a
// text or a whole number; empty where it names none. Per-user entries are
// named with it.
QString userIdOfProfile(const nlohmann::json& profile);

// What identifies a kept original: its kind and text.
inline QByteArray digestOfPlain(std::string_view text) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("plain\n"));
    hash.addData(QByteArrayView(text.data(), qsizetype(text.size())));
    return hash.result();
}
// What identifies one element of a kept list: its text. An element already
// kept under the same name is not kept again.
inline QByteArray digestOfElement(std::string_view text) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArrayView("element\n"));
    hash.addData(QByteArrayView(text.data(), qsizetype(text.size())));
    return hash.result();
}
// The next number for an original kept under `name`: past every kept row
// and every kept element of that name, stray ones too.
inline int64_t nextKeptSeq(SQLite::Database& db, const std::string& name) {
    SQLite::Statement query(db, "SELECT MAX(COALESCE((SELECT MAX(seq) FROM kept WHERE name = ?1), 0),"
                                " COALESCE((SELECT MAX(kept) FROM elements WHERE list = ?1), 0)) + 1");
    query.bind(1, name);
    query.executeStep();
    return query.getColumn(0).getInt64();
}
class ListDigest {
public:
    ListDigest() : m_hash(QCryptographicHash::Sha256) { m_hash.addData(QByteArrayView("list\n")); }
    void add(std::string_view element) {
        const QByteArray length = QByteArray::number(qulonglong(element.size())) + '\n';
        m_hash.addData(length);
        m_hash.addData(QByteArrayView(element.data(), qsizetype(element.size())));
    }
    // The same for an element's text as it is stored, piece by piece.
    void add(const prefs::StoredText& element) {
        const QByteArray length = QByteArray::number(qulonglong(element.size())) + '\n';
        m_hash.addData(length);
        for (std::string_view piece : element.pieces())
            m_hash.addData(QByteArrayView(piece.data(), qsizetype(piece.size())));
    }
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash;
};

} // namespace prefs
