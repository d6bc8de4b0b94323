// The read of a list by its ends reads each element twice, from the front
// and from the back, in two statements, while the statement that lists the
// elements holds one read of the file open: another copy of the program
// that removes the element in between changes nothing that read sees. Had
// the two reads two views of the file, the read from the back would find
// nothing left before the element's end, and the head read first would be
// handed over as the whole text.

#include "defaults_fixture.h"

#include <sqlite3.h>

#include <SQLiteCpp/Database.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>

using nlohmann::json;

namespace {

const QString kHistory = QStringLiteral("historyrace1");

// Set while the test waits for the store's read from the front.
std::atomic<bool> armed{false};
std::string storePath;
int64_t firstElement = 0;

// On every connection of the process (the store's among them), every few
// steps of a statement: when armed, inside the store's read from the front
// of the first element, another connection removes that element, as
// another copy of the program removes a session.
int onProgress(void* context) {
    auto* db = static_cast<sqlite3*>(context);
    if (!armed)
        return 0;
    for (sqlite3_stmt* statement = sqlite3_next_stmt(db, nullptr); statement;
         statement = sqlite3_next_stmt(db, statement)) {
        if (sqlite3_stmt_busy(statement) &&
            std::strcmp(sqlite3_sql(statement), "SELECT key, text FROM pieces WHERE key >= ? ORDER BY key") == 0) {
            armed = false;
            SQLite::Database other(storePath, SQLite::OPEN_READWRITE, 5000);
            other.exec("BEGIN IMMEDIATE");
            other.exec("DELETE FROM pieces WHERE key < " + std::to_string((firstElement + 1) << 20));
            other.exec("DELETE FROM elements WHERE id = " + std::to_string(firstElement));
            other.exec("COMMIT");
            break;
        }
    }
    return 0;
}

int watchEveryConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_progress_handler(db, 4, onProgress, db);
    return SQLITE_OK;
}

class EndsReadRaceTest : public DefaultsFixture {
protected:
    void TearDown() override {
        armed = false;
        Defaults::setShared(nullptr);
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(watchEveryConnection));
        DefaultsFixture::TearDown();
    }
};

} // namespace

TEST_F(EndsReadRaceTest, AnElementRemovedBetweenItsTwoReadsIsNeverHandedOverCut) {
    std::set<std::string> written;
    for (int n = 0; n < 3; ++n) {
        json models = json::array();
        for (int i = 0; i < 40; ++i)
            models.push_back({{"index", i}, {"sourceText", std::string(200, char('a' + (n * 7 + i) % 26))}});
        const json session{{"fileName", "s" + std::to_string(n)}, {"models", models}};
        written.insert(session.dump());
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(session), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    storePath = path.toStdString();
    {
        SQLite::Database db(storePath, SQLite::OPEN_READONLY);
        firstElement = db.execAndGet("SELECT id FROM elements WHERE kept = 0 ORDER BY position LIMIT 1").getInt64();
        ASSERT_EQ(firstElement, db.execAndGet("SELECT MIN(id) FROM elements").getInt64())
            << "the first element read holds the first pieces of the file";
        ASSERT_GT(db.execAndGet("SELECT count(*) FROM pieces WHERE key < " + std::to_string((firstElement + 1) << 20))
                      .getInt(),
                  1);
    }
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchEveryConnection)), SQLITE_OK);
    reopen().waitForStartCheck();

    armed = true;
    std::vector<std::string> handed;
    defaults().forEachElementEnds(kHistory, 64, [&](const Defaults::ElementEnds& ends) {
        if (ends.whole)
            handed.emplace_back(ends.head);
        return ends.whole ? Defaults::EndsAnswer::next : Defaults::EndsAnswer::whole;
    });
    EXPECT_FALSE(armed) << "the other copy's removal did not come between the two reads";
    for (const std::string& text : handed)
        EXPECT_TRUE(written.contains(text)) << "handed over as whole: " << text.substr(0, 80) << " … ("
                                            << text.size() << " bytes)";
}
