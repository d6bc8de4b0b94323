// What the user is told after damage is what the program will not show of
// what the file held: every element, piece and entry by every witness of
// it, held against the lists as the program reads them. Damage SQLite's own
// check does not see is found at the start; a count is the number the user
// finds missing in each list, summed over the accounts; a list is named
// lost only where none of it is shown; "all restored" only where nothing
// differs.

#include "written_sessions_fixture.h"
#include "store_pages.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

const QString kOtherHistory = QStringLiteral("historysu8");
const QString kAllRestored = QStringLiteral("所有设置和记录都已恢复");


class AuditTest : public WrittenSessionsFixture {
protected:
    // The signed-in user u7's sessions (the even ones) and another
    // account's (u8, the odd ones), written in turn, and a few settings;
    // closed, so that the file holds all of it.
    void storeTwoAccounts(int sessions, int sentences) {
        plain[QStringLiteral("userInfo")] = json{{"userId", "u7"}, {"name", "七"}};
        plain[QStringLiteral("fontSize")] = 20;
        plain[QStringLiteral("scale")] = 7.5;
        for (int n = 0; n < 8; ++n)
            plain[QStringLiteral("note%1").arg(n)] = std::string(20 + n, char('a' + n));
        for (const auto& [name, value] : plain)
            defaults().set(Defaults::Key<json>{name, nullptr}, value);
        for (int n = 0; n < sessions; ++n) {
            written.push_back(sessionOf(n, sentences));
            defaults().setListElement(n % 2 == 0 ? kHistory : kOtherHistory, QStringLiteral("s%1").arg(n),
                                      Defaults::elementText(written.back()), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement ids(db, "SELECT id, fileName FROM elements");
        while (ids.executeStep())
            idOf[ids.getColumn(1).getString()] = ids.getColumn(0).getInt64();
        ASSERT_EQ(idOf.size(), size_t(sessions));
    }

    // The sessions a list shows, each as it was written.
    std::vector<std::string> listed(const QString& list) {
        std::vector<std::string> names;
        for (const json& session : defaults().get(Defaults::Key<std::vector<json>>{list, {}})) {
            names.push_back(session.value("fileName", ""));
            const auto found = std::find_if(written.begin(), written.end(),
                                            [&](const json& one) { return one.at("fileName") == names.back(); });
            EXPECT_TRUE(found != written.end() && *found == session) << names.back() << " as written";
        }
        return names;
    }

    // The names of the sessions written to a list, but `without`.
    std::vector<std::string> writtenTo(const QString& list, const std::set<std::string>& without = {}) const {
        std::vector<std::string> names;
        for (size_t n = 0; n < written.size(); ++n) {
            const std::string name = written[n].at("fileName");
            if ((n % 2 == 0) == (list == kHistory) && !without.contains(name))
                names.push_back(name);
        }
        return names;
    }

    void putInPlace(const QByteArray& bytes) {
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, bytes);
    }

    std::string integrity() const {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        return db.execAndGet("PRAGMA integrity_check").getString();
    }
};

// The number of the sessions a notice counts missing from the history ("会话
// 记录中的 N 项", every such item summed); none where it gives no count.
int countedMissing(const QString& told) {
    static const QRegularExpression count(QStringLiteral("会话记录中的 (\\d+) 项"));
    int sum = 0;
    for (auto match = count.globalMatch(told); match.hasNext();)
        sum += match.next().captured(1).toInt();
    return sum;
}

// The items a notice names as not restored.
QStringList namedLost(const QString& told) {
    static const QRegularExpression items(QStringLiteral("以下内容未能恢复：([^。]*)。"));
    const auto match = items.match(told);
    return match.hasMatch() ? match.captured(1).split(QStringLiteral("；")) : QStringList();
}

} // namespace

// Files SQLite's own check finds whole, whose history the program would not
// show as the file holds it: the history's entry flag read as a setting's
// (one bit, 1 -> 0: the whole history read empty), a session kept aside as
// an original the file does not keep (its kept column 2, its index cells
// agreeing: the session hidden), and the elements' leaf and both of their
// indexes' leaves replaced by valid empty pages (every session's pieces
// still there). Each is found at the start and told; the first two list
// every session where it was (the one kept aside as no original back in
// its list); every session is either listed by an account or counted in
// the notice; nothing is named lost where everything is listed as it was,
// and "all restored" is not said where it is not; the next start finds a
// whole store.
TEST_F(AuditTest, WhatTheHistoryWouldNotShowIsFoundAtTheStart) {
    const SessionOwner owner;
    storeTwoAccounts(6, 4);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    struct Case {
        const char* what;
        std::function<void(QByteArray&)> harm; // on the file's bytes
        const char* sql;                       // or by SQL, SQLite's check still whole
        bool asWritten;                        // every session listed in its own list
    };
    const Case cases[] = {
        {"the history's list flag 1 -> 0", nullptr, "UPDATE entries SET list = 0 WHERE name = 'historysu7'", true},
        {"a session kept aside as an original the file does not keep", nullptr,
         "UPDATE elements SET kept = 2 WHERE fileName = 's4'", true},
        {"the elements' leaf and both index leaves replaced by valid empty pages",
         [&](QByteArray& bytes) {
             ASSERT_EQ(pages.pageOf(pages.rootOf("elements")).second, "leaf");
             const QByteArray emptyTable = whole.mid((pages.rootOf("kept") - 1) * size, size);
             ASSERT_EQ(emptyTable[0], char(13));
             ASSERT_EQ(emptyTable.mid(3, 2), QByteArray(2, '\0')) << "no cell";
             QByteArray emptyIndex = emptyTable;
             emptyIndex[0] = char(10);
             bytes.replace((pages.rootOf("elements") - 1) * size, size, emptyTable);
             for (const char* index : {"elements_in_order", "elements_by_file"})
                 bytes.replace((pages.rootOf(index) - 1) * size, size, emptyIndex);
         },
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putInPlace(whole);
        if (c.harm) {
            QByteArray damaged = whole;
            c.harm(damaged);
            writeFile(path, damaged);
        } else {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec(c.sql);
        }
        ASSERT_EQ(integrity(), "ok") << "SQLite's check sees nothing";

        DamageNotices notices;
        reopen().waitForStartCheck();
        ASSERT_EQ(notices.told().size(), 1) << "found at the start and told";
        const QString told = notices.told().front();
        const std::vector<std::string> mine = listed(kHistory), other = listed(kOtherHistory);
        const size_t listedAnywhere = mine.size() + other.size();
        EXPECT_EQ(listedAnywhere + size_t(countedMissing(told)), written.size())
            << "each session listed or counted: " << told.toStdString();
        const bool asWritten = mine == writtenTo(kHistory) && other == writtenTo(kOtherHistory);
        if (c.asWritten) {
            EXPECT_TRUE(asWritten);
        }
        if (asWritten) {
            EXPECT_TRUE(namedLost(told).isEmpty()) << told.toStdString();
        } else {
            EXPECT_FALSE(told.contains(kAllRestored)) << told.toStdString();
        }
        Defaults::setShared(nullptr);
        EXPECT_EQ(integrity(), "ok");
        DamageNotices again;
        reopen().waitForStartCheck();
        EXPECT_TRUE(again.told().isEmpty()) << "the next start finds a whole store: " << again.told().join('\n').toStdString();
        Defaults::setShared(nullptr);
    }
}

// Two accounts that lost as many sessions each (a leaf of sentences in the
// middle of one session of each, zeroed): the notice counts both, "会话记录中
// 的 2 项", not one count for the two.
TEST_F(AuditTest, TheCountIsEveryAccountsMissingSessions) {
    storeTwoAccounts(12, 60);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    // A leaf of sentences that holds pieces of one session only, the session
    // going on past it on both sides: for one session of each account.
    std::map<bool, std::pair<int64_t, std::string>> inside; // by account (u7: true)
    for (const int64_t leaf : pages.pages("pieces", "leaf")) {
        std::set<int64_t> owners;
        int64_t first = -1;
        for (const auto& [key, on] : pages.rowsOnLeaf(whole, leaf)) {
            owners.insert(key >> 20);
            if (first < 0)
                first = key;
        }
        if (owners.size() != 1 || (first & 0xfffff) == 0)
            continue;
        for (const auto& [name, id] : idOf) {
            const bool mine = std::stoi(name.substr(1)) % 2 == 0;
            if (id == *owners.begin() && !inside.contains(mine))
                inside[mine] = {leaf, name};
        }
    }
    ASSERT_EQ(inside.size(), 2u) << "a leaf inside a session of each account";
    QByteArray damaged = whole;
    for (const auto& [mine, at] : inside)
        damaged.replace((at.first - 1) * pages.pageSize(), pages.pageSize(), QByteArray(pages.pageSize(), '\0'));
    putInPlace(damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    EXPECT_EQ(listed(kHistory), writtenTo(kHistory, {inside.at(true).second}));
    EXPECT_EQ(listed(kOtherHistory), writtenTo(kOtherHistory, {inside.at(false).second}));
    ASSERT_EQ(notices.told().size(), 1);
    EXPECT_EQ(countedMissing(notices.told().front()), 2) << notices.told().front().toStdString();
}

// One byte of a setting's name, out of its index's order (its index cell
// names it as written), and one byte of its value, which is no longer JSON
// ("7.5" read as "v.5"): the name is taken as its index holds it, but the
// setting reads as absent, so the notice names it and does not say "all
// restored"; every other setting reads as written.
TEST_F(AuditTest, ASettingThatReadsAbsentIsNeverToldRestored) {
    storeTwoAccounts(4, 4);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    int64_t rowid = 0;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        rowid = db.execAndGet("SELECT rowid FROM entries WHERE name = 'scale'").getInt64();
    }
    const std::optional<qsizetype> values = valuesOf(whole, pages.pageSize(), pages.pages("entries", "leaf"), rowid);
    ASSERT_TRUE(values.has_value());
    const qsizetype name = whole.indexOf("scale7.5", *values);
    ASSERT_GT(name, 0);
    ASSERT_LT(name, *values + 16);
    QByteArray damaged = whole;
    damaged[name] = 'z'; // "zcale": after every other setting's name on its page
    damaged[name + 5] = 'v';
    putInPlace(damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    ASSERT_EQ(notices.told().size(), 1);
    const QString told = notices.told().front();
    EXPECT_FALSE(told.contains(kAllRestored)) << told.toStdString();
    EXPECT_TRUE(namedLost(told).contains(QStringLiteral("“scale”"))) << told.toStdString();
    for (const auto& [setting, value] : plain) {
        if (setting != QStringLiteral("scale")) {
            EXPECT_EQ(defaults().get(Defaults::Key<json>{setting, nullptr}), value) << setting.toStdString();
        }
    }
    EXPECT_EQ(listed(kHistory), writtenTo(kHistory));
}

// A store cut in half: the sessions whose pages survive are listed, the
// notice counts none of them missing and names the history lost only where
// none of it is shown.
TEST_F(AuditTest, AListIsNamedLostOnlyWhereNoneOfItIsShown) {
    storeTwoAccounts(40, 30);
    QByteArray whole = readFile(path);
    whole.truncate(whole.size() / 2 / 1024 * 1024);
    putInPlace(whole);

    DamageNotices notices;
    reopen().waitForStartCheck();
    const std::vector<std::string> mine = listed(kHistory), other = listed(kOtherHistory);
    ASSERT_EQ(notices.told().size(), 1);
    const QString told = notices.told().front();
    const QStringList lost = namedLost(told);
    if (!mine.empty() || !other.empty()) {
        EXPECT_FALSE(lost.contains(QStringLiteral("会话记录"))) << told.toStdString();
    }
    const int counted = countedMissing(told);
    if (counted > 0) {
        EXPECT_EQ(size_t(counted) + mine.size() + other.size(), written.size()) << told.toStdString();
    }
    EXPECT_FALSE(told.contains(kAllRestored));
}
