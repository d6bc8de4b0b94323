// A store file with one page damaged, page by page kind: what the store made
// again from it holds, judged against what the file held before the damage
// and the pages each row lay on (store_pages.h), not against what SQLite
// reads of the damaged file.

#include "cut_session.h"
#include "written_sessions_fixture.h"
#include "store_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

constexpr int kSessions = 50;
constexpr int kSentences = 60; // about 7 KB a session: three levels of the sentences' tree still

// How a damaged page reached the store.
enum class Met {
    atOpen,    // the index of the settings' names damaged too: opening meets the damage
    byReading, // the history and the settings read as a start reads them
};

// A damage: pages of the file as written replaced, each by the bytes given.
struct Damage {
    std::string what;
    std::vector<std::pair<int64_t, QByteArray>> pages;
    // Whether the damage leaves a page that cannot be read or an index that
    // does not agree with its table: "all restored" is never said then.
    bool neverAll = false;
    // Whether every session none of whose pieces lay on a damaged page is
    // kept, whatever of its row or index cells was lost (where the list it
    // belongs to can be told: the file holds one).
    bool keptByPieces = false;
    // Settings that may be lost, named, though none of their pages was
    // damaged: a page two chains lead into belongs to neither, as nothing in
    // the file tells which of them was led away.
    std::set<QString> inDoubt = {};
};

// A text of `size` bytes, each stretch of it unlike every other ("a0,a1,"
// ...): a page of it copied over another changes what it reads.
std::string countedText(char letter, size_t size) {
    std::string text;
    for (int n = 0; text.size() < size; ++n)
        text += letter + std::to_string(n) + ',';
    text.resize(size);
    return text;
}

class PageDamageTest : public WrittenSessionsFixture {
protected:
    // A signed-in user's store of 50 sessions and some settings, one of
    // them long enough to go on overflow pages; closed, so that the file
    // holds all of it.
    void storeSessions(int sessions = kSessions) {
        plain[QStringLiteral("userInfo")] = json{{"userId", "u7"}, {"name", "七"}};
        plain[QStringLiteral("translateSettingu7")] = json{{"from", "zh"}, {"to", "en"}};
        plain[QStringLiteral("fontSize")] = 20;
        for (int n = 0; n < 30; ++n)
            plain[QStringLiteral("note%1").arg(n)] = std::string(40 + n, char('a' + n % 26));
        // Two settings long enough to go on overflow pages, the same length:
        // a chain led from one into the other reads as a text whole.
        plain[QStringLiteral("longMemo")] = countedText('b', 5000);
        plain[QStringLiteral("longNote")] = countedText('a', 5000);
        for (const auto& [name, value] : plain)
            defaults().set(Defaults::Key<json>{name, nullptr}, value);
        for (int n = 0; n < sessions; ++n) {
            written.push_back(sessionOf(n, kSentences));
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        ASSERT_TRUE(QFileInfo(path + "-wal").size() == 0 || !QFileInfo::exists(path + "-wal"));
        readSessionIds();
        ASSERT_EQ(idOf.size(), size_t(sessions));
    }

    // The sessions that must read whole after `damaged`, in their order:
    // those none of whose rows lay on a damaged page.
    // With `byPieces`, those none of whose pieces lay on a damaged page.
    std::vector<std::string> sessionsKept(const StoredPages& pages, const std::set<int64_t>& damaged,
                                          bool byPieces = false) const {
        std::vector<std::string> kept;
        for (const json& session : written) {
            const std::string name = session.at("fileName");
            const int64_t id = idOf.at(name);
            if (!onAny(byPieces ? pages.piecePages(id) : pages.sessionPages(id), damaged))
                kept.push_back(name);
        }
        return kept;
    }

    void judgeEachDamage(const QByteArray& whole, const StoredPages& pages, const std::vector<Damage>& cases);
};

// The words the damage notice names a lost setting by.
QString wordsFor(const QString& name) {
    if (name == QLatin1String("userInfo"))
        return QStringLiteral("账号信息");
    if (name == QLatin1String("translateSettingu7"))
        return QStringLiteral("翻译设置");
    return QStringLiteral("“%1”").arg(name);
}

} // namespace

// One page of a 50-session store damaged, each kind of page in turn: a leaf
// of sentences, a page of pointers between them (interior, root), page 1
// (the header and the schema), an overflow page, an index page, and a torn
// copy (a page replaced by a copy of another page of the same file). The
// store made again lists, whole and in order, every session none of whose
// rows (its element row, its pieces) lay on the damaged page; it keeps every
// setting whose row did not lie there; it makes nothing up (every session it
// lists is one written, as it was written); it says how many sessions and
// which settings were lost, and keeps the damaged file aside byte for byte.
// Each case runs under a watchdog.
// Each damage of `cases` done to the store as written (`whole`, its rows'
// pages in `pages`), met at open and by reading, under a watchdog: the
// store made again lists, whole and in order, every session none of whose
// rows (its element row, its pieces) lay on a damaged page; it keeps every
// setting whose row did not lie there; it makes nothing up (every session it
// lists is one written, as it was written); the count it says is the count
// missing, "all restored" only where nothing is missing, and it keeps the
// damaged file aside byte for byte.
void PageDamageTest::judgeEachDamage(const QByteArray& whole, const StoredPages& pages, const std::vector<Damage>& cases) {
    const int size = pages.pageSize();
    const auto zeros = [&] { return QByteArray(size, '\0'); };
    const std::vector<int64_t> namesIndex = pages.pages("sqlite_autoindex_entries_1", "leaf");
    ASSERT_EQ(namesIndex.size(), 1u);

    Watchdog watchdog(std::chrono::seconds(60));
    for (const Damage& c : cases) {
        for (const Met met : {Met::atOpen, Met::byReading}) {
            const std::string what = c.what + (met == Met::atOpen ? ", met at open" : ", met by reading");
            SCOPED_TRACE(what);
            watchdog.step(what);
            QByteArray damaged = whole;
            std::set<int64_t> lostPages;
            for (const auto& [page, instead] : c.pages) {
                ASSERT_GT(page, 0) << "no such page";
                damaged.replace((page - 1) * size, size, instead);
                lostPages.insert(page);
            }
            if (met == Met::atOpen)
                damaged.replace((namesIndex.front() - 1) * size, size, zeros());
            const std::vector<std::string> mustKeep = sessionsKept(pages, lostPages, c.keptByPieces);
            std::vector<QString> settingsOnThePage;
            for (const auto& [name, onPages] : pages.entries()) {
                if (onAny(onPages, lostPages) && plain.contains(QString::fromStdString(name)))
                    settingsOnThePage.push_back(QString::fromStdString(name));
            }
            Defaults::setShared(nullptr);
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeFile(path, damaged);

            DamageNotices notices;
            reopen();
            const std::vector<std::string> firstRead = historyListed();
            for (const auto& [name, value] : plain)
                (void)defaults().get(Defaults::Key<json>{name, nullptr});

            // What the store made again holds, read by the next start: every
            // session and setting none of whose rows lay on the damaged page,
            // and no other text (a session whose own row the indexes still
            // name may be read too, whole).
            reopen();
            const std::vector<std::string> listed = historyListed();
            EXPECT_EQ(firstRead, listed) << "the history as the start that met the damage listed it";
            std::vector<std::string> missing;
            std::set_difference(mustKeep.begin(), mustKeep.end(), listed.begin(), listed.end(), std::back_inserter(missing),
                                [&](const std::string& a, const std::string& b) { return idOf.at(a) < idOf.at(b); });
            EXPECT_TRUE(missing.empty()) << "sessions none of whose rows (or pieces, where kept by them) lay on the page, lost: " << ::testing::PrintToString(missing);
            EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                                       [&](const std::string& a, const std::string& b) { return idOf.at(a) < idOf.at(b); }))
                << "in the order they were written";
            std::vector<QString> settingsLost;
            std::vector<std::string> settingsNotKept; // not as they were, though their rows were not on the page
            for (const auto& [name, value] : plain) {
                const json stored = defaults().get(Defaults::Key<json>{name, nullptr});
                const bool onThePage =
                    std::find(settingsOnThePage.begin(), settingsOnThePage.end(), name) != settingsOnThePage.end();
                if (stored == nullptr && (onThePage || c.inDoubt.contains(name)))
                    settingsLost.push_back(name);
                else if (stored != value)
                    settingsNotKept.push_back(name.toStdString() + (stored == nullptr ? " (lost)" : " (changed)"));
            }
            EXPECT_TRUE(settingsNotKept.empty()) << ::testing::PrintToString(settingsNotKept);

            const size_t lost = written.size() - listed.size();
            if (lost == 0 && settingsLost.empty() && notices.told().isEmpty()) {
                EXPECT_TRUE(keptAside().isEmpty()) << "nothing lost, nothing said, nothing made again";
                continue;
            }
            ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
            const QString message = notices.told().front();
            if (lost == 0)
                EXPECT_FALSE(message.contains(QStringLiteral("会话记录中的"))) << message.toStdString();
            else
                EXPECT_TRUE(message.contains(QStringLiteral("会话记录中的 %1 项").arg(lost)) ||
                            (message.contains(QStringLiteral("会话记录中的一些项")) &&
                             message.contains(QStringLiteral("可能还有其他内容未能恢复"))))
                    << "the count said is the count missing (" << lost << "): " << message.toStdString();
            // A setting lost is named; where the index of the names was
            // damaged too, it may be something that cannot be named.
            for (const QString& name : settingsLost) {
                EXPECT_TRUE(message.contains(wordsFor(name)) ||
                            (met == Met::atOpen && message.contains(QStringLiteral("可能还有其他内容未能恢复"))))
                    << name.toStdString() << ": " << message.toStdString();
            }
            // Where a page did not read or an index disagrees with its table,
            // what lay there cannot all be told: more may be lost, and the
            // notice says so.
            if (c.neverAll) {
                EXPECT_TRUE(message.contains(QStringLiteral("可能还有其他内容未能恢复"))) << message.toStdString();
            }
            // The title says something was lost only where the notice names it.
            ASSERT_EQ(notices.losses().size(), 1u);
            EXPECT_EQ(notices.losses().front() == Defaults::DamageLoss::some,
                      message.contains(QStringLiteral("以下内容未能恢复")))
                << "the title's loss against the notice: " << message.toStdString();
            const bool allSaid = message.contains(QStringLiteral("所有设置和记录都已恢复"));
            if (allSaid) {
                EXPECT_TRUE(lost == 0 && settingsLost.empty() && !c.neverAll && met == Met::byReading)
                    << "all restored said where the damage left a page unread or something is missing: "
                    << message.toStdString();
            }
            ASSERT_EQ(keptAside().size(), 1);
            EXPECT_TRUE(readFile(QFileInfo(path).absolutePath() + "/" + keptAside().front()) == damaged)
                << "the damaged file kept byte for byte";
        }
    }
}

// One page of a 50-session store damaged, each kind of page in turn: a leaf
// of sentences, a page of pointers between them (interior, root), page 1
// (the header and the schema), an overflow page, an index page, and a torn
// copy (a page replaced by a copy of another page of the same file); and two
// at once: a leaf of the settings zeroed with their root replaced by a copy
// of page 1.
TEST_F(PageDamageTest, EachKindOfPageDamagedLosesOnlyTheRowsThatLayOnIt) {
    storeSessions();
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    ASSERT_EQ(size, 1024);
    const auto middle = [](const std::vector<int64_t>& of) { return of.empty() ? int64_t(0) : of[of.size() / 2]; };
    const int64_t piecesRoot = pages.rootOf("pieces");
    std::vector<int64_t> piecesInterior = pages.pages("pieces", "internal");
    std::erase(piecesInterior, piecesRoot);
    ASSERT_FALSE(piecesInterior.empty()) << "a sentences' tree of three levels";
    const std::vector<int64_t> piecesLeaves = pages.pages("pieces", "leaf");
    // Leaves of sentences whose first row is a session's first piece, past
    // the first session: the session before ends on the leaf before.
    std::vector<int64_t> sessionStarts;
    for (const int64_t leaf : piecesLeaves) {
        const auto rows = pages.rowsOnLeaf(whole, leaf);
        if (!rows.empty() && (rows.front().first & 0xfffff) == 0 && (rows.front().first >> 20) != idOf.at("s0"))
            sessionStarts.push_back(leaf);
    }

    const auto page = [&](int64_t n) { return whole.mid((n - 1) * size, size); };
    const QByteArray zeros(size, '\0');
    const QByteArray garbage(size, '\xa5');
    const std::vector<int64_t> elementLeaves = pages.pages("elements", "leaf");
    const std::vector<int64_t> entryLeaves = pages.pages("entries", "leaf");
    const std::vector<int64_t> longNote(pages.entries().at("longNote").begin(), pages.entries().at("longNote").end());
    ASSERT_GT(longNote.size(), 2u) << "a leaf and overflow pages";
    const int64_t lastOverflow = longNote.back() == entryLeaves.back() ? longNote[longNote.size() - 2] : longNote.back();
    const int64_t piecesLeaf = middle(piecesLeaves);
    const int64_t entriesRoot = pages.rootOf("entries");
    const std::vector<int64_t> schemaLeaves = pages.pages("sqlite_schema", "leaf");
    ASSERT_FALSE(schemaLeaves.empty());
    const auto one = [&](std::string what, int64_t at, QByteArray instead, bool neverAll = false) {
        return Damage{std::move(what), {{at, std::move(instead)}}, neverAll};
    };
    const std::vector<Damage> cases = {
        one("a leaf of sentences, zeroed", piecesLeaf, zeros, true),
        one("a leaf of sentences starting a session, the one before ending on the leaf before", middle(sessionStarts),
            garbage, true),
        one("an interior page of the sentences' tree, zeroed", middle(piecesInterior), zeros, true),
        one("the sentences' root page, zeroed", piecesRoot, zeros, true),
        one("page 1, the header and the schema, zeroed", 1, zeros, true),
        one("page 1 replaced by a leaf of sentences", 1, page(piecesLeaf), true),
        one("a leaf of the schema past page 1, zeroed", middle(schemaLeaves), zeros, true),
        one("the schema's last leaf replaced by the sentences' root", schemaLeaves.back(), page(piecesRoot), true),
        one("a leaf of the sessions' rows, zeroed", middle(elementLeaves), zeros, true),
        one("a leaf of the settings, zeroed", entryLeaves.empty() ? 0 : entryLeaves.front(), zeros, true),
        {"a leaf of the settings zeroed, their root replaced by a copy of page 1",
         {{entryLeaves.front(), zeros}, {entriesRoot, page(1)}},
         true},
        one("an overflow page of a long setting, zeroed", middle(pages.pages("entries", "overflow")), zeros, true),
        one("the last overflow page of a long setting replaced by a leaf of sentences", lastOverflow, page(piecesLeaf),
            true),
        one("the last overflow page of a long setting replaced by its first", lastOverflow, page(longNote[1]), true),
        one("a leaf of the index of the sessions' order, zeroed", middle(pages.pages("elements_in_order", "leaf")),
            zeros, true),
        one("a leaf of sentences replaced by the page before it", piecesLeaf, page(piecesLeaf - 1)),
        one("a leaf of sentences replaced by one far from it", piecesLeaf, page(piecesLeaves.front())),
        one("the sentences' root replaced by a copy of one of its leaves", piecesRoot, page(piecesLeaf)),
        one("an interior page of the sentences' tree replaced by another", middle(piecesInterior),
            page(piecesInterior.front())),
        one("a leaf of the sessions' rows replaced by a leaf of sentences", middle(elementLeaves), page(piecesLeaf)),
        one("the settings' root replaced by a copy of the sentences' root", entriesRoot, page(piecesRoot)),
    };
    judgeEachDamage(whole, pages, cases);
}

// Damage to where rows lie rather than to what a page holds: a chain led
// into another row's, and the rows and index cells of some sessions lost
// while their pieces read.
TEST_F(PageDamageTest, RowsAreJudgedByThePagesTheyLayOn) {
    storeSessions();
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const auto page = [&](int64_t n) { return whole.mid((n - 1) * size, size); };
    const QByteArray zeros(size, '\0');

    // A long setting's overflow pages in the order its chain goes: SQLite
    // ends a chain on the page whose next pointer is 0.
    const auto chainOf = [&](const std::string& name) {
        std::map<int64_t, int64_t> next;
        std::set<int64_t> pointedTo;
        for (const int64_t n : pages.entries().at(name)) {
            if (pages.pageOf(n).second != "overflow")
                continue;
            next[n] = bigEndian32(whole, (n - 1) * size);
            pointedTo.insert(next[n]);
        }
        std::vector<int64_t> chain;
        for (const auto& [n, to] : next) {
            if (!pointedTo.contains(n))
                chain.push_back(n); // the first: no page of the chain points to it
        }
        EXPECT_EQ(chain.size(), 1u) << name;
        while (!chain.empty() && next.contains(chain.back()) && next[chain.back()] != 0)
            chain.push_back(next[chain.back()]);
        return chain;
    };
    const std::vector<int64_t> note = chainOf("longNote");
    const std::vector<int64_t> memo = chainOf("longMemo");
    ASSERT_GT(note.size(), 2u);
    ASSERT_GT(memo.size(), 2u);
    ASSERT_EQ(note.size(), memo.size()) << "texts of one length";
    // The page before the note's last led to the memo's last, which ends
    // its chain as SQLite ends one: read in the note's place, the note's
    // text would end with the memo's.
    QByteArray ledAway = page(note[note.size() - 2]);
    const uint32_t to = uint32_t(memo.back());
    for (int i = 0; i < 4; ++i)
        ledAway[i] = char(uint8_t(to >> (24 - 8 * i)));

    // The sessions' rows: the first row of the last leaf of them, the
    // session before it (its row on the leaf before), and the leaves of
    // sentences where the first begins and the one before ends.
    const std::vector<int64_t> elementLeaves = pages.pages("elements", "leaf");
    ASSERT_GE(elementLeaves.size(), 2u) << "the sessions' rows on two leaves at least";
    const auto lastLeafRows = pages.rowsOnLeaf(whole, elementLeaves.back());
    ASSERT_FALSE(lastLeafRows.empty());
    const int64_t first = lastLeafRows.front().first;
    int64_t before = 0;
    for (const auto& [name, id] : idOf) {
        if (id < first)
            before = std::max(before, id);
    }
    ASSERT_GT(before, 0);
    ASSERT_FALSE(pages.sessionPages(before).contains(elementLeaves.back())) << "its row on the leaf before";
    std::map<int64_t, int64_t> leafOfPiece; // by the piece's key
    for (const int64_t leaf : pages.pages("pieces", "leaf")) {
        for (const auto& row : pages.rowsOnLeaf(whole, leaf))
            leafOfPiece[row.first] = leaf;
    }
    const auto firstOf = leafOfPiece.find(first << 20);
    const auto pastBefore = leafOfPiece.lower_bound((before + 1) << 20);
    ASSERT_TRUE(firstOf != leafOfPiece.end() && pastBefore != leafOfPiece.begin());
    const int64_t firstBegins = firstOf->second;
    const int64_t beforeEnds = std::prev(pastBefore)->second;
    // Every leaf of the sessions' two indexes zeroed: no index cell reads.
    std::vector<std::pair<int64_t, QByteArray>> rowsLost = {{elementLeaves.back(), zeros}};
    for (const char* index : {"elements_in_order", "elements_by_file"}) {
        for (const int64_t leaf : pages.pages(index, "leaf"))
            rowsLost.emplace_back(leaf, zeros);
    }
    std::vector<std::pair<int64_t, QByteArray>> rowsAndPiecesLost = rowsLost;
    rowsAndPiecesLost.emplace_back(firstBegins, zeros);
    if (beforeEnds != firstBegins)
        rowsAndPiecesLost.emplace_back(beforeEnds, zeros);

    judgeEachDamage(
        whole, pages,
        {
            {"a long setting's chain led, a page before its end, into the last page of another's", {{note[note.size() - 2], ledAway}},
             true, false, {QStringLiteral("longMemo")}},
            {"the last leaf of the sessions' rows and every leaf of their indexes zeroed", rowsLost, true, true},
            // The first session of the zeroed leaf is known nowhere now (its
            // row, its index cells, its first piece lost): how many sessions
            // are missing cannot be told.
            {"the same, and the leaves of sentences where its first session begins and the one before ends",
             rowsAndPiecesLost, true, true},
        });
}

// A store whose sessions' rows all lie on one leaf, their root: that leaf
// replaced by a copy of the empty leaf of the originals kept aside. The
// sessions' two indexes and every piece read whole, so every session is made
// again from them; the index that names rows its table does not hold keeps
// "all restored" from being said.
TEST_F(PageDamageTest, SessionsWhoseRowsAreLostAreMadeAgainFromTheirIndexesAndPieces) {
    storeSessions(12);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    ASSERT_TRUE(pages.pages("elements", "internal").empty()) << "one leaf, the root";
    ASSERT_TRUE(pages.pages("kept", "leaf") == std::vector<int64_t>{pages.rootOf("kept")});
    const QByteArray emptyKept = whole.mid((pages.rootOf("kept") - 1) * size, size);
    judgeEachDamage(whole, pages,
                    {{"the sessions' leaf replaced by the empty leaf of the originals kept", {{pages.rootOf("elements"), emptyKept}},
                      true}});
}

// The same store with the sessions' leaf zeroed and both their indexes'
// leaves replaced by the empty leaf of the originals kept: nothing of the
// sessions' rows reads but their pieces, and the entry that names their
// list. Every session, all of whose pieces read, is listed again in the
// order it was written, and none is said lost.
TEST_F(PageDamageTest, SessionsOfWhichOnlyPiecesReadGoToTheListTheEntriesName) {
    storeSessions(12);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    ASSERT_TRUE(pages.pages("elements", "internal").empty()) << "one leaf, the root";
    const QByteArray emptyKept = whole.mid((pages.rootOf("kept") - 1) * size, size);
    QByteArray damaged = whole;
    damaged.replace((pages.rootOf("elements") - 1) * size, size, QByteArray(size, '\0'));
    for (const char* index : {"elements_in_order", "elements_by_file"}) {
        ASSERT_TRUE(pages.pages(index, "internal").empty()) << index << ": one leaf, the root";
        damaged.replace((pages.rootOf(index) - 1) * size, size, emptyKept);
    }
    writeFile(path, damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    std::vector<std::string> all;
    for (const json& session : written)
        all.push_back(session.at("fileName"));
    EXPECT_EQ(historyListed(), all);
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    EXPECT_FALSE(notices.told().front().contains(QStringLiteral("会话记录中的"))) << notices.told().front().toStdString();
}

// Two users' sessions, each user's list named in the entries, with the
// sessions' leaf zeroed and their indexes' leaves replaced as above: which
// of the two lists held a session cannot be told (its text is a session
// either way), so each is kept in the list of the user the profile names,
// and the notice says so; none is said lost.
TEST_F(PageDamageTest, SessionsWhoseListCannotBeToldGoToTheProfilesUser) {
    const SessionOwner owners;
    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}, json{{"userId", "u7"}});
    for (int n = 0; n < 6; ++n) {
        written.push_back(sessionOf(n, 4));
        defaults().setListElement(n % 2 == 0 ? kHistory : QStringLiteral("historysu8"), QStringLiteral("s%1").arg(n),
                                  Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    const QByteArray whole = readFile(path);
    const StoredPages pages(path);
    const int size = pages.pageSize();
    const QByteArray emptyKept = whole.mid((pages.rootOf("kept") - 1) * size, size);
    QByteArray damaged = whole;
    damaged.replace((pages.rootOf("elements") - 1) * size, size, QByteArray(size, '\0'));
    for (const char* index : {"elements_in_order", "elements_by_file"})
        damaged.replace((pages.rootOf(index) - 1) * size, size, emptyKept);
    writeFile(path, damaged);

    DamageNotices notices;
    reopen().waitForStartCheck();
    EXPECT_EQ(historyListed(), (std::vector<std::string>{"s0", "s1", "s2", "s3", "s4", "s5"}));
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    const QString told = notices.told().front();
    EXPECT_TRUE(told.contains(QStringLiteral("会话记录中有 6 项未能确定原属哪个账号，已归入当前账号"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("会话记录中的"))) << told.toStdString();
}

namespace {

// A store of a few short sessions and a setting, closed, so the file holds
// all; and the page of the index of the settings' names, which opening the
// store reads.
class SmallStoreTest : public PageDamageTest {
protected:
    static constexpr int kShort = 4;
    void storeShortSessions() {
        defaults().set(Defaults::Key<int>{QStringLiteral("fontSize"), 14}, 20);
        for (int n = 0; n < kShort; ++n)
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(sessionOf(n, 2)), true);
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        namesIndex = pagesOf(path, "sqlite_autoindex_entries_1", "leaf");
        ASSERT_EQ(namesIndex.size(), 1u);
    }
    // Zeroes a page of the file, numbered from 1.
    void zeroPage(int64_t page) {
        QByteArray bytes = readFile(path);
        bytes.replace((page - 1) * 1024, 1024, QByteArray(1024, '\0'));
        writeFile(path, bytes);
    }
    // Adds an element row as given (its values as SQL) with a session's text
    // as its one piece, as no store of ours writes it.
    void addElementRow(SQLite::Database& db, int64_t id, const std::string& values, const json& session) {
        db.exec("INSERT INTO elements(id, list, kept, position, fileName) VALUES(" + std::to_string(id) + ", " + values + ")");
        SQLite::Statement piece(db, "INSERT INTO pieces(key, text) VALUES(?, ?)");
        piece.bind(1, id << 20);
        const std::string text = session.dump();
        piece.bind(2, text.data(), int(text.size()));
        piece.exec();
    }
    std::vector<int64_t> namesIndex;
};

} // namespace

// Rows beside the damage that no store of ours writes: an element row whose
// values are of the wrong types (a place that is text, a file name that is a
// blob) is not carried into the store made again, though its text reads
// whole, and is counted with the sessions lost; elements of a list the file
// holds no entry for make no list.
TEST_F(SmallStoreTest, RowsNoStoreWritesAreNotCarriedIntoTheStoreMadeAgain) {
    storeShortSessions();
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        addElementRow(db, 100, "'historysu7', 0, 'late', 'g1'", sessionOf(100, 2));
        addElementRow(db, 101, "'historysu7', 0, 90, x'6732'", sessionOf(101, 2));
        addElementRow(db, 102, "'historysu9', 0, 0, 's102'", sessionOf(102, 2));
    }
    zeroPage(namesIndex.front());

    DamageNotices notices;
    reopen();
    std::vector<std::string> listed;
    for (const json& session : defaults().get(Defaults::Key<std::vector<json>>{kHistory, {}}))
        listed.push_back(session.value("fileName", ""));
    EXPECT_EQ(listed, (std::vector<std::string>{"s0", "s1", "s2", "s3"})) << "the garbled rows not listed";
    EXPECT_TRUE(defaults().get(Defaults::Key<std::vector<json>>{QStringLiteral("historysu9"), {}}).empty())
        << "no list made up where the file held no entry";
    ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    EXPECT_TRUE(notices.told().front().contains(QStringLiteral("会话记录中的 2 项"))) << notices.told().front().toStdString();
    Defaults::setShared(nullptr);
    SQLite::Database made(path.toStdString(), SQLite::OPEN_READONLY);
    EXPECT_EQ(made.execAndGet("SELECT count(*) FROM elements WHERE id IN (100, 101)").getInt(), 0)
        << "the garbled rows not in the store made again";
    EXPECT_EQ(made.execAndGet("SELECT count(*) FROM entries WHERE name = 'historysu9'").getInt(), 0);
}

// A damaged file whose log holds the last write of a run that was killed,
// on each road that sets it aside at the start: the store made again (the
// file set aside before its connection closes), the store not made again
// (what would be made cannot be written: a folder in its place), and a file
// with a table that is not the store's own beside its own. Each time the file and its log are
// kept aside byte for byte: no connection writes the log into the file as
// it closes.
TEST_F(SmallStoreTest, TheDamagedFileAndItsLogAreKeptAsideAsTheyWere) {
    storeShortSessions();
    const QByteArray closed = readFile(path);
    const std::vector<int64_t> entriesLeaves = pagesOf(path, "entries", "leaf");
    ASSERT_EQ(entriesLeaves.size(), 1u);
    const int64_t entriesLeaf = entriesLeaves.front();
    const std::vector<int64_t> schemaLeaves = pagesOf(path, "sqlite_schema", "leaf");
    ASSERT_FALSE(schemaLeaves.empty()) << "a schema past page 1";
    // Which road the start takes: the store made again, or the file set
    // aside whole and the store started empty.
    enum class Road { madeAgain, setAsideWhole, either };
    struct Case {
        const char* what;
        // What the killed run wrote last, on a connection of its own.
        const char* lastWrite;
        bool folderInTheWay; // where the store made again would be written
        bool schemaToo;      // a leaf of the schema damaged too
        Road road;
    };
    const char* const keptRow = "INSERT INTO kept(name, seq, digest, value) VALUES('fontSize', 1, x'00', x'3139')";
    const Case cases[] = {
        {"made again", keptRow, false, false, Road::madeAgain},
        {"not made again: a folder where it would be made", keptRow, true, false, Road::setAsideWhole},
        {"a leaf of the schema damaged too", keptRow, false, true, Road::either},
        // A table of another program's beside the store's own, in a file
        // SQLite finds damaged: what the store's tables hold is made again.
        {"a table that is not the store's own beside its own", "CREATE TABLE intruder(x)", false, false,
         Road::madeAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, closed);
        // The last write in the log only, as a run killed before it closed
        // the store leaves it.
        std::map<QString, QByteArray> killed;
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA wal_autocheckpoint = 0");
            db.exec(c.lastWrite);
            for (const char* companion : {"", "-wal", "-shm"})
                killed[path + QLatin1String(companion)] = readFile(path + QLatin1String(companion));
        }
        for (const auto& [name, bytes] : killed)
            writeFile(name, bytes);
        ASSERT_GT(killed[path + "-wal"].size(), 32) << "frames in the log";
        // The settings' pages, which opening the store reads, damaged in the
        // file (the log holds none of them).
        std::vector<int64_t> damagedPages{namesIndex.front(), entriesLeaf};
        if (c.schemaToo)
            damagedPages.push_back(schemaLeaves.front());
        for (const int64_t page : damagedPages) {
            ASSERT_FALSE(pagesInLog(killed[path + "-wal"]).contains(page));
            zeroPage(page);
        }
        const QByteArray damaged = readFile(path);
        if (c.folderInTheWay) {
            ASSERT_TRUE(QDir().mkpath(path + ".rebuilding"));
        }

        DamageNotices notices;
        (void)reopen().get(Defaults::Key<int>{QStringLiteral("fontSize"), 14});
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        if (c.road != Road::either) {
            EXPECT_EQ(notices.told().front().contains(QStringLiteral("无法读取")), c.road == Road::setAsideWhole)
                << notices.told().front().toStdString();
        }
        ASSERT_EQ(keptAside().size(), 1);
        const QString aside = QFileInfo(path).absolutePath() + "/" + keptAside().front();
        EXPECT_TRUE(readFile(aside) == damaged) << "the damaged file kept byte for byte";
        EXPECT_TRUE(readFile(aside + "-wal") == killed[path + "-wal"]) << "its log kept byte for byte";
    }
}

// A page replaced by an older copy of a page of its own tree, as a disk that
// put back an old sector leaves it, after a change the copy predates: the
// rows found on it out of their place fill only what the damage left in
// doubt. A setting removed since (signing out removes the profile) stays
// removed, a session removed since is neither listed nor counted as lost,
// and a session saved again shorter reads as saved, though its old tail lies
// on the copy; what lay on the replaced page is lost and said.
TEST_F(PageDamageTest, AnOlderCopyOfAPageBringsBackNothingRemovedSince) {
    storeSessions();
    const QByteArray older = readFile(path);
    const StoredPages olderPages(path);
    const std::vector<json> writtenFirst = written;
    const json shorter = sessionOf(20, 8);
    const auto leafOf = [](const StoredPages& pages, const std::set<int64_t>& on, const std::string& table) {
        for (const int64_t page : on) {
            if (pages.pageOf(page) == std::pair<std::string, std::string>{table, "leaf"})
                return page;
        }
        return int64_t(0);
    };
    // The leaf of `pages` holding the piece `key`.
    const auto pieceLeaf = [](const StoredPages& pages, const QByteArray& bytes, const std::function<bool(int64_t)>& holds) {
        for (const int64_t leaf : pages.pages("pieces", "leaf")) {
            for (const auto& [key, on] : pages.rowsOnLeaf(bytes, leaf)) {
                if (holds(key))
                    return leaf;
            }
        }
        return int64_t(0);
    };
    struct Case {
        const char* what;
        std::function<void()> change;
        // The page replaced in the changed file, and the page of the file
        // before the change whose copy takes its place.
        std::function<std::pair<int64_t, int64_t>(const StoredPages& now, const QByteArray& nowBytes)> pages;
    };
    const Case cases[] = {
        {"the profile removed, a leaf of the settings replaced by an older copy of the one that held it",
         [&] { defaults().removeObject(QStringLiteral("userInfo")); },
         [&](const StoredPages& now, const QByteArray&) {
             return std::pair{leafOf(now, now.entries().at("fontSize"), "entries"),
                              leafOf(olderPages, olderPages.entries().at("userInfo"), "entries")};
         }},
        {"a session removed, a leaf of the sessions' rows replaced by an older copy of the one that held it",
         [&] {
             EXPECT_EQ(defaults().removeListElement(kHistory, idOf.at("s45"), QStringLiteral("s45")),
                       Defaults::ElementRemoval::removed);
             written.erase(written.begin() + 45);
         },
         [&](const StoredPages& now, const QByteArray&) {
             return std::pair{leafOf(now, now.sessionPages(idOf.at("s0")), "elements"),
                              leafOf(olderPages, olderPages.sessionPages(idOf.at("s45")), "elements")};
         }},
        {"a session removed, the last leaf of the index of the sessions' order replaced by its older copy",
         [&] {
             EXPECT_EQ(defaults().removeListElement(kHistory, idOf.at("s45"), QStringLiteral("s45")),
                       Defaults::ElementRemoval::removed);
             written.erase(written.begin() + 45);
         },
         [&](const StoredPages& now, const QByteArray&) {
             return std::pair{now.pages("elements_in_order", "leaf").back(),
                              olderPages.pages("elements_in_order", "leaf").back()};
         }},
        {"a session saved again shorter, a leaf of sentences replaced by an older copy of one that held its old tail",
         [&] {
             defaults().setListElement(kHistory, QStringLiteral("s20"), Defaults::elementText(shorter), false);
             written[20] = shorter;
         },
         [&](const StoredPages& now, const QByteArray& nowBytes) {
             const int64_t id = idOf.at("s20");
             int64_t end = 0; // the piece past the shorter text's last
             for (const int64_t leaf : now.pages("pieces", "leaf")) {
                 for (const auto& [key, on] : now.rowsOnLeaf(nowBytes, leaf))
                     end = key >> 20 == id ? std::max(end, (key & 0xfffff) + 1) : end;
             }
             const int64_t far = idOf.at("s40");
             return std::pair{pieceLeaf(now, nowBytes, [&](int64_t key) { return key == far << 20; }),
                              pieceLeaf(olderPages, older, [&](int64_t key) { return key >> 20 == id && (key & 0xfffff) >= end; })};
         }},
        {"a session saved again shorter, the leaf after its end replaced by an older copy of one that held its old tail",
         [&] {
             defaults().setListElement(kHistory, QStringLiteral("s20"), Defaults::elementText(shorter), false);
             written[20] = shorter;
         },
         [&](const StoredPages& now, const QByteArray& nowBytes) {
             // The old tail's keys may fall in the replaced leaf's range
             // (the leaf may be the very one that held them): they read in
             // place there.
             const int64_t id = idOf.at("s20");
             int64_t end = 0;
             std::map<int64_t, int64_t> leafByFirstKey;
             for (const int64_t leaf : now.pages("pieces", "leaf")) {
                 const auto rows = now.rowsOnLeaf(nowBytes, leaf);
                 for (const auto& [key, on] : rows)
                     end = key >> 20 == id ? std::max(end, (key & 0xfffff) + 1) : end;
                 if (!rows.empty())
                     leafByFirstKey[rows.front().first] = leaf;
             }
             const auto after = leafByFirstKey.upper_bound((id << 20) + end - 1);
             return std::pair{after == leafByFirstKey.end() ? int64_t(0) : after->second,
                              pieceLeaf(olderPages, older, [&](int64_t key) { return key >> 20 == id && (key & 0xfffff) >= end; })};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeFile(path, older);
        written = writtenFirst;
        reopen();
        c.change();
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        ASSERT_TRUE(QFileInfo(path + "-wal").size() == 0 || !QFileInfo::exists(path + "-wal"));
        const QByteArray changed = readFile(path);
        const StoredPages now(path);
        const auto [replaced, copied] = c.pages(now, changed);
        ASSERT_GT(replaced, 0);
        ASSERT_GT(copied, 0);
        ASSERT_NE(older.mid((copied - 1) * 1024, 1024), changed.mid((replaced - 1) * 1024, 1024));
        QByteArray damaged = changed;
        damaged.replace((replaced - 1) * 1024, 1024, older.mid((copied - 1) * 1024, 1024));
        // The index of the settings' names zeroed too, so that the start
        // meets the damage: SQLite reads a list's order from its index
        // alone, never the replaced page.
        const std::vector<int64_t> namesIndex = now.pages("sqlite_autoindex_entries_1", "leaf");
        ASSERT_EQ(namesIndex.size(), 1u);
        damaged.replace((namesIndex.front() - 1) * 1024, 1024, QByteArray(1024, '\0'));
        writeFile(path, damaged);

        std::vector<std::string> mustKeep;
        for (const json& session : written) {
            const std::string name = session.at("fileName");
            if (!onAny(now.sessionPages(idOf.at(name)), {replaced}))
                mustKeep.push_back(name);
        }
        std::vector<QString> settingsOnThePage;
        for (const auto& [name, onPages] : now.entries()) {
            if (onAny(onPages, {replaced}) && plain.contains(QString::fromStdString(name)))
                settingsOnThePage.push_back(QString::fromStdString(name));
        }

        DamageNotices notices;
        reopen();
        // Every session none of whose rows lay on the page, in order; one
        // whose own row did may come back whole from the indexes.
        const std::vector<std::string> listed = historyListed();
        std::vector<std::string> missing;
        std::set_difference(mustKeep.begin(), mustKeep.end(), listed.begin(), listed.end(), std::back_inserter(missing),
                            [&](const std::string& a, const std::string& b) { return idOf.at(a) < idOf.at(b); });
        EXPECT_TRUE(missing.empty()) << "lost: " << ::testing::PrintToString(missing);
        for (const auto& [name, value] : plain) {
            const json stored = defaults().get(Defaults::Key<json>{name, nullptr});
            const bool onThePage = std::find(settingsOnThePage.begin(), settingsOnThePage.end(), name) != settingsOnThePage.end();
            if (std::string(c.what).starts_with("the profile removed") && name == QLatin1String("userInfo")) {
                EXPECT_EQ(stored, nullptr) << "the profile removed stays removed";
            } else if (!onThePage) {
                EXPECT_EQ(stored, value) << name.toStdString();
            }
        }
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        const QString message = notices.told().front();
        const size_t lost = written.size() - listed.size();
        if (lost == 0)
            EXPECT_FALSE(message.contains(QStringLiteral("会话记录"))) << message.toStdString();
        else
            EXPECT_TRUE(message.contains(QStringLiteral("会话记录中的 %1 项").arg(lost))) << message.toStdString();
        EXPECT_FALSE(message.contains(wordsFor(QStringLiteral("userInfo")))) << message.toStdString();
    }
}

// The pages of the file before a change left past the end of the file
// after it (a copy over a longer file leaves them so), and damage that makes
// the store be made again: one byte of the header that voids its count of
// pages for SQLite (the change counter, the number it is valid for), the
// first page lost, the index of the settings' names lost. The copies past
// the end are no page of the database: a setting removed since (the
// profile), a session removed since and the tail of a session saved again
// shorter stay removed, neither back nor said lost; every other session
// and setting is kept.
TEST_F(PageDamageTest, PagesLeftPastTheEndBringBackNothingRemovedSince) {
    storeSessions();
    const QByteArray older = readFile(path);
    reopen();
    defaults().removeObject(QStringLiteral("userInfo"));
    ASSERT_EQ(defaults().removeListElement(kHistory, idOf.at("s45"), QStringLiteral("s45")), Defaults::ElementRemoval::removed);
    written.erase(written.begin() + 45);
    const json shorter = sessionOf(20, 8);
    defaults().setListElement(kHistory, QStringLiteral("s20"), Defaults::elementText(shorter), false);
    written[20] = shorter;
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    ASSERT_TRUE(QFileInfo(path + "-wal").size() == 0 || !QFileInfo::exists(path + "-wal"));
    const QByteArray changed = readFile(path);
    const StoredPages now(path);
    const std::vector<int64_t> namesIndex = now.pages("sqlite_autoindex_entries_1", "leaf");
    ASSERT_EQ(namesIndex.size(), 1u);

    struct Case {
        const char* what;
        std::function<void(QByteArray&)> harm;
        bool pageLost = false; // a page that cannot be read: "all restored" is not said, nothing named lost
    };
    const auto flip = [](qsizetype at) { return [at](QByteArray& bytes) { bytes[at] = char(uint8_t(bytes.at(at)) ^ 0x01); }; };
    const auto zeroed = [](int64_t page) {
        return [page](QByteArray& bytes) { bytes.replace((page - 1) * 1024, 1024, QByteArray(1024, '\0')); };
    };
    const Case cases[] = {
        {"the header's change counter (offset 27)", flip(27)},
        {"the number the header's count is valid for (offset 95)", flip(95)},
        {"the first page lost", zeroed(1), true},
        {"the index of the settings' names lost", zeroed(namesIndex.front()), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray damaged = changed + older;
        c.harm(damaged);
        writeFile(path, damaged);

        DamageNotices notices;
        reopen().waitForStartCheck();
        std::vector<std::string> expected;
        for (const json& session : written)
            expected.push_back(session.at("fileName"));
        EXPECT_EQ(historyListed(), expected) << "every session kept, the one removed not back, the shorter one as saved";
        for (const auto& [name, value] : plain) {
            EXPECT_EQ(defaults().get(Defaults::Key<json>{name, nullptr}), name == QLatin1String("userInfo") ? json() : value)
                << name.toStdString();
        }
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        EXPECT_FALSE(notices.told().front().contains(QStringLiteral("以下内容未能恢复")))
            << "nothing removed counted as lost: " << notices.told().front().toStdString();
        EXPECT_EQ(notices.told().front().contains(QStringLiteral("所有设置和记录都已恢复")), !c.pageLost)
            << notices.told().front().toStdString();
    }
}

// Two users' histories, their sessions written in turn (their element ids
// alternate), and the last leaf of a session's sentences, which holds the
// start of the other user's next session too, replaced by a copy of the
// leaf where this user's next session starts. Read on its own, the session
// looks whole but cut short (its pieces from 0, the next row another
// element's first piece); only the other user's element between the two
// says that pieces are missing. The damage is told and the store made
// again, rather than the session cut short and kept aside as a text that
// does not decode.
TEST_F(PageDamageTest, AnElementBetweenASessionsLastPieceAndTheNextPieceReadIsDamage) {
    const CutSession damage = writeAndCutASession(path, kSentences, written, idOf);
    ASSERT_FALSE(damage.cut.empty()) << "a session's last leaf holding the start of the other user's next one";

    DamageNotices notices;
    reopen();
    EXPECT_EQ(historyListed(), damage.kept);
    ASSERT_EQ(notices.told().size(), 1) << "the damage told";
    EXPECT_TRUE(notices.told().front().contains(QStringLiteral("会话记录中的"))) << notices.told().front().toStdString();
    EXPECT_FALSE(defaults().keptUndecodable(kHistory).has_value()) << "no session kept aside cut short";
}

// Two rows of one session's element: its leaf's, in place but garbled (its
// place changed to that of an earlier session), and a whole copy on a page
// no tree reaches (a leaf whose pointer was lost). The garbled row does not
// go in (two elements in one place); the copy that does is taken: the
// session is kept, nothing is said lost.
TEST_F(SmallStoreTest, TheFirstRowOfAnElementThatGoesInWholeIsTaken) {
    for (int n = 0; n < 12; ++n) {
        written.push_back(sessionOf(n, 2));
        defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
    }
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    int64_t garbledId = 0;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        garbledId = db.execAndGet("SELECT id FROM elements WHERE fileName = 's10' AND position = 10").getInt64();
        ASSERT_EQ(db.execAndGet("SELECT position FROM elements WHERE fileName = 's5'").getInt64(), 5);
    }
    const std::vector<int64_t> leaves = pagesOf(path, "elements", "leaf");
    ASSERT_EQ(leaves.size(), 1u);
    const std::vector<int64_t> names = pagesOf(path, "sqlite_autoindex_entries_1", "leaf");
    ASSERT_EQ(names.size(), 1u);
    QByteArray bytes = readFile(path);
    const QByteArray leaf = bytes.mid((leaves.front() - 1) * 1024, 1024);
    // The byte of the session's place in its cell: after the record's
    // header, the list's name (the id is NULL, "kept" 0 takes no byte).
    const auto varint = [&](qsizetype& at) {
        uint64_t value = 0;
        for (int i = 0; i < 9; ++i) {
            const uint8_t byte = uint8_t(leaf[at++]);
            value = (value << 7) | (byte & 0x7f);
            if (!(byte & 0x80))
                break;
        }
        return value;
    };
    qsizetype placeAt = -1;
    const int cells = (uint8_t(leaf[3]) << 8) | uint8_t(leaf[4]);
    for (int i = 0; i < cells && placeAt < 0; ++i) {
        qsizetype at = (uint8_t(leaf[8 + 2 * i]) << 8) | uint8_t(leaf[8 + 2 * i + 1]);
        varint(at); // the payload's size
        if (int64_t(varint(at)) != garbledId)
            continue;
        const qsizetype record = at;
        const qsizetype headerEnd = record + qsizetype(varint(at));
        std::vector<uint64_t> types;
        while (at < headerEnd)
            types.push_back(varint(at));
        ASSERT_EQ(types.size(), 5u);
        ASSERT_EQ(types[2], 8u) << "kept 0";
        ASSERT_EQ(types[3], 1u) << "a place of one byte";
        placeAt = headerEnd + qsizetype((types[1] - 13) / 2);
    }
    ASSERT_GT(placeAt, 0);
    ASSERT_EQ(leaf[placeAt], char(10));
    bytes[(leaves.front() - 1) * 1024 + placeAt] = char(5);
    // The whole leaf again on a page past the others, which the header
    // counts and no tree reaches.
    bytes.append(leaf);
    const uint32_t count = uint32_t(bytes.size() / 1024);
    for (int i = 0; i < 4; ++i)
        bytes[28 + i] = char((count >> (24 - 8 * i)) & 0xff);
    // The names' index zeroed: the start meets the damage.
    bytes.replace((names.front() - 1) * 1024, 1024, QByteArray(1024, '\0'));
    writeFile(path, bytes);

    DamageNotices notices;
    reopen();
    std::vector<std::string> expected;
    for (int n = 0; n < 12; ++n)
        expected.push_back("s" + std::to_string(n));
    EXPECT_EQ(historyListed(), expected);
    ASSERT_EQ(notices.told().size(), 1);
    EXPECT_FALSE(notices.told().front().contains(QStringLiteral("会话记录"))) << notices.told().front().toStdString();
}
