#pragma once

// What a store file held, page by page, read from the file while it was
// whole: the damage tests' reference for what a damaged copy of it must
// still give. It reads the intact file (SQLite's dbstat for which b-tree
// each page belongs to, and the leaf pages' cells decoded here for which
// rows lay on them), never the damaged one, so a rebuild that loses rows a
// damaged page of pointers led to cannot agree with it by going the same
// way.

#include "defaults_fixture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace storepages {

// A saved session as a running session's writer leaves it: its sentences
// under "models", about 50 KB at 400 sentences.
inline nlohmann::json sessionOf(int n, int sentences = 400) {
    nlohmann::json models = nlohmann::json::array();
    for (int i = 0; i < sentences; ++i)
        models.push_back({{"index", i}, {"sourceText", "第" + std::to_string(i) + "句，和平常的一句话差不多长。"},
                          {"resultText", "Sentence " + std::to_string(i) + " of session " + std::to_string(n) + "."}});
    return {{"fileName", "s" + std::to_string(n)}, {"title", "会话 " + std::to_string(n)}, {"models", std::move(models)}};
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The database's pages of one table's or index's b-tree of one kind
// ("leaf", "internal", "overflow"), in the order of their numbers.
inline std::vector<int64_t> pagesOf(const QString& path, const char* name, const char* pageType) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno");
    query.bind(1, name);
    query.bind(2, pageType);
    std::vector<int64_t> pages;
    while (query.executeStep())
        pages.push_back(query.getColumn(0).getInt64());
    return pages;
}

inline uint32_t bigEndian32(const QByteArray& bytes, qsizetype at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | uint8_t(bytes[at + i]);
    return value;
}

// The pages a store's log holds committed frames of: SQLite reads those
// pages from the log, not from the file.
inline std::set<int64_t> pagesInLog(const QByteArray& log) {
    std::set<int64_t> committed;
    if (log.size() < 32)
        return committed;
    const qsizetype pageSize = bigEndian32(log, 8);
    std::set<int64_t> pending;
    for (qsizetype at = 32; pageSize > 0 && at + 24 + pageSize <= log.size(); at += 24 + pageSize) {
        if (bigEndian32(log, at + 8) != bigEndian32(log, 16) || bigEndian32(log, at + 12) != bigEndian32(log, 20))
            break; // a frame of an earlier round of the log
        pending.insert(bigEndian32(log, at));
        if (bigEndian32(log, at + 4) != 0) { // a commit
            committed.merge(pending);
            pending.clear();
        }
    }
    return committed;
}

// The SQLite varint at `at` in `file`; `at` moves past it.
inline uint64_t varintAt(const QByteArray& file, qsizetype& at) {
    uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        const uint8_t byte = uint8_t(file[at++]);
        if (i == 8)
            return (value << 8) | byte;
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            break;
    }
    return value;
}

// A store file's rows by the pages they lay on.
class StoredPages {
public:
    // Reads the store at `path` (with its log, when there is one) from a
    // copy, so that the file itself is left as it is.
    explicit StoredPages(const QString& path) {
        QTemporaryDir copyDir;
        EXPECT_TRUE(copyDir.isValid());
        const QString copy = copyDir.filePath(QStringLiteral("copy.sqlite"));
        for (const char* companion : {"", "-wal"}) {
            if (QFileInfo::exists(path + QLatin1String(companion))) {
                EXPECT_TRUE(QFile::copy(path + QLatin1String(companion), copy + QLatin1String(companion)));
            }
        }
        {
            // The log written into the copy: the copy's pages are the ones
            // SQLite reads from the file and its log together.
            SQLite::Database db(copy.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        const QByteArray file = readFile(copy);
        SQLite::Database db(copy.toStdString(), SQLite::OPEN_READONLY);
        m_pageSize = db.execAndGet("PRAGMA page_size").getInt();
        m_pageCount = file.size() / m_pageSize;
        {
            SQLite::Statement pages(db, "SELECT pageno, name, pagetype FROM dbstat");
            while (pages.executeStep())
                m_pages[pages.getColumn(0).getInt64()] = {pages.getColumn(1).getString(), pages.getColumn(2).getString()};
        }
        {
            SQLite::Statement roots(db, "SELECT name, rootpage FROM sqlite_schema WHERE rootpage > 0");
            while (roots.executeStep())
                m_roots[roots.getColumn(0).getString()] = roots.getColumn(1).getInt64();
        }
        std::map<int64_t, std::string> entryNames;
        {
            SQLite::Statement names(db, "SELECT rowid, name FROM entries");
            while (names.executeStep())
                entryNames[names.getColumn(0).getInt64()] = names.getColumn(1).getString();
        }
        // Every leaf of the store's tables, its cells decoded: the row's
        // rowid, and the overflow pages its value goes on to.
        std::map<std::string, std::set<int64_t>> decoded;
        for (const auto& [page, what] : m_pages) {
            const auto& [table, type] = what;
            if (type != "leaf" || (table != "elements" && table != "pieces" && table != "entries"))
                continue;
            for (const auto& [rowid, pages] : rowsOnLeaf(file, page)) {
                decoded[table].insert(rowid);
                std::set<int64_t>& owner = table == "elements" ? m_sessionPages[rowid]
                                           : table == "pieces" ? m_sessionPages[rowid >> 20]
                                                               : m_entryPages[entryNames[rowid]];
                owner.insert(pages.begin(), pages.end());
                if (table == "pieces")
                    m_piecePages[rowid >> 20].insert(pages.begin(), pages.end());
            }
        }
        // The decoding checked against SQLite's own reading of the whole file.
        for (const char* table : {"elements", "pieces", "entries"}) {
            std::set<int64_t> rowids;
            SQLite::Statement all(db, std::string("SELECT rowid FROM ") + table);
            while (all.executeStep())
                rowids.insert(all.getColumn(0).getInt64());
            EXPECT_EQ(decoded[table], rowids) << table;
        }
    }

    int pageSize() const { return m_pageSize; }
    int64_t pageCount() const { return m_pageCount; }
    // Which b-tree the page belongs to and its kind ("leaf", "internal",
    // "overflow"); none for a page of no b-tree (a free page).
    std::pair<std::string, std::string> pageOf(int64_t page) const {
        const auto found = m_pages.find(page);
        return found == m_pages.end() ? std::pair<std::string, std::string>{} : found->second;
    }
    // The root page of a table's or index's b-tree.
    int64_t rootOf(const std::string& name) const { return m_roots.at(name); }
    // The pages of one b-tree of one kind.
    std::vector<int64_t> pages(const std::string& name, const std::string& type) const {
        std::vector<int64_t> found;
        for (const auto& [page, what] : m_pages) {
            if (what.first == name && what.second == type)
                found.push_back(page);
        }
        return found;
    }
    // The pages the rows of the element `id` lay on: its own row and its
    // pieces, with their overflow pages.
    const std::set<int64_t>& sessionPages(int64_t id) const { return m_sessionPages.at(id); }
    // The pages of the element's pieces only (with their overflow pages).
    const std::set<int64_t>& piecePages(int64_t id) const { return m_piecePages.at(id); }
    const std::map<int64_t, std::set<int64_t>>& sessions() const { return m_sessionPages; }
    // The pages an entry's row lay on (with its overflow pages).
    const std::map<std::string, std::set<int64_t>>& entries() const { return m_entryPages; }

    // The rows of one table leaf page: each row's rowid and the pages its
    // cell lies on (the leaf and the overflow pages its value goes on to).
    std::vector<std::pair<int64_t, std::vector<int64_t>>> rowsOnLeaf(const QByteArray& file, int64_t page) const {
        std::vector<std::pair<int64_t, std::vector<int64_t>>> rows;
        const qsizetype start = (page - 1) * m_pageSize;
        const qsizetype header = start + (page == 1 ? 100 : 0);
        EXPECT_EQ(uint8_t(file[header]), 0x0d) << "page " << page << " is a table leaf";
        const int cells = (uint8_t(file[header + 3]) << 8) | uint8_t(file[header + 4]);
        const auto varint = [&](qsizetype& at) { return varintAt(file, at); };
        const qsizetype usable = m_pageSize; // the store reserves no bytes at a page's end
        const qsizetype maxLocal = usable - 35;
        const qsizetype minLocal = (usable - 12) * 32 / 255 - 23;
        for (int i = 0; i < cells; ++i) {
            const qsizetype pointer = header + 8 + 2 * i;
            qsizetype at = start + ((uint8_t(file[pointer]) << 8) | uint8_t(file[pointer + 1]));
            const qsizetype payload = qsizetype(varint(at));
            const int64_t rowid = int64_t(varint(at));
            std::vector<int64_t> pages{page};
            if (payload > maxLocal) {
                const qsizetype spill = minLocal + (payload - minLocal) % (usable - 4);
                const qsizetype local = spill <= maxLocal ? spill : minLocal;
                for (int64_t next = bigEndian32(file, at + local); next != 0 && pages.size() <= size_t(m_pageCount);
                     next = bigEndian32(file, (next - 1) * m_pageSize))
                    pages.push_back(next);
            }
            rows.emplace_back(rowid, std::move(pages));
        }
        return rows;
    }

private:
    int m_pageSize = 0;
    int64_t m_pageCount = 0;
    std::map<int64_t, std::pair<std::string, std::string>> m_pages;
    std::map<std::string, int64_t> m_roots;
    std::map<int64_t, std::set<int64_t>> m_sessionPages;
    std::map<int64_t, std::set<int64_t>> m_piecePages;
    std::map<std::string, std::set<int64_t>> m_entryPages;
};

// Whether any of `pages` is among `damaged`.
inline bool onAny(const std::set<int64_t>& pages, const std::set<int64_t>& damaged) {
    for (const int64_t page : pages) {
        if (damaged.contains(page))
            return true;
    }
    return false;
}

// Where the values of the row `rowid` begin in the file as written, past its
// record's header, on one of the table leaves `leaves` (none where no leaf
// holds it).
inline std::optional<qsizetype> valuesOf(const QByteArray& file, int pageSize, const std::vector<int64_t>& leaves,
                                         int64_t rowid) {
    for (const int64_t page : leaves) {
        const qsizetype start = (page - 1) * pageSize;
        const qsizetype header = start + (page == 1 ? 100 : 0);
        const int cells = (uint8_t(file[header + 3]) << 8) | uint8_t(file[header + 4]);
        for (int i = 0; i < cells; ++i) {
            qsizetype at = start + ((uint8_t(file[header + 8 + 2 * i]) << 8) | uint8_t(file[header + 9 + 2 * i]));
            varintAt(file, at); // the payload's size
            if (int64_t(varintAt(file, at)) != rowid)
                continue;
            const qsizetype record = at;
            return record + qsizetype(varintAt(file, at));
        }
    }
    return std::nullopt;
}

// Sets the piece `key` of the store at `path` to `value` (an SQL literal)
// through SQLite: a REAL, an integer, or a NULL, which the table's NOT NULL
// refuses (taken off its schema for the write and put back after): a file
// SQLite reads as any other, its pages whole.
inline void setPieceValue(const QString& path, int64_t key, const std::string& value) {
    std::string schema;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        schema = db.execAndGet("SELECT sql FROM sqlite_schema WHERE name = 'pieces'").getString();
        db.exec("PRAGMA writable_schema = ON");
        db.exec("UPDATE sqlite_schema SET sql = 'CREATE TABLE pieces(key INTEGER PRIMARY KEY, text BLOB)' "
                "WHERE name = 'pieces'");
    }
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE pieces SET text = " + value + " WHERE key = " + std::to_string(key));
    }
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
    db.exec("PRAGMA writable_schema = ON");
    SQLite::Statement put(db, "UPDATE sqlite_schema SET sql = ? WHERE name = 'pieces'");
    put.bind(1, schema);
    put.exec();
}

// Ends the test run when one step takes longer than a bound far past what
// it needs (and well inside the test's own time limit), naming the step: a
// step that never ends fails here rather than as the suite's timeout.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound) : m_bound(bound), m_thread([this] { watch(); }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void step(std::string what) {
        {
            std::lock_guard lock(m_mutex);
            m_step = std::move(what);
            ++m_steps;
        }
        m_changed.notify_all();
    }

private:
    void watch() {
        std::unique_lock lock(m_mutex);
        while (!m_done) {
            const int steps = m_steps;
            if (!m_changed.wait_for(lock, m_bound, [&] { return m_done || m_steps != steps; })) {
                std::fprintf(stderr, "watchdog: \"%s\" did not end within %lld s\n", m_step.c_str(),
                             static_cast<long long>(m_bound.count()));
                std::fflush(stderr);
                std::_Exit(EXIT_FAILURE);
            }
        }
    }

    const std::chrono::seconds m_bound;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_step = "the start";
    int m_steps = 0;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace storepages
