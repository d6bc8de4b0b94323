// A row of the store judged by every witness of it (its table row, its index
// cells, its pieces), and values no store of ours writes taken for damage,
// on real files changed byte by byte where SQLite's own check sees nothing
// or sees only that a table and its index disagree.

#include "written_sessions_fixture.h"
#include "store_pages.h"

#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

class WitnessTest : public WrittenSessionsFixture {
protected:
    // A signed-in user's store of a dozen sessions and some settings, closed.
    void SetUp() override {
        WrittenSessionsFixture::SetUp();
        plain[QStringLiteral("userInfo")] = json{{"userId", "u7"}, {"name", "七"}};
        plain[QStringLiteral("fontSize")] = 20;
        for (int n = 0; n < 20; ++n)
            plain[QStringLiteral("note%1").arg(n, 2, 10, QLatin1Char('0'))] = std::string(40 + n, char('a' + n));
        // Two long settings of one length, each on overflow pages.
        plain[QStringLiteral("longA")] = std::string(5000, 'A');
        plain[QStringLiteral("longB")] = std::string(5000, 'B');
        for (const auto& [name, value] : plain)
            defaults().set(Defaults::Key<json>{name, nullptr}, value);
        for (int n = 0; n < 12; ++n) {
            written.push_back(sessionOf(n, 30));
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        readSessionIds();
        ASSERT_EQ(idOf.size(), written.size());
    }

    void putInPlace(const QByteArray& bytes) {
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, bytes);
    }

    std::vector<std::string> sessionNames(const std::string& without = {}) const {
        std::vector<std::string> names;
        for (const json& session : written) {
            if (session.at("fileName") != without)
                names.push_back(session.at("fileName"));
        }
        return names;
    }

    std::vector<std::string> settingsNotAsWritten(const QString& without = {}) {
        std::vector<std::string> wrong;
        for (const auto& [name, value] : plain) {
            if (name != without && defaults().get(Defaults::Key<json>{name, nullptr}) != value)
                wrong.push_back(name.toStdString());
        }
        return wrong;
    }
};

} // namespace

// One row's value changed where its index cells hold it as written: a bit
// of a session's list name (its two index cells name it as written), two
// bytes of a setting's name that leave it out of its index's order (its
// index cell, between its neighbours, holds it as written), a byte of a
// session's file name (its index cell and its text name it as written).
// SQLite's check finds a row missing from an index; the store made again
// takes each row as most of its witnesses hold it: every session listed,
// every setting read, each element's row as its indexes name it, and "all
// restored" is true. Where as many witnesses hold each value (a byte of a
// setting's name that keeps the index's order, a byte of a session's place),
// the row's is kept, a setting's name its index holds is told lost, and
// "all restored" is not said.
TEST_F(WitnessTest, ARowIsTakenAsMostOfItsWitnessesHoldIt) {
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const std::vector<int64_t> elementLeaves = pages.pages("elements", "leaf");
    const std::vector<int64_t> entryLeaves = pages.pages("entries", "leaf");
    // The offset of `what` in the values of the row `rowid`.
    const auto inRecord = [&](const std::vector<int64_t>& leaves, int64_t rowid, const std::string& what) {
        const std::optional<qsizetype> values = valuesOf(whole, size, leaves, rowid);
        EXPECT_TRUE(values.has_value()) << rowid;
        if (!values)
            return qsizetype(-1);
        const qsizetype at = whole.indexOf(QByteArray::fromStdString(what), *values);
        EXPECT_GT(at, 0) << what;
        EXPECT_LT(at, *values + 64) << what << " in the record's first bytes";
        return at;
    };
    int64_t noteRowid = 0;
    int64_t fontRowid = 0;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        noteRowid = db.execAndGet("SELECT rowid FROM entries WHERE name = 'note07'").getInt64();
        fontRowid = db.execAndGet("SELECT rowid FROM entries WHERE name = 'fontSize'").getInt64();
    }

    struct Case {
        const char* what;
        bool split; // as many witnesses hold each value: "all restored" is not said
        QString settingLost; // a setting told lost, where as many witnesses hold each name
        std::vector<std::string> order; // the sessions as listed, where not as written
        std::function<void(QByteArray&)> harm;
    };
    const Case cases[] = {
        {"one bit of a session's list name (historysu7 read as histosysu7)", false, {}, {},
         [&](QByteArray& bytes) {
             const qsizetype at = inRecord(elementLeaves, idOf.at("s5"), kHistory.toStdString());
             ASSERT_EQ(bytes[at + 5], 'r');
             bytes[at + 5] = char(bytes[at + 5] ^ 0x01);
         }},
        {"two bytes of a setting's name, out of its index's order (note07 read as zzte07)", false, {}, {},
         [&](QByteArray& bytes) {
             const qsizetype at = inRecord(entryLeaves, noteRowid, "note07");
             bytes[at] = 'z';
             bytes[at + 1] = 'z';
         }},
        {"one byte of a session's file name (s6 read as s#)", false, {}, {},
         [&](QByteArray& bytes) {
             // After the list's name, its place (one byte), then its name.
             const qsizetype at = inRecord(elementLeaves, idOf.at("s6"), kHistory.toStdString()) + kHistory.size() + 1;
             ASSERT_EQ(bytes.mid(at, 2), QByteArray("s6"));
             bytes[at + 1] = '#';
         }},
        {"one byte of a setting's name, in its index's order (fontSize read as fontSiZe)", true, QStringLiteral("fontSize"), {},
         [&](QByteArray& bytes) {
             const qsizetype at = inRecord(entryLeaves, fontRowid, "fontSize");
             bytes[at + 6] = 'Z';
         }},
        {"one byte of a session's place (7 read as 100): its row and one index cell, one each way", true, {},
         {"s0", "s1", "s2", "s3", "s4", "s5", "s6", "s8", "s9", "s10", "s11", "s7"},
         [&](QByteArray& bytes) {
             const qsizetype at = inRecord(elementLeaves, idOf.at("s7"), kHistory.toStdString()) + kHistory.size();
             ASSERT_EQ(bytes[at], char(7));
             bytes[at] = char(100);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray damaged = whole;
        c.harm(damaged);
        ASSERT_NE(damaged, whole);
        putInPlace(damaged);

        DamageNotices notices;
        reopen().waitForStartCheck();
        EXPECT_EQ(historyListed(), c.order.empty() ? sessionNames() : c.order);
        EXPECT_TRUE(settingsNotAsWritten(c.settingLost).empty()) << ::testing::PrintToString(settingsNotAsWritten(c.settingLost));
        ASSERT_EQ(notices.told().size(), 1) << "the damage found and told";
        const QString message = notices.told().front();
        EXPECT_EQ(message.contains(QStringLiteral("所有设置和记录都已恢复")), !c.split) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("会话记录中的"))) << message.toStdString();
        if (!c.settingLost.isEmpty()) {
            EXPECT_TRUE(message.contains(QStringLiteral("“%1”").arg(c.settingLost))) << message.toStdString();
        }
        ASSERT_EQ(keptAside().size(), 1);
        Defaults::setShared(nullptr);
        SQLite::Database made(path.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(made.execAndGet("PRAGMA integrity_check").getString(), "ok");
        SQLite::Statement rows(made, "SELECT id, fileName FROM elements WHERE list = ? ORDER BY id");
        rows.bind(1, kHistory.toStdString());
        std::map<std::string, int64_t> named;
        while (rows.executeStep())
            named[rows.getColumn(1).getString()] = rows.getColumn(0).getInt64();
        EXPECT_EQ(named, idOf) << "each element's row as its witnesses hold it";
    }
}

// A value no store of ours writes, SQLite's check finding nothing wrong or
// only a NULL where none may be: a piece that became a REAL, an integer or
// a NULL, the first piece of a session or a later one; a setting's list
// flag out of range. The start's
// check finds it before any read of the history; the store made again keeps
// every other session and setting, and the notice names what was lost.
TEST_F(WitnessTest, AValueTheStoreNeverWritesIsDamage) {
    const QByteArray whole = readFile(path);
    const int64_t damagedId = idOf.at("s4");
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement count(db, "SELECT count(*) FROM pieces WHERE key >> 20 = ?");
        count.bind(1, damagedId);
        ASSERT_TRUE(count.executeStep());
        ASSERT_GE(count.getColumn(0).getInt(), 2) << "a session of more than one piece";
    }
    const auto pieceAs = [&](int64_t piece, std::string value) {
        return [=, this] { setPieceValue(path, (damagedId << 20) + piece, value); };
    };
    struct Case {
        const char* what;
        std::function<void()> harm;
        std::string sessionLost;
        QString settingLost;
    };
    const Case cases[] = {
        {"the first piece of a session a REAL", pieceAs(0, "1.5"), "s4", {}},
        {"the second piece of a session a REAL", pieceAs(1, "1.5"), "s4", {}},
        {"the first piece of a session a NULL", pieceAs(0, "NULL"), "s4", {}},
        {"the second piece of a session an integer", pieceAs(1, "7"), "s4", {}},
        {"a setting's list flag 2",
         [&] {
             SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
             db.exec("UPDATE entries SET list = 2 WHERE name = 'note03'");
         },
         {},
         QStringLiteral("note03")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putInPlace(whole);
        c.harm();
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            const std::string check = db.execAndGet("PRAGMA integrity_check").getString();
            EXPECT_TRUE(check == "ok" || check.starts_with("NULL value in pieces.text")) << check;
        }

        DamageNotices notices;
        reopen().waitForStartCheck();
        ASSERT_EQ(notices.told().size(), 1) << "found by the start's check, before any read of the history";
        ASSERT_EQ(keptAside().size(), 1);
        const QString message = notices.told().front();
        EXPECT_EQ(historyListed(), sessionNames(c.sessionLost));
        EXPECT_TRUE(settingsNotAsWritten(c.settingLost).empty()) << ::testing::PrintToString(settingsNotAsWritten(c.settingLost));
        if (!c.sessionLost.empty()) {
            EXPECT_TRUE(message.contains(QStringLiteral("会话记录中的 1 项"))) << message.toStdString();
        }
        if (!c.settingLost.isEmpty()) {
            EXPECT_TRUE(message.contains(QStringLiteral("“%1”").arg(c.settingLost))) << message.toStdString();
        }
        EXPECT_FALSE(message.contains(QStringLiteral("所有设置和记录都已恢复"))) << message.toStdString();
    }
}

// Two long settings of one length: the second overflow page of the first
// one's chain made the second page of the other's (the first one's first
// overflow page's pointer changed). Each chain ends where it should, at the
// length its cell gives; SQLite reads the first setting as a text it never
// held. The page both chains go through belongs to neither by the order they
// are read in: no setting holds a text it never held, each one not kept is
// named in the notice, every other setting and session is kept.
TEST_F(WitnessTest, APageTwoChainsGoThroughIsNeithersByOrder) {
    QByteArray damaged = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    // A setting's overflow pages in their chain's order: the first is the
    // one no other of them points to.
    const auto chainOf = [&](const char* name) {
        std::set<int64_t> overflow;
        for (const int64_t page : pages.entries().at(name)) {
            if (pages.pageOf(page).second == "overflow")
                overflow.insert(page);
        }
        std::set<int64_t> pointedTo;
        for (const int64_t page : overflow)
            pointedTo.insert(bigEndian32(damaged, (page - 1) * size));
        std::vector<int64_t> chain;
        for (const int64_t page : overflow) {
            if (!pointedTo.contains(page))
                chain.push_back(page);
        }
        EXPECT_EQ(chain.size(), 1u) << name;
        while (!chain.empty() && chain.size() < overflow.size())
            chain.push_back(bigEndian32(damaged, (chain.back() - 1) * size));
        return chain;
    };
    const std::vector<int64_t> a = chainOf("longA");
    const std::vector<int64_t> b = chainOf("longB");
    ASSERT_GT(a.size(), 2u);
    ASSERT_EQ(a.size(), b.size());
    const qsizetype next = (a[0] - 1) * size;
    for (int i = 0; i < 4; ++i)
        damaged[next + i] = char((uint32_t(b[1]) >> (24 - 8 * i)) & 0xff);
    putInPlace(damaged);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        const std::string longA = db.execAndGet("SELECT CAST(value AS TEXT) FROM entries WHERE name = 'longA'").getString();
        ASSERT_EQ(longA.size(), std::string(plain.at(QStringLiteral("longA")).dump()).size());
        ASSERT_NE(longA, plain.at(QStringLiteral("longA")).dump()) << "SQLite reads a text longA never held";
    }

    DamageNotices notices;
    reopen().waitForStartCheck();
    ASSERT_EQ(notices.told().size(), 1) << "the damage found and told";
    const QString message = notices.told().front();
    EXPECT_FALSE(message.contains(QStringLiteral("所有设置和记录都已恢复"))) << message.toStdString();
    for (const QString& name : {QStringLiteral("longA"), QStringLiteral("longB")}) {
        const json value = defaults().get(Defaults::Key<json>{name, nullptr});
        if (value == nullptr) {
            EXPECT_TRUE(message.contains(QStringLiteral("“%1”").arg(name))) << "not kept, not said: " << message.toStdString();
        } else {
            EXPECT_TRUE(value == plain.at(name)) << name.toStdString() << " as it was written, or not at all: "
                                                 << value.dump().substr(0, 12) << "…" << value.dump().substr(value.dump().size() - 12);
        }
    }
    std::vector<std::string> others;
    for (const std::string& name : settingsNotAsWritten()) {
        if (name != "longA" && name != "longB")
            others.push_back(name);
    }
    EXPECT_TRUE(others.empty()) << ::testing::PrintToString(others);
    EXPECT_EQ(historyListed(), sessionNames());
}

// A long setting removed since (its overflow pages on the freelist, their
// bytes still there), and another's chain led, a page before its end, into
// a page the freelist lists whose first bytes end a chain: the chain reads
// to the length its cell gives, through a page that is no row's. That page is
// not the setting's own: the setting holds the text it was written with or
// none, and where none it is named in the notice; every other setting and
// session is kept.
TEST_F(WitnessTest, AChainThroughAFreePageIsNotTheRowsOwn) {
    reopen();
    defaults().set(Defaults::Key<json>{QStringLiteral("longGone"), nullptr}, std::string(5000, 'G'));
    defaults().waitForWrites();
    defaults().removeObject(QStringLiteral("longGone"));
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    QByteArray damaged = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    // The pages the freelist lists as leaves (its trunks hold its lists).
    std::set<int64_t> freeLeaves;
    for (int64_t trunk = bigEndian32(damaged, 32); trunk != 0 && trunk <= pages.pageCount();
         trunk = bigEndian32(damaged, (trunk - 1) * size)) {
        const uint32_t count = bigEndian32(damaged, (trunk - 1) * size + 4);
        for (uint32_t i = 0; i < count; ++i)
            freeLeaves.insert(bigEndian32(damaged, (trunk - 1) * size + 8 + 4 * i));
    }
    int64_t target = 0;
    for (const int64_t page : freeLeaves) {
        if (bigEndian32(damaged, (page - 1) * size) == 0)
            target = page;
    }
    ASSERT_NE(target, 0) << "a free page whose first bytes end a chain, of " << freeLeaves.size();
    // longA's overflow pages in their chain's order.
    std::map<int64_t, int64_t> next;
    std::set<int64_t> pointedTo;
    for (const int64_t page : pages.entries().at("longA")) {
        if (pages.pageOf(page).second != "overflow")
            continue;
        next[page] = bigEndian32(damaged, (page - 1) * size);
        pointedTo.insert(next[page]);
    }
    std::vector<int64_t> chain;
    for (const auto& [page, to] : next) {
        if (!pointedTo.contains(page))
            chain.push_back(page);
    }
    ASSERT_EQ(chain.size(), 1u);
    while (next.contains(chain.back()) && next.at(chain.back()) != 0)
        chain.push_back(next.at(chain.back()));
    ASSERT_GT(chain.size(), 2u);
    const qsizetype pointer = (chain[chain.size() - 2] - 1) * size;
    for (int i = 0; i < 4; ++i)
        damaged[pointer + i] = char((uint32_t(target) >> (24 - 8 * i)) & 0xff);
    putInPlace(damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    ASSERT_EQ(notices.told().size(), 1) << "the damage found and told";
    const QString message = notices.told().front();
    EXPECT_FALSE(message.contains(QStringLiteral("所有设置和记录都已恢复"))) << message.toStdString();
    const json longA = defaults().get(Defaults::Key<json>{QStringLiteral("longA"), nullptr});
    if (longA == nullptr) {
        EXPECT_TRUE(message.contains(QStringLiteral("“longA”"))) << "not kept, not said: " << message.toStdString();
    } else {
        EXPECT_TRUE(longA == plain.at(QStringLiteral("longA"))) << "as it was written, or not at all: …"
                                                               << longA.dump().substr(longA.dump().size() - 24);
    }
    EXPECT_TRUE(settingsNotAsWritten(QStringLiteral("longA")).empty())
        << ::testing::PrintToString(settingsNotAsWritten(QStringLiteral("longA")));
    EXPECT_EQ(historyListed(), sessionNames());
}
