// A store of 50 sessions, one page of it damaged: the rebuild keeps every
// session none of whose rows lay on that page, whatever page pointed to
// theirs. The reference is the sessions as written and the pages SQLite's
// dbstat names for each of their rows before the damage: nothing is read
// through the damaged tree.

#include "defaults_fixture.h"
#include "store_pages.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

const QString kHistory = QStringLiteral("historysu7");
const Defaults::Key<int> kFontSize{QStringLiteral("fontSize"), 14};

json sessionOf(int n) { return storepages::sessionOf(n, 40 + n % 7); }

using storepages::readFile;

// The pages each row of a table lies on (its leaf and its overflow pages),
// by rowid, as dbstat walks the table's tree: its leaves in the tree's order
// hold the rows in rowid order, so many a leaf, and an overflow page's path
// names its leaf and cell.
std::map<int64_t, std::set<int64_t>> pagesOfRows(SQLite::Database& db, const std::string& table, const std::string& rowid) {
    std::vector<std::pair<std::string, int64_t>> leaves; // path, cells
    std::map<std::string, int64_t> pageOfPath;
    std::map<std::pair<std::string, int>, std::set<int64_t>> overflow; // leaf path and cell: pages
    SQLite::Statement pages(db, "SELECT path, pageno, pagetype, ncell FROM dbstat WHERE name = ? ORDER BY path");
    pages.bind(1, table);
    while (pages.executeStep()) {
        const std::string path = pages.getColumn(0).getString();
        const std::string type = pages.getColumn(2).getString();
        pageOfPath[path] = pages.getColumn(1).getInt64();
        if (type == "leaf") {
            leaves.emplace_back(path, pages.getColumn(3).getInt64());
        } else if (type == "overflow") {
            const size_t plus = path.find('+');
            const std::string leafPath = path.substr(0, plus - 3);
            overflow[{leafPath, std::stoi(path.substr(plus - 3, 3), nullptr, 16)}].insert(pages.getColumn(1).getInt64());
        }
    }
    std::map<int64_t, std::set<int64_t>> rows;
    SQLite::Statement keys(db, "SELECT " + rowid + " FROM " + table + " ORDER BY " + rowid);
    size_t leaf = 0;
    int cell = 0;
    while (keys.executeStep()) {
        while (leaf < leaves.size() && cell >= leaves[leaf].second) {
            ++leaf;
            cell = 0;
        }
        if (leaf == leaves.size())
            break;
        std::set<int64_t>& on = rows[keys.getColumn(0).getInt64()];
        on.insert(pageOfPath.at(leaves[leaf].first));
        const auto more = overflow.find({leaves[leaf].first, cell});
        if (more != overflow.end())
            on.insert(more->second.begin(), more->second.end());
        ++cell;
    }
    return rows;
}

class RebuildByPagesTest : public DefaultsFixture {
protected:
    static constexpr int kSessions = 50;

    // The store written and closed, then what each session's rows lay on.
    void storeSessions() {
        defaults().set(kFontSize, 20);
        for (int n = 0; n < kSessions; ++n)
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(sessionOf(n)), true);
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        {
            // An entry of another writer's: an empty blob.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO entries(name, list, value) VALUES('emptyBlob', 0, X'')");
        }
        whole = readFile(path);
        ASSERT_TRUE(QFileInfo(path + "-wal").size() == 0 || !QFileInfo::exists(path + "-wal"));
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        const auto pieces = pagesOfRows(db, "pieces", "key");
        const auto elements = pagesOfRows(db, "elements", "id");
        SQLite::Statement ids(db, "SELECT id, fileName FROM elements");
        while (ids.executeStep()) {
            const int64_t id = ids.getColumn(0).getInt64();
            std::set<int64_t>& on = pagesOfSession[ids.getColumn(1).getString()];
            on.insert(elements.at(id).begin(), elements.at(id).end());
            for (auto it = pieces.lower_bound(id << 20); it != pieces.end() && it->first < ((id + 1) << 20); ++it)
                on.insert(it->second.begin(), it->second.end());
        }
        ASSERT_EQ(pagesOfSession.size(), size_t(kSessions));
        SQLite::Statement tree(db, "SELECT pageno, path FROM dbstat WHERE name = 'pieces' AND pagetype = 'internal' ORDER BY path");
        while (tree.executeStep())
            (tree.getColumn(1).getString() == "/" ? piecesRoot : piecesInterior).push_back(tree.getColumn(0).getInt64());
        SQLite::Statement leaves(db, "SELECT pageno FROM dbstat WHERE name = 'pieces' AND pagetype = 'leaf' ORDER BY path");
        while (leaves.executeStep())
            piecesLeaves.push_back(leaves.getColumn(0).getInt64());
    }

    QByteArray whole;
    std::map<std::string, std::set<int64_t>> pagesOfSession; // by file name
    std::vector<int64_t> piecesRoot, piecesInterior, piecesLeaves;
};

// One page zeroed in turn: the first page (header and schema), the pieces'
// root, an interior page of the pieces' tree and a leaf of it; and the
// settings' root, a leaf, replaced by a copy of the pieces' root, whose
// pointers lead to the pieces' own pages. Every session none of whose rows
// lay on the page reads whole as written; those that did are gone whole and
// counted; the settings not on it stay, an empty blob as one.
TEST_F(RebuildByPagesTest, OneDamagedPageLosesOnlyTheSessionsOnIt) {
    storeSessions();
    ASSERT_EQ(piecesRoot.size(), 1u);
    ASSERT_FALSE(piecesInterior.empty()) << "a tree of three levels";
    const int64_t entriesRoot = 2;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        ASSERT_EQ(db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name = 'entries'").getInt64(), entriesRoot);
        ASSERT_EQ(db.execAndGet("SELECT count(*) FROM dbstat WHERE name = 'entries'").getInt64(), 1) << "a leaf";
    }
    struct Case {
        const char* what;
        int64_t page;
        int64_t copyOf; // 0: zeroed
    };
    const Case cases[] = {
        {"the first page", 1, 0},
        {"the pieces' root", piecesRoot.front(), 0},
        {"an interior page of pieces", piecesInterior[piecesInterior.size() / 2], 0},
        {"a leaf of pieces", piecesLeaves[piecesLeaves.size() / 2], 0},
        {"the settings' root replaced by a copy of the pieces' root", entriesRoot, piecesRoot.front()},
    };
    for (const auto& [what, page, copyOf] : cases) {
        SCOPED_TRACE(what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray damaged = whole;
        damaged.replace((page - 1) * 1024, 1024, copyOf ? whole.mid((copyOf - 1) * 1024, 1024) : QByteArray(1024, '\0'));
        const bool settingsOnIt = page == entriesRoot;
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        std::set<std::string> kept;
        for (const auto& [fileName, pages] : pagesOfSession) {
            if (!pages.contains(page))
                kept.insert(fileName);
        }

        DamageNotices notices;
        Defaults& store = reopen();
        std::set<std::string> listed;
        for (const json& one : store.get(Defaults::Key<std::vector<json>>{kHistory, {}})) {
            const std::string fileName = one.value("fileName", "");
            listed.insert(fileName);
            EXPECT_TRUE(fileName.size() > 1 && one == sessionOf(std::stoi(fileName.substr(1)))) << fileName;
        }
        EXPECT_EQ(listed, kept);
        EXPECT_EQ(store.get(kFontSize), settingsOnIt ? 14 : 20);
        store.waitForWrites();
        if (!settingsOnIt) {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement type(db, "SELECT typeof(value) FROM entries WHERE name = 'emptyBlob'");
            EXPECT_TRUE(type.executeStep() && type.getColumn(0).getString() == "blob") << "an empty blob stays one";
        }
        ASSERT_EQ(notices.told().size(), 1);
        const QString message = notices.told().front();
        EXPECT_FALSE(message.contains(QStringLiteral("空白设置"))) << message.toStdString();
        const size_t lost = size_t(kSessions) - kept.size();
        if (lost == 0)
            EXPECT_FALSE(message.contains(QStringLiteral("会话记录"))) << message.toStdString();
        else
            EXPECT_TRUE(message.contains(QStringLiteral("会话记录中的 %1 项").arg(lost))) << message.toStdString();
    }
}

} // namespace
