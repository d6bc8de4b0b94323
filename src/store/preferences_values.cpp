#include "store/preferences_store.h"

#include <SQLiteCpp/Transaction.h>

#include <set>
#include <string>
#include <vector>

using namespace prefs;

// ---- a value of an entry, written whole ------------------------------------------------

// Keeps the stored value of `stored` in the "kept" section, inside the
// caller's transaction: a plain text, or the list's elements not kept yet
// (each text once, so a list read again and again while a session adds to
// it keeps each of its texts once), copied row by row. False when nothing is
// stored, or this original is kept already.
bool prefs::keepAsideIn(SQLite::Database& db, const std::string& stored) {
    SQLite::Statement query(db, "SELECT list, value FROM entries WHERE name = ?");
    query.bind(1, stored);
    if (!query.executeStep())
        return false;
    const bool list = query.getColumn(0).getInt() != 0;
    std::string plain;
    QByteArray digest;
    // A list's elements not kept yet, by id: a list read again and
    // again while a session adds to it keeps each text once.
    std::vector<int64_t> newElements;
    if (list) {
        std::set<QByteArray> keptBefore;
        SQLite::Statement seqs(db, "SELECT DISTINCT kept FROM elements WHERE list = ? AND kept <> 0");
        seqs.bind(1, stored);
        std::vector<int64_t> keptLists;
        while (seqs.executeStep())
            keptLists.push_back(seqs.getColumn(0).getInt64());
        for (int64_t seq : keptLists) {
            readElements(db, stored, seq, [&](std::string_view text) {
                keptBefore.insert(digestOfElement(text));
                return true;
            });
        }
        ListDigest digester;
        readElements(db, stored, 0, [&](int64_t id, std::string_view text) {
            if (!keptBefore.contains(digestOfElement(text))) {
                newElements.push_back(id);
                digester.add(text);
            }
            return true;
        });
        if (newElements.empty())
            return false; // every element already kept
        digest = digester.result();
    } else {
        plain = std::string(blobOf(query.getColumn(1)));
        digest = digestOfPlain(plain);
        SQLite::Statement same(db, "SELECT 1 FROM kept WHERE name = ? AND digest = ?");
        same.bind(1, stored);
        same.bind(2, digest.constData(), int(digest.size()));
        if (same.executeStep())
            return false; // already kept
    }
    query.reset();
    const int64_t seq = nextKeptSeq(db, stored);
    SQLite::Statement insert(db, "INSERT INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
    insert.bind(1, stored);
    insert.bind(2, seq);
    insert.bind(3, digest.constData(), int(digest.size()));
    if (!list)
        bindText(insert, 4, plain);
    insert.exec();
    if (list) {
        // The elements are copied row by row in the database, in
        // their order, never read again.
        SQLite::Statement fileNameOf(db, "SELECT fileName FROM elements WHERE id = ?");
        SQLite::Statement copy(db, "INSERT INTO pieces(key, text) SELECT key - ? + ?, text FROM pieces "
                                   "WHERE key >= ? AND key < ?");
        ElementInserter insertCopy(db);
        int64_t position = 0;
        for (const int64_t id : newElements) {
            fileNameOf.bind(1, id);
            std::optional<std::string> fileName;
            if (fileNameOf.executeStep() && !fileNameOf.getColumn(0).isNull())
                fileName = fileNameOf.getColumn(0).getString();
            fileNameOf.reset();
            const int64_t copyId = insertCopy.addElement(stored, seq, position++, fileName);
            copy.bind(1, pieceKey(id, 0));
            copy.bind(2, pieceKey(copyId, 0));
            copy.bind(3, pieceKey(id, 0));
            copy.bind(4, pieceKey(id + 1, 0));
            copy.exec();
            copy.reset();
        }
    }
    return true;
}

// ---- what the disk holds of an entry or an element ------------------------------------

namespace {
uint64_t mixed(uint64_t seen, uint64_t value) {
    return seen ^ (value + 0x9e3779b97f4a7c15ULL + (seen << 6) + (seen >> 2));
}
} // namespace

uint64_t prefs::seenEntry(SQLite::Database& db, const std::string& name) {
    SQLite::Statement query(db, "SELECT list, value FROM entries WHERE name = ?");
    query.bind(1, name);
    if (!query.executeStep())
        return kSeenAbsent;
    if (query.getColumn(0).getInt() == 0)
        return mixed(1, fingerprint(blobOf(query.getColumn(1))));
    uint64_t seen = 2;
    readElements(db, name, 0, [&](int64_t id, std::string_view text) {
        seen = mixed(mixed(seen, uint64_t(id)), fingerprint(text));
        return true;
    });
    return seen;
}

uint64_t prefs::seenElement(SQLite::Database& db, const std::string& list, const std::string& fileName) {
    SQLite::Statement find(db, "SELECT id FROM elements WHERE list = ? AND kept = 0 AND fileName = ? "
                               "ORDER BY position LIMIT 1");
    find.bind(1, list);
    find.bind(2, fileName);
    if (!find.executeStep())
        return kSeenAbsent;
    const int64_t id = find.getColumn(0).getInt64();
    return mixed(mixed(3, uint64_t(id)), fingerprint(elementTextOf(db, id)));
}

prefs::ValueWritten prefs::writeValueIn(SQLite::Database& db, const std::string& stored, const Unwritten& value,
                                        std::optional<uint64_t> over) {
    // Immediate: the write lock is asked for first, so that a lock another
    // connection holds is waited for as the connection's busy wait says (a
    // read first and a write after fails at once).
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    // Another copy of the program changed the entry since this run last saw
    // it: that change is the newer one, and stays.
    if (over && seenEntry(db, stored) != *over)
        return ValueWritten::notOverANewerChange;
    const bool kept = value.keepAside && keepAsideIn(db, stored);
    switch (value.kind) {
    case Unwritten::Kind::none:
        break;
    case Unwritten::Kind::plain:
        if (isListEntry(db, stored) == std::optional<bool>(true))
            deleteList(db, stored, 0);
        putPlainEntry(db, stored, value.plain);
        break;
    case Unwritten::Kind::list: {
        deleteList(db, stored, 0);
        makeListEntry(db, stored);
        ElementInserter insert(db);
        int64_t position = 0;
        for (const ListElement& element : value.list)
            insert.add(stored, 0, position++, element.fileName, *element.text);
        break;
    }
    case Unwritten::Kind::removed:
        if (isListEntry(db, stored)) {
            deleteList(db, stored, 0);
            SQLite::Statement remove(db, "DELETE FROM entries WHERE name = ?");
            remove.bind(1, stored);
            remove.exec();
        }
        break;
    }
    transaction.commit();
    return kept ? ValueWritten::keptAside : ValueWritten::written;
}
