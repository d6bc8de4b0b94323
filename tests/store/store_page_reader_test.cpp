// The store's own reader of its file's pages against SQLite reading the same
// file, and against files made hostile.

#include "store/preferences_tables.h"
#include "store/store_page_reader.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using prefs::pages::Table;
using prefs::pages::Type;
using prefs::pages::Value;

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A row as text, for comparing: each column's kind and bytes.
std::string shown(const Value& value) {
    switch (value.type) {
    case Type::null: return "N";
    case Type::integer: return "I" + std::to_string(value.integer);
    case Type::real: return "R" + std::to_string(value.real);
    case Type::text: return "T" + value.bytes;
    case Type::blob: return "B" + value.bytes;
    }
    return "?";
}
std::string shown(const SQLite::Column& column) {
    switch (column.getType()) {
    case SQLITE_NULL: return "N";
    case SQLITE_INTEGER: return "I" + std::to_string(column.getInt64());
    case SQLITE_FLOAT: return "R" + std::to_string(column.getDouble());
    case SQLITE_TEXT: return "T" + column.getString();
    default: return "B" + std::string(static_cast<const char*>(column.getBlob()), size_t(column.getBytes()));
    }
}

using Rows = std::map<int64_t, std::vector<std::string>>;

// What SQLite reads of each of the store's tables (by rowid, the rowid
// alias as NULL as it is stored).
std::map<Table, Rows> readBySqlite(SQLite::Database& db) {
    const std::pair<Table, const char*> tables[] = {
        {Table::entries, "SELECT rowid, name, list, value FROM entries"},
        {Table::elements, "SELECT id, NULL, list, kept, position, fileName FROM elements"},
        {Table::pieces, "SELECT key, NULL, text FROM pieces"},
        {Table::kept, "SELECT rowid, name, seq, digest, value FROM kept"},
        {Table::sequence, "SELECT rowid, name, seq FROM sqlite_sequence"},
    };
    std::map<Table, Rows> read;
    for (const auto& [table, sql] : tables) {
        SQLite::Statement rows(db, sql);
        while (rows.executeStep()) {
            std::vector<std::string> values;
            for (int i = 1; i < rows.getColumnCount(); ++i)
                values.push_back(shown(rows.getColumn(i)));
            read[table][rows.getColumn(0).getInt64()] = values;
        }
    }
    return read;
}

// What the page reader reads of them, every row in place.
std::map<Table, Rows> readByPages(const prefs::pages::PageFile& file, const prefs::pages::StoreRead& read) {
    std::map<Table, Rows> rows;
    for (const Table table : {Table::entries, Table::elements, Table::pieces, Table::kept, Table::sequence}) {
        EXPECT_TRUE(read[table].whole) << int(table);
        EXPECT_TRUE(read[table].misfits.empty()) << int(table);
        for (const prefs::pages::Row& row : read[table].rows) {
            EXPECT_TRUE(row.inPlace);
            std::vector<std::string> values;
            for (size_t i = 0; i < row.values.size(); ++i) {
                Value value = row.values[i];
                if (table == Table::pieces && i == 1)
                    value.bytes = prefs::pages::readBytes(file, row.at, 1).value_or("(does not read)");
                values.push_back(shown(value));
            }
            EXPECT_TRUE(rows[table].emplace(row.rowid, values).second) << "rowid " << row.rowid << " read twice";
        }
    }
    return rows;
}

std::string randomBytes(std::mt19937_64& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random() & 0xff);
    return bytes;
}

// The pieces' leaves of the store at `path` in the tree's order, each with
// the rowids on it: dbstat walks the tree in order, and its leaves hold the
// rows in rowid order, so many a leaf.
std::vector<std::pair<int64_t, std::vector<int64_t>>> piecesLeaves(const std::string& path) {
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    std::vector<std::pair<int64_t, std::vector<int64_t>>> leaves;
    std::vector<int64_t> cells;
    SQLite::Statement pages(db, "SELECT pageno, ncell FROM dbstat WHERE name = 'pieces' AND pagetype = 'leaf' ORDER BY path");
    while (pages.executeStep()) {
        leaves.emplace_back(pages.getColumn(0).getInt64(), std::vector<int64_t>{});
        cells.push_back(pages.getColumn(1).getInt64());
    }
    SQLite::Statement keys(db, "SELECT key FROM pieces ORDER BY key");
    size_t leaf = 0;
    while (keys.executeStep()) {
        while (leaf < leaves.size() && int64_t(leaves[leaf].second.size()) == cells[leaf])
            ++leaf;
        if (leaf == leaves.size())
            break;
        leaves[leaf].second.push_back(keys.getColumn(0).getInt64());
    }
    return leaves;
}

// A copy of the store at `from` page for page, as its last commit has it.
void copyPages(SQLite::Database& from, const QString& to) {
    SQLite::Database copy(to.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(copy.getHandle(), "main", from.getHandle(), "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    sqlite3_backup_finish(backup);
}

// The pieces read from a store one of whose leaves holds an older copy of
// another of its leaves, judged against SQLite's read of the store before
// that: where the reader has no doubt, it reads in place exactly the rows
// the store holds (none of the copy's), and the rows the replaced leaf held
// are in doubt.
void checkOlderCopy(const prefs::pages::StoreRead& read, const prefs::pages::PageFile& file, const Rows& expected,
                    const std::vector<int64_t>& lost) {
    const prefs::pages::TableRead& pieces = read[Table::pieces];
    std::map<int64_t, std::string> inPlace;
    for (const prefs::pages::Row& row : pieces.rows) {
        if (!row.inPlace)
            continue;
        inPlace[row.rowid] = "B" + prefs::pages::readBytes(file, row.at, 1).value_or("(does not read)");
        if (pieces.inDoubt(row.rowid))
            continue;
        const auto found = expected.find(row.rowid);
        ASSERT_TRUE(found != expected.end()) << "a row removed since read in place where nothing is in doubt: " << row.rowid;
        EXPECT_EQ(inPlace[row.rowid], found->second.back()) << row.rowid;
    }
    for (const auto& [rowid, values] : expected)
        EXPECT_TRUE(pieces.inDoubt(rowid) || inPlace.contains(rowid)) << "a row not read where nothing is in doubt: " << rowid;
    for (const int64_t rowid : lost)
        EXPECT_TRUE(pieces.inDoubt(rowid)) << "a row of the replaced leaf: " << rowid;
}

// A store of random rows of random sizes (many over a page: overflow pages),
// at a random page size, some rows deleted with secure_delete off (pages on
// the freelist still holding them), commits with checkpoints of every kind
// between them (the log begun again over the frames of its earlier round),
// its last commits in the log only and a rolled-back transaction's frames
// after them: the page reader reads every row SQLite reads, as SQLite reads
// it, and nothing else. Then a leaf of the pieces replaced by an older copy
// of another (a disk that put back an old sector): nothing the store no
// longer holds is read in place.
TEST(StorePages, ReadsWhatSqliteReads) {
    const unsigned seed = std::random_device{}();
    std::printf("StorePages.ReadsWhatSqliteReads seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    QTemporaryDir dir;
    size_t framesRead = 0, copiesRead = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString path = dir.filePath(QStringLiteral("store%1.sqlite").arg(round));
        const QString older = dir.filePath(QStringLiteral("before%1.sqlite").arg(round));
        const int pageSize = 512 << (random() % 8);
        const size_t rows = 1 + random() % 300;
        const auto size = [&] {
            // Mostly short, some past one page, a few past several.
            const uint64_t kind = random() % 10;
            return size_t(kind < 6 ? random() % 64 : kind < 9 ? random() % (2 * pageSize) : random() % (6 * pageSize));
        };
        std::map<Table, Rows> expected;
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("PRAGMA page_size = " + std::to_string(pageSize));
            db.exec("PRAGMA journal_mode = WAL");
            db.exec("PRAGMA wal_autocheckpoint = 0");
            // A deleted row stays on its page, as on a build that does not
            // zero freed pages: the freelist must bring none of them back.
            db.exec("PRAGMA secure_delete = OFF");
            db.exec(prefs::kSchema);
            db.exec("PRAGMA user_version = 1");
            SQLite::Statement entry(db, "INSERT OR REPLACE INTO entries(name, list, value) VALUES(?, ?, ?)");
            SQLite::Statement element(db, "INSERT INTO elements(list, kept, position, fileName) VALUES(?, ?, ?, ?)");
            SQLite::Statement piece(db, "INSERT OR REPLACE INTO pieces(key, text) VALUES(?, ?)");
            SQLite::Statement kept(db, "INSERT OR REPLACE INTO kept(name, seq, digest, value) VALUES(?, ?, ?, ?)");
            const int commits = 2 + int(random() % 4);
            for (int commit = 0; commit < commits; ++commit) {
                db.exec("BEGIN");
                for (size_t i = 0; i < rows / size_t(commits) + 1; ++i) {
                    const std::string name = "n" + std::to_string(random() % 1000);
                    switch (random() % 4) {
                    case 0: {
                        entry.bind(1, name);
                        const bool list = random() % 3 == 0;
                        entry.bind(2, list ? 1 : 0);
                        const std::string value = randomBytes(random, size());
                        if (list)
                            entry.bind(3);
                        else
                            entry.bind(3, value.empty() ? "" : value.data(), int(value.size()));
                        entry.exec();
                        entry.reset();
                        break;
                    }
                    case 1: {
                        element.bind(1, name + std::string(size() / 4, 'l'));
                        element.bind(2, int64_t(random() % 3));
                        element.bind(3, int64_t(random()) >> (random() % 64));
                        if (random() % 2)
                            element.bind(4);
                        else
                            element.bind(4, "f" + std::to_string(random()));
                        element.exec();
                        element.reset();
                        break;
                    }
                    case 2: {
                        piece.bind(1, int64_t(random() >> 1) * (random() % 2 ? 1 : -1));
                        const std::string text = randomBytes(random, size());
                        piece.bind(2, text.empty() ? "" : text.data(), int(text.size()));
                        piece.exec();
                        piece.reset();
                        break;
                    }
                    default: {
                        kept.bind(1, name);
                        kept.bind(2, int64_t(random() % 5));
                        const std::string digest = randomBytes(random, 32), value = randomBytes(random, size());
                        kept.bind(3, digest.data(), int(digest.size()));
                        if (random() % 4 == 0)
                            kept.bind(4);
                        else
                            kept.bind(4, value.empty() ? "" : value.data(), int(value.size()));
                        kept.exec();
                        kept.reset();
                        break;
                    }
                    }
                }
                // Rows deleted: their pages go to the freelist as they were.
                if (random() % 2)
                    db.exec("DELETE FROM pieces WHERE key % 3 = 0");
                // A run of rows: whole leaves go to the freelist.
                if (random() % 2)
                    db.exec("DELETE FROM pieces WHERE key IN (SELECT key FROM pieces ORDER BY key LIMIT "
                            "(SELECT count(*) / 2 FROM pieces) OFFSET (SELECT count(*) / 4 FROM pieces))");
                if (random() % 2)
                    db.exec("DELETE FROM entries WHERE length(value) > " + std::to_string(pageSize / 2));
                db.exec("COMMIT");
                // A checkpoint that leaves the log's file as it is: the next
                // commit writes the log again from its start, under new
                // salts, and the earlier round's frames past it stay.
                static const char* const kCheckpoints[] = {nullptr, "PASSIVE", "FULL", "RESTART", "TRUNCATE"};
                if (const char* mode = kCheckpoints[random() % 5]; mode && commit + 1 < commits)
                    db.exec(std::string("PRAGMA wal_checkpoint(") + mode + ")");
                if (commit == 0)
                    copyPages(db, older);
            }
            expected = readBySqlite(db);
            // A transaction too large for the cache, rolled back: its frames
            // stay in the log, past the last commit.
            db.exec("PRAGMA cache_size = 2");
            db.exec("BEGIN");
            db.exec("INSERT OR REPLACE INTO pieces(key, text) SELECT key + 1, zeroblob(" + std::to_string(pageSize) + ") FROM pieces");
            db.exec("UPDATE entries SET value = zeroblob(100)");
            db.exec("ROLLBACK");
            sqlite3_db_config(db.getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        const prefs::pages::PageFile file(path.toStdString());
        ASSERT_TRUE(file.headerRead());
        EXPECT_EQ(file.pageSize(), uint32_t(pageSize));
        framesRead += file.committedFrames();
        const prefs::pages::StoreRead read = prefs::pages::readStore(file);
        ASSERT_TRUE(read.schemaRead);
        const std::map<Table, Rows> got = readByPages(file, read);
        for (const auto& [table, rows] : expected) {
            ASSERT_EQ(got.count(table) ? got.at(table).size() : 0, rows.size()) << "table " << int(table);
            EXPECT_TRUE(got.at(table) == rows) << "table " << int(table);
        }
        // A file as SQLite left it: every page read and given to a tree, the
        // freelist or a row's chain, every row read whole.
        EXPECT_TRUE(read.everyPageRead);

        // ---- a leaf replaced by an older copy of another ----
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        {
            // One page of a tree zeroed, or an overflow page that a chain
            // goes on from (SQLite's dbstat names them): a page not read.
            std::vector<int64_t> held;
            const QByteArray whole = readFile(path);
            {
                SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
                SQLite::Statement pages(db, "SELECT pageno, pagetype FROM dbstat");
                while (pages.executeStep()) {
                    const int64_t number = pages.getColumn(0).getInt64();
                    const qsizetype at = qsizetype(number - 1) * pageSize;
                    const bool chainGoesOn = at + 4 <= whole.size() && (whole[at] | whole[at + 1] | whole[at + 2] | whole[at + 3]) != 0;
                    if (pages.getColumn(1).getString() != "overflow" || chainGoesOn)
                        held.push_back(number);
                }
            }
            ASSERT_FALSE(held.empty());
            const int64_t lost = held[random() % held.size()];
            QByteArray bytes = whole;
            bytes.replace(qsizetype(lost - 1) * pageSize, pageSize, QByteArray(pageSize, '\0'));
            const QString zeroed = dir.filePath(QStringLiteral("zeroed%1.sqlite").arg(round));
            writeFile(zeroed, bytes);
            const prefs::pages::PageFile zeroedFile(zeroed.toStdString());
            EXPECT_FALSE(prefs::pages::readStore(zeroedFile).everyPageRead) << "page " << lost << " zeroed";
        }
        const auto now = piecesLeaves(path.toStdString());
        const auto before = piecesLeaves(older.toStdString());
        // A leaf and an older leaf none of whose rows lie between the
        // rows of the leaves around the first: rows out of its place.
        std::vector<std::tuple<size_t, size_t>> pairs;
        for (size_t l = 0; l < now.size(); ++l) {
            const int64_t low = l > 0 && !now[l - 1].second.empty() ? now[l - 1].second.back() : INT64_MIN;
            const int64_t high = l + 1 < now.size() && !now[l + 1].second.empty() ? now[l + 1].second.front() : INT64_MAX;
            for (size_t b = 0; b < before.size(); ++b) {
                const std::vector<int64_t>& keys = before[b].second;
                if (before[b].first != now[l].first && !keys.empty() &&
                    std::none_of(keys.begin(), keys.end(), [&](int64_t key) { return key >= low && key <= high; }))
                    pairs.emplace_back(l, b);
            }
        }
        if (pairs.empty())
            continue;
        ++copiesRead;
        const auto [l, b] = pairs[random() % pairs.size()];
        QByteArray bytes = readFile(path);
        bytes.replace(qsizetype(now[l].first - 1) * pageSize, pageSize,
                      readFile(older).mid(qsizetype(before[b].first - 1) * pageSize, pageSize));
        const QString damaged = dir.filePath(QStringLiteral("older%1.sqlite").arg(round));
        writeFile(damaged, bytes);
        const prefs::pages::PageFile copyFile(damaged.toStdString());
        checkOlderCopy(prefs::pages::readStore(copyFile), copyFile, expected[Table::pieces], now[l].second);
    }
    EXPECT_GT(framesRead, 0u) << "the log's frames read";
    EXPECT_GT(copiesRead, 0u) << "older copies of leaves read";
}

// A table's rows held by their places against a plain reference: each
// rowid's candidates in a map, those read in place and then, where a range
// in doubt holds the rowid, those read out of place, each in the order read.
TEST(StorePages, PlacedRowsGiveEachRowidsCandidatesInOrder) {
    const unsigned seed = std::random_device{}();
    std::printf("StorePages.PlacedRowsGiveEachRowidsCandidatesInOrder seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    using prefs::pages::RowAt;
    const int64_t extremes[] = {INT64_MIN, INT64_MIN + 1, INT64_MAX - 1, INT64_MAX};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Rowids from a narrow range, so that many have several candidates.
        std::vector<RowAt> rows(random() % 60);
        for (size_t i = 0; i < rows.size(); ++i) {
            rows[i].rowid = random() % 16 == 0 ? extremes[random() % 4] : int64_t(random() % 30) - 5;
            rows[i].at = {uint32_t(i + 1), uint32_t(random() % 1024)}; // the page names the row
            rows[i].size = uint32_t(random() % 2000);
            rows[i].inPlace = random() % 2 == 0;
        }
        // Ranges in doubt as a read leaves them: in order, apart.
        prefs::pages::TableRead table;
        std::vector<int64_t> ends;
        for (size_t i = random() % 4 * 2; i > 0; --i)
            ends.push_back(random() % 8 == 0 ? extremes[random() % 4] : int64_t(random() % 36) - 8);
        std::sort(ends.begin(), ends.end());
        ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
        for (size_t i = 0; i + 1 < ends.size(); i += 3)
            table.doubt.emplace_back(ends[i], ends[i + 1]);
        const auto doubted = [&](int64_t rowid) {
            return std::any_of(table.doubt.begin(), table.doubt.end(),
                               [&](const auto& range) { return range.first <= rowid && rowid <= range.second; });
        };
        std::map<int64_t, std::vector<uint32_t>> inPlace, outOfPlace, expected;
        for (const RowAt& row : rows) {
            if (row.inPlace)
                inPlace[row.rowid].push_back(row.at.page);
            else if (doubted(row.rowid))
                outOfPlace[row.rowid].push_back(row.at.page);
        }
        for (auto* from : {&inPlace, &outOfPlace}) {
            for (const auto& [rowid, pages] : *from)
                expected[rowid].insert(expected[rowid].end(), pages.begin(), pages.end());
        }
        const prefs::pages::PlacedRows placed(rows, table);
        const auto pagesOf = [&](prefs::pages::PlacedRows::Run run) {
            std::vector<uint32_t> pages;
            for (const RowAt& row : run) {
                pages.push_back(row.at.page);
                EXPECT_EQ(row.rowid, run.front().rowid);
                EXPECT_EQ(row.size, rows[row.at.page - 1].size);
            }
            return pages;
        };
        std::vector<int64_t> asked(extremes, extremes + 4);
        for (int64_t rowid = -8; rowid < 30; ++rowid)
            asked.push_back(rowid);
        for (const int64_t rowid : asked) {
            const auto found = expected.find(rowid);
            EXPECT_EQ(pagesOf(placed.of(rowid)), found == expected.end() ? std::vector<uint32_t>{} : found->second)
                << "rowid " << rowid;
        }
        for (int span = 0; span < 20; ++span) {
            int64_t from = asked[random() % asked.size()], to = asked[random() % asked.size()];
            if (from > to)
                std::swap(from, to);
            const size_t most = random() % 8; // runs visited before it says stop; 0: all of them
            std::vector<std::pair<int64_t, std::vector<uint32_t>>> visited, wanted;
            placed.eachFrom(from, to, [&](prefs::pages::PlacedRows::Run run) {
                visited.emplace_back(run.front().rowid, pagesOf(run));
                return most == 0 || visited.size() < most;
            });
            for (auto at = expected.lower_bound(from); at != expected.end() && at->first < to; ++at) {
                if (most == 0 || wanted.size() < most)
                    wanted.emplace_back(at->first, at->second);
            }
            EXPECT_EQ(visited, wanted) << "from " << from << " to " << to << ", at most " << most;
        }
    }
}

// A store of a few rows with overflow, as a base for hostile files.
struct SmallStore {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("store.sqlite"));
    QByteArray bytes;
    SmallStore() {
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec("PRAGMA page_size = 1024");
            db.exec(prefs::kSchema);
            db.exec("PRAGMA user_version = 1");
            db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                    "INSERT INTO pieces(key, text) SELECT i, randomblob(CASE WHEN i % 7 = 0 THEN 3000 ELSE 60 END) FROM n");
            db.exec("INSERT INTO entries(name, list, value) VALUES('a', 0, randomblob(5000)), ('b', 1, NULL)");
        }
        bytes = readFile(path);
    }
    int64_t pageOf(const char* name, const char* type) {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno LIMIT 1");
        query.bind(1, name);
        query.bind(2, type);
        return query.executeStep() ? query.getColumn(0).getInt64() : 0;
    }
};

void put32(QByteArray& bytes, qsizetype at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xff);
}

// Hostile files end, whatever they say: a file cut anywhere, overflow chains
// and trees that loop, cells that lie outside their page, counts beyond
// their page; every row read from them is one the intact file holds.
TEST(StorePages, HostileFilesEndAndInventNothing) {
    SmallStore store;
    const QByteArray& whole = store.bytes;
    std::map<int64_t, std::string> intact;
    {
        const prefs::pages::PageFile file(store.path.toStdString());
        const prefs::pages::StoreRead read = prefs::pages::readStore(file);
        ASSERT_EQ(read[Table::pieces].rows.size(), 400u);
        for (const prefs::pages::Row& row : read[Table::pieces].rows)
            intact[row.rowid] = prefs::pages::readBytes(file, row.at, 1).value_or("");
    }
    const int64_t overflow = store.pageOf("pieces", "overflow");
    const int64_t interior = store.pageOf("pieces", "internal");
    const int64_t leaf = store.pageOf("pieces", "leaf");
    ASSERT_GT(overflow, 0);
    ASSERT_GT(interior, 0);
    ASSERT_GT(leaf, 0);
    const auto at = [](int64_t page) { return qsizetype((page - 1) * 1024); };
    std::vector<std::pair<std::string, QByteArray>> cases;
    for (const qsizetype cut : {qsizetype(0), qsizetype(50), qsizetype(100), qsizetype(1500), whole.size() / 2, whole.size() - 1})
        cases.emplace_back("cut at " + std::to_string(cut), whole.left(cut));
    {
        QByteArray loop = whole;
        put32(loop, at(overflow), uint32_t(overflow)); // the chain's next page is itself
        cases.emplace_back("an overflow chain that loops", loop);
        QByteArray tree = whole;
        put32(tree, at(interior) + 8, uint32_t(interior)); // the right child is the page itself
        cases.emplace_back("a tree that loops", tree);
        QByteArray child = whole;
        put32(child, at(interior) + 8, 0xfffffff0u);
        cases.emplace_back("a child past the file", child);
        QByteArray offsets = whole;
        for (int i = 0; i < 8; ++i) {
            offsets[at(leaf) + 8 + 2 * qsizetype(i)] = char(0xff);
            offsets[at(leaf) + 8 + 2 * qsizetype(i) + 1] = char(i % 2 ? 0xff : 0x02);
        }
        cases.emplace_back("cell offsets outside the page", offsets);
        QByteArray count = whole;
        count[at(leaf) + 3] = char(0xff);
        count[at(leaf) + 4] = char(0xff);
        cases.emplace_back("a cell count beyond the page", count);
        QByteArray size = whole;
        size.replace(16, 2, QByteArray("\x00\x01", 2)); // pages of 65536 in a file of 1024s
        cases.emplace_back("a page size the pages are not", size);
        QByteArray freelist = whole;
        put32(freelist, 32, uint32_t(leaf));
        put32(freelist, 36, 0xffffffffu);
        cases.emplace_back("a freelist that starts at a leaf", freelist);

        // The chains of two pieces of one length (random bytes, over two
        // overflow pages each), each from the page no other overflow page
        // points to.
        std::set<int64_t> overflowPages;
        {
            SQLite::Database db(store.path.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 'pieces' AND pagetype = 'overflow'");
            while (pages.executeStep())
                overflowPages.insert(pages.getColumn(0).getInt64());
        }
        const auto next = [&](int64_t page) {
            int64_t to = 0;
            for (int i = 0; i < 4; ++i)
                to = (to << 8) | uint8_t(whole.at(at(page) + i));
            return to;
        };
        std::set<int64_t> starts = overflowPages;
        for (const int64_t page : overflowPages)
            starts.erase(next(page));
        std::vector<std::vector<int64_t>> chains;
        for (const int64_t start : starts) {
            std::vector<int64_t> chain{start};
            while (next(chain.back()) != 0 && overflowPages.contains(next(chain.back())) && chain.size() < 8)
                chain.push_back(next(chain.back()));
            chains.push_back(std::move(chain));
        }
        ASSERT_GE(chains.size(), 2u);
        const std::vector<int64_t>& one = chains[0];
        const std::vector<int64_t>& other = chains[1];
        ASSERT_GE(one.size(), 2u);
        ASSERT_EQ(other.size(), one.size()) << "two pieces of one length";
        // The last page a copy of the first: the chain reads as long as the
        // piece, but its last page points on (SQLite ends a chain with 0).
        QByteArray pointsOn = whole;
        pointsOn.replace(at(one.back()), 1024, whole.mid(at(one.front()), 1024));
        cases.emplace_back("an overflow chain whose last page is a copy of its first", pointsOn);
        // The second chain led, a page before its end, to the first one's
        // last page: it ends with 0 where the piece ends, on a page the first
        // piece's chain holds.
        QByteArray crossing = whole;
        put32(crossing, at(other[other.size() - 2]), uint32_t(one.back()));
        cases.emplace_back("an overflow chain led into another piece's last page", crossing);
    }
    const unsigned seed = std::random_device{}();
    std::printf("StorePages.HostileFilesEndAndInventNothing seed %u\n", seed);
    std::mt19937_64 random(seed);
    for (int i = 0; i < 40; ++i) {
        QByteArray flipped = whole;
        for (int f = 0; f < 20; ++f)
            flipped[qsizetype(random() % uint64_t(flipped.size()))] = char(random() & 0xff);
        cases.emplace_back("random bytes changed, seed " + std::to_string(seed) + " file " + std::to_string(i), flipped);
    }
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        writeFile(store.path, bytes);
        const prefs::pages::PageFile file(store.path.toStdString());
        const prefs::pages::StoreRead read = prefs::pages::readStore(file);
        if (what.starts_with("random"))
            continue; // garbage may decode as a row of the right kinds: bounded is what counts
        for (const prefs::pages::Row& row : read[Table::pieces].rows) {
            const auto text = prefs::pages::readBytes(file, row.at, 1);
            if (!text)
                continue;
            ASSERT_TRUE(intact.contains(row.rowid)) << "a row made up: " << row.rowid;
            EXPECT_EQ(*text, intact.at(row.rowid)) << row.rowid;
        }
    }
}

} // namespace
