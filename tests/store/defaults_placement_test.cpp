// Which list a session of a damaged store goes to when the store is made
// again: the two index cells of an element against its row, the entries that
// name the lists, and the places other sessions hold, on real files changed
// page by page or byte by byte.

#include "written_sessions_fixture.h"
#include "store_pages.h"

#include <QDir>
#include <QRegularExpression>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

class PlacementTest : public WrittenSessionsFixture {
protected:
    // The file put in place of the store, without a log.
    void putInPlace(const QByteArray& bytes) {
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, bytes);
    }
    // The file names of the list `list` as the store reads it.
    std::vector<std::string> listed(const QString& list) {
        std::vector<std::string> names;
        for (const json& session : defaults().get(Defaults::Key<std::vector<json>>{list, {}}))
            names.push_back(session.value("fileName", ""));
        return names;
    }
    // The page `page` of `from` put in `to` in its place.
    static void pageBack(QByteArray& to, const QByteArray& from, int64_t page, int size) {
        to.replace((page - 1) * size, size, from.mid((page - 1) * size, size));
    }
};

} // namespace

// A profile that kept its id as "987.0", its six sessions under
// "historys987.0", carried in place to "historys987"; then both leaves of
// the sessions' indexes put back to their copies from before the carry (a
// write of them lost): the rows and the entries say "historys987", both index
// cells the older name, which nothing reads. The sessions go under the name
// the entries hold, shown in user 987's history; the index's name holds
// none; and as the file holds pages of two moments, "all restored" is not
// said.
TEST_F(PlacementTest, AListTheEntriesHoldBeatsIndexCellsOlderThanTheirRows) {
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "987.0"}, {"name", "九"}});
    std::vector<std::string> all;
    for (int n = 0; n < 6; ++n) {
        defaults().setListElement(QStringLiteral("historys987.0"), QStringLiteral("s%1").arg(n),
                                  Defaults::elementText(sessionOf(n, 4)), true);
        all.push_back("s" + std::to_string(n));
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    const QByteArray before = readFile(path);
    const StoredPages pagesBefore(path);
    std::vector<int64_t> indexLeaves;
    for (const char* index : {"elements_in_order", "elements_by_file"}) {
        const std::vector<int64_t> leaves = pagesBefore.pages(index, "leaf");
        ASSERT_EQ(leaves.size(), 1u) << index;
        indexLeaves.push_back(leaves.front());
    }

    reopen();
    ASSERT_EQ(defaults().carryWholeNumberUserIds(), QStringList{QStringLiteral("historys987")});
    Defaults::setShared(nullptr);
    QByteArray damaged = readFile(path);
    const StoredPages pagesAfter(path);
    ASSERT_EQ(pagesAfter.pages("elements_in_order", "leaf"), std::vector<int64_t>{indexLeaves[0]}) << "carried in place";
    ASSERT_EQ(pagesAfter.pages("elements_by_file", "leaf"), std::vector<int64_t>{indexLeaves[1]});
    for (const int64_t leaf : indexLeaves)
        pageBack(damaged, before, leaf, pagesBefore.pageSize());
    putInPlace(damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    EXPECT_EQ(defaults().perUserKeyName(QStringLiteral("historys")), QStringLiteral("historys987"));
    EXPECT_EQ(listed(Defaults::historysKey<json>().name), all) << "every session in user 987's history";
    EXPECT_TRUE(listed(QStringLiteral("historys987.0")).empty());
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    const QString told = notices.told().front();
    EXPECT_FALSE(told.contains(QStringLiteral("所有设置和记录都已恢复"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("会话记录中的"))) << told.toStdString();
}

// Two accounts' sessions in one file, the signed-in user's (u7) and another's
// (u9), each list starting at place 0; one byte of the other account's first
// session's row turns its list into the signed-in user's ("historysu9" read
// as "historysu7") and the leaf of the index by file name is zeroed: the row
// and the one index cell left hold a name each. The place the row names in
// the signed-in user's list is held by that user's own first session, whose
// row and index cell agree: the garbled row is the other account's session,
// which stays in that account's list. The signed-in user sees their own
// sessions only, every one of them; the other account keeps its own.
TEST_F(PlacementTest, ATieNeverPutsASessionInAnotherAccountsList) {
    const QString other = QStringLiteral("historysu9");
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "u7"}});
    // The other account's sessions first: the garbled row is taken first.
    for (int n = 0; n < 3; ++n) {
        json session = sessionOf(100 + n, 4);
        session["fileName"] = "b" + std::to_string(n);
        defaults().setListElement(other, QStringLiteral("b%1").arg(n), Defaults::elementText(session), true);
    }
    for (int n = 0; n < 4; ++n) {
        written.push_back(sessionOf(n, 4));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    int64_t b0 = 0;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        b0 = db.execAndGet("SELECT id FROM elements WHERE fileName = 'b0'").getInt64();
    }
    QByteArray damaged = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const std::optional<qsizetype> values = valuesOf(damaged, size, pages.pages("elements", "leaf"), b0);
    ASSERT_TRUE(values.has_value());
    const qsizetype at = damaged.indexOf(other.toUtf8(), *values);
    ASSERT_GT(at, 0);
    ASSERT_LT(at, *values + 16) << "the list's name among the row's first bytes";
    damaged[at + other.size() - 1] = '7';
    const std::vector<int64_t> byFile = pages.pages("elements_by_file", "leaf");
    ASSERT_EQ(byFile.size(), 1u);
    damaged.replace((byFile.front() - 1) * size, size, QByteArray(size, '\0'));
    putInPlace(damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    EXPECT_EQ(historyListed(), (std::vector<std::string>{"s0", "s1", "s2", "s3"})) << "the signed-in user's own sessions";
    EXPECT_EQ(listed(other), (std::vector<std::string>{"b0", "b1", "b2"}));
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    const QString told = notices.told().front();
    EXPECT_FALSE(told.contains(QStringLiteral("所有设置和记录都已恢复"))) << told.toStdString();
}

namespace {


} // namespace

// A signed-in user's sessions with the settings' leaf zeroed (the profile and
// the entry that names the list lost with it), the sessions' leaf zeroed and
// both of their indexes' leaves replaced by an empty leaf: of their list
// nothing reads but its name in the settings' key index, and of the sessions
// nothing but their pieces. The key index names the one list that holds
// sessions: every session goes back to it, in the order written, and none is
// told as of an unknown account.
TEST_F(PlacementTest, TheSettingsKeyIndexNamesTheListOfSessionsOfWhichOnlyPiecesRead) {
    const SessionOwner owner;
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "u7"}});
    for (int n = 0; n < 6; ++n) {
        written.push_back(sessionOf(n, 4));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    QByteArray damaged = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const QByteArray emptyKept = damaged.mid((pages.rootOf("kept") - 1) * size, size);
    for (const char* table : {"entries", "elements"}) {
        ASSERT_TRUE(pages.pages(table, "internal").empty()) << table << ": one leaf, the root";
        damaged.replace((pages.rootOf(table) - 1) * size, size, QByteArray(size, '\0'));
    }
    for (const char* index : {"elements_in_order", "elements_by_file"})
        damaged.replace((pages.rootOf(index) - 1) * size, size, emptyKept);
    ASSERT_NE(pages.rootOf("sqlite_autoindex_entries_1"), pages.rootOf("entries"));
    putInPlace(damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    EXPECT_EQ(historyListed(), (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4", "s5"}));
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    EXPECT_FALSE(notices.told().front().contains(QStringLiteral("未能确定原属哪个账号"))) << notices.told().front().toStdString();
}

// Two lists of sessions whose rows and index cells read, and the pieces of
// an element no row or cell names (a session of which only pieces read)
// where the sessions' tree does not read: which list it was of cannot be
// told, so it is in none. One session of the lists is lost (a piece of it
// that is no text): how many sessions the user will find missing cannot be
// counted, as the one of which only pieces read may be missing from either
// list, and no count is given.
TEST_F(PlacementTest, NoCountWhereASessionOfWhichOnlyPiecesReadCouldNotBePlaced) {
    for (int n = 0; n < 4; ++n) {
        written.push_back(sessionOf(n, 4));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    json other = sessionOf(100, 4);
    other["fileName"] = "b0";
    defaults().setListElement(QStringLiteral("historysu9"), QStringLiteral("b0"), Defaults::elementText(other), true);
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    readSessionIds();
    const int64_t stray = 500;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement piece(db, "INSERT INTO pieces(key, text) VALUES(?, ?)");
        piece.bind(1, stray << 20);
        const std::string text = sessionOf(stray, 4).dump();
        piece.bind(2, text.data(), int(text.size()));
        piece.exec();
    }
    setPieceValue(path, idOf.at("s2") << 20, "1.5");
    QByteArray damaged = readFile(path);
    const StoredPages pages(path);
    ASSERT_TRUE(pages.pages("elements", "internal").empty()) << "one leaf, the root";
    damaged.replace((pages.rootOf("elements") - 1) * pages.pageSize(), pages.pageSize(), QByteArray(pages.pageSize(), '\0'));
    putInPlace(damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    EXPECT_EQ(historyListed(), (std::vector<std::string>{"s0", "s1", "s3"}));
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    const QString told = notices.told().front();
    EXPECT_TRUE(told.contains(QStringLiteral("会话记录"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QRegularExpression(QStringLiteral("会话记录中的 \\d+ 项")))) << told.toStdString();
}
