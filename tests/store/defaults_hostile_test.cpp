// Store files that pass SQLite's own checks yet hold what the program never
// leaves (a damaged or hostile file, local): what is saved in the run is
// stored whole and reads back as saved.

#include "defaults_fixture.h"

#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <limits>
#include <string>

using nlohmann::json;

namespace {

const QString kSessions = QStringLiteral("sessions");

void changeFile(const QString& path, const std::string& sql) {
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READWRITE);
    db.exec(sql);
}

std::string integrityOf(const QString& path) {
    SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
    return db.execAndGet("PRAGMA integrity_check").getString();
}

} // namespace

// A piece whose element is not there, just past the last element id or far
// past every id: the next list saved takes new ids, never that piece; it is
// stored whole and reads back as saved, in the run and at the next start.
TEST_F(DefaultsFixture, APieceOfNoElementIsNeverTakenByANewElement) {
    struct Case {
        const char* what;
        std::string key; // SQL for the stray piece's key
    };
    const std::string nextId = "((SELECT seq FROM sqlite_sequence WHERE name = 'elements') + 1)";
    const Case cases[] = {
        {"the first piece of the next id", nextId + " * 1048576"},
        {"a later piece of the next id", nextId + " * 1048576 + 3"},
        {"a piece of an id ten past the last", "(" + nextId + " + 10) * 1048576"},
        {"a piece past every id the store gives", "9223372036854775000"},
    };
    const std::vector<json> first = {{{"fileName", "a"}, {"n", 1}}};
    const std::vector<json> saved = {{{"fileName", "b"}, {"n", 2}}, {{"fileName", "c"}, {"n", 3}}};
    const Defaults::Key<std::vector<json>> firstList{QStringLiteral("first"), {}};
    const Defaults::Key<std::vector<json>> savedList{QStringLiteral("saved"), {}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        reopen().set(firstList, first);
        Defaults::setShared(nullptr);
        changeFile(path, "INSERT INTO pieces(key, text) VALUES(" + row.key + ", CAST('\"stray\"' AS BLOB))");
        ASSERT_EQ(integrityOf(path), "ok") << "passes SQLite's own check";

        Defaults& store = reopen();
        store.set(savedList, saved);
        store.waitForWrites();
        EXPECT_TRUE(store.notWrittenYet().isEmpty()) << store.notWrittenYet().join(' ').toStdString();
        EXPECT_EQ(store.get(savedList), saved) << "in the run";
        Defaults& again = reopen();
        EXPECT_EQ(again.get(savedList), saved) << "at the next start";
        EXPECT_EQ(again.get(firstList), first);
        EXPECT_EQ(again.keptUndecodable(savedList.name), std::nullopt) << "never stored as undecodable";
    }
}

// An element at the last place a 64-bit number holds (only a damaged file
// keeps one there): an element appended after it reads last.
TEST_F(DefaultsFixture, AnElementAppendedAfterOneAtTheLastPlaceReadsLast) {
    const json a = {{"fileName", "a"}, {"n", 1}};
    const json b = {{"fileName", "b"}, {"n", 2}};
    const json c = {{"fileName", "c"}, {"n", 3}};
    defaults().set(Defaults::Key<std::vector<json>>{kSessions, {}}, {a, b});
    Defaults::setShared(nullptr);
    changeFile(path, "UPDATE elements SET position = " + std::to_string(std::numeric_limits<int64_t>::max()) +
                         " WHERE fileName = 'b'");
    Defaults& store = reopen();
    ASSERT_TRUE(store.appendListElement(kSessions, QStringLiteral("c"), Defaults::elementText(c)));
    EXPECT_EQ(store.get(Defaults::Key<json>{kSessions, nullptr}), json::array({a, b, c}));
    EXPECT_EQ(reopen().get(Defaults::Key<json>{kSessions, nullptr}), json::array({a, b, c})) << "at the next start";
}

// The statistics SQLite itself keeps (ANALYZE, run by another tool on the
// file) are no table of another program's: the store opens as it was.
TEST_F(DefaultsFixture, AStoreSQLiteAnalysedOpensAsItWas) {
    const json a = {{"fileName", "a"}, {"n", 1}};
    defaults().set(Defaults::Key<std::vector<json>>{kSessions, {}}, {a});
    Defaults::setShared(nullptr);
    changeFile(path, "ANALYZE");
    {
        SQLite::Database db(QFile::encodeName(path).toStdString(), SQLite::OPEN_READONLY);
        ASSERT_TRUE(db.tableExists("sqlite_stat1"));
    }
    DamageNotices notices;
    Defaults& store = reopen();
    EXPECT_EQ(store.get(Defaults::Key<json>{kSessions, nullptr}), json::array({a}));
    EXPECT_TRUE(notices.told().isEmpty()) << notices.told().join(' ').toStdString();
    EXPECT_TRUE(filesBeside(QStringLiteral("preferences.sqlite.corrupt-*")).isEmpty());
}
