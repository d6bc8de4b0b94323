// A store file with one page damaged, page by page kind: what the store made
// again from it holds, judged against what the file held before the damage
// and the pages each row lay on (store_pages.h), not against what SQLite
// reads of the damaged file.

#include "defaults_fixture.h"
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
#include <map>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

const QString kHistory = QStringLiteral("historysu7");
constexpr int kSessions = 50;
constexpr int kSentences = 200; // about 25 KB a session: three levels of the sentences' tree

// How a damaged page reached the store.
enum class Met {
    atOpen,    // the index of the settings' names damaged too: opening meets the damage
    byReading, // the history and the settings read as a start reads them
};

class PageDamageTest : public DefaultsFixture {
protected:
    // A signed-in user's store of 50 sessions and some settings, one of
    // them long enough to go on overflow pages; closed, so that the file
    // holds all of it.
    void storeSessions() {
        plain[QStringLiteral("userInfo")] = json{{"userId", "u7"}, {"name", "七"}};
        plain[QStringLiteral("translateSettingu7")] = json{{"from", "zh"}, {"to", "en"}};
        plain[QStringLiteral("fontSize")] = 20;
        for (int n = 0; n < 30; ++n)
            plain[QStringLiteral("note%1").arg(n)] = std::string(40 + n, char('a' + n % 26));
        plain[QStringLiteral("longNote")] = std::string(5000, 'L');
        for (const auto& [name, value] : plain)
            defaults().set(Defaults::Key<json>{name, nullptr}, value);
        for (int n = 0; n < kSessions; ++n) {
            written.push_back(sessionOf(n, kSentences));
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        ASSERT_TRUE(QFileInfo(path + "-wal").size() == 0 || !QFileInfo::exists(path + "-wal"));
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement ids(db, "SELECT id, fileName FROM elements WHERE list = ? ORDER BY position");
        ids.bind(1, kHistory.toStdString());
        while (ids.executeStep())
            idOf[ids.getColumn(1).getString()] = ids.getColumn(0).getInt64();
        ASSERT_EQ(idOf.size(), size_t(kSessions));
    }

    // The sessions that must read whole after `damaged`, in their order:
    // those none of whose rows lay on a damaged page.
    std::vector<std::string> sessionsKept(const StoredPages& pages, const std::set<int64_t>& damaged) const {
        std::vector<std::string> kept;
        for (const json& session : written) {
            const std::string name = session.at("fileName");
            if (!onAny(pages.sessionPages(idOf.at(name)), damaged))
                kept.push_back(name);
        }
        return kept;
    }

    // The sessions the history lists and their texts, each checked to be a
    // session as it was written: none made up, none made of two.
    std::vector<std::string> historyListed() {
        std::vector<std::string> names;
        for (const json& session : defaults().get(Defaults::Key<std::vector<json>>{kHistory, {}})) {
            names.push_back(session.value("fileName", ""));
            const auto found = std::find_if(written.begin(), written.end(),
                                            [&](const json& one) { return one.at("fileName") == names.back(); });
            EXPECT_TRUE(found != written.end() && *found == session)
                << names.back() << " listed as it was written: " << session.dump().substr(0, 200);
        }
        return names;
    }

    QStringList keptAside() const {
        QStringList files = filesBeside(QStringLiteral("preferences.sqlite.corrupt-*"));
        files.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")); });
        return files;
    }

    std::vector<json> written;                // the sessions, in the history's order
    std::map<std::string, int64_t> idOf;      // each session's element id
    std::map<QString, json> plain;            // the plain settings and their values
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
    // the first session: the session before ends on the page before.
    std::vector<int64_t> sessionStarts;
    for (const int64_t leaf : piecesLeaves) {
        const auto rows = pages.rowsOnLeaf(whole, leaf);
        if (!rows.empty() && (rows.front().first & 0xfffff) == 0 && (rows.front().first >> 20) != idOf.at("s0"))
            sessionStarts.push_back(leaf);
    }

    const auto page = [&](int64_t n) { return whole.mid((n - 1) * size, size); };
    struct Case {
        const char* what;
        int64_t damaged; // the page, in the file as written
        // What takes its place: a page of zeros or garbage, or a copy of
        // another page of the file.
        std::function<QByteArray()> instead;
    };
    const auto zeros = [&] { return QByteArray(size, '\0'); };
    const auto garbage = [&] { return QByteArray(size, '\xa5'); };
    const auto copyOf = [&](int64_t other) { return [&, other] { return page(other); }; };
    const std::vector<int64_t> elementLeaves = pages.pages("elements", "leaf");
    const std::vector<int64_t> entryLeaves = pages.pages("entries", "leaf");
    const int64_t piecesLeaf = middle(piecesLeaves);
    const Case cases[] = {
        {"a leaf of sentences, zeroed", piecesLeaf, zeros},
        {"a leaf of sentences starting a session, the one before ending on the page before", middle(sessionStarts),
         garbage},
        {"an interior page of the sentences' tree, zeroed", middle(piecesInterior), zeros},
        {"the sentences' root page, zeroed", piecesRoot, zeros},
        {"page 1, the header and the schema, zeroed", 1, zeros},
        {"page 1 replaced by a leaf of sentences", 1, copyOf(piecesLeaf)},
        {"a leaf of the schema past page 1, zeroed", middle(pages.pages("sqlite_schema", "leaf")), zeros},
        {"a leaf of the sessions' rows, zeroed", middle(elementLeaves), zeros},
        {"a leaf of the settings, zeroed", entryLeaves.empty() ? 0 : entryLeaves.front(), zeros},
        {"an overflow page of a long setting, zeroed", middle(pages.pages("entries", "overflow")), zeros},
        {"a leaf of the index of the sessions' order, zeroed", middle(pages.pages("elements_in_order", "leaf")),
         zeros},
        {"a leaf of sentences replaced by the one before it", piecesLeaf, copyOf(piecesLeaf - 1)},
        {"a leaf of sentences replaced by one far from it", piecesLeaf, copyOf(piecesLeaves.front())},
        {"the sentences' root replaced by a copy of one of its leaves", piecesRoot, copyOf(piecesLeaf)},
        {"an interior page of the sentences' tree replaced by another", middle(piecesInterior),
         copyOf(piecesInterior.front())},
        {"a leaf of the sessions' rows replaced by a leaf of sentences", middle(elementLeaves), copyOf(piecesLeaf)},
    };
    const std::vector<int64_t> namesIndex = pages.pages("sqlite_autoindex_entries_1", "leaf");
    ASSERT_EQ(namesIndex.size(), 1u);

    Watchdog watchdog(std::chrono::seconds(60));
    for (const Case& c : cases) {
        for (const Met met : {Met::atOpen, Met::byReading}) {
            const std::string what = std::string(c.what) + (met == Met::atOpen ? ", met at open" : ", met by reading");
            SCOPED_TRACE(what);
            watchdog.step(what);
            ASSERT_GT(c.damaged, 0) << "no such page";
            QByteArray damaged = whole;
            damaged.replace((c.damaged - 1) * size, size, c.instead());
            if (met == Met::atOpen)
                damaged.replace((namesIndex.front() - 1) * size, size, zeros());
            const std::set<int64_t> lostPages{c.damaged};
            const std::vector<std::string> mustKeep = sessionsKept(pages, lostPages);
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
            EXPECT_TRUE(missing.empty()) << "sessions none of whose rows lay on the page, lost: " << ::testing::PrintToString(missing);
            EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(),
                                       [&](const std::string& a, const std::string& b) { return idOf.at(a) < idOf.at(b); }))
                << "in the order they were written";
            std::vector<QString> settingsLost;
            std::vector<std::string> settingsNotKept; // not as they were, though their rows were not on the page
            for (const auto& [name, value] : plain) {
                const json stored = defaults().get(Defaults::Key<json>{name, nullptr});
                const bool onThePage =
                    std::find(settingsOnThePage.begin(), settingsOnThePage.end(), name) != settingsOnThePage.end();
                if (stored == nullptr && onThePage)
                    settingsLost.push_back(name);
                else if (stored != value)
                    settingsNotKept.push_back(name.toStdString() + (stored == nullptr ? " (lost)" : " (changed)"));
            }
            EXPECT_TRUE(settingsNotKept.empty()) << ::testing::PrintToString(settingsNotKept);

            const size_t lost = size_t(kSessions) - listed.size();
            if (lost == 0 && settingsLost.empty() && notices.told().isEmpty()) {
                EXPECT_TRUE(keptAside().isEmpty()) << "nothing lost, nothing said, nothing made again";
                continue;
            }
            ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
            const QString message = notices.told().front();
            if (lost == 0)
                EXPECT_FALSE(message.contains(QStringLiteral("会话记录"))) << message.toStdString();
            else
                EXPECT_TRUE(message.contains(QStringLiteral("会话记录中的 %1 项").arg(lost))) << message.toStdString();
            // A setting lost is named, unless the index of the names was
            // damaged too: then it is something that cannot be named.
            for (const QString& name : settingsLost) {
                EXPECT_TRUE(message.contains(met == Met::byReading ? wordsFor(name) : QStringLiteral("其他一些无法辨认的内容")))
                    << name.toStdString() << ": " << message.toStdString();
            }
            if (lost == 0 && settingsLost.empty()) {
                EXPECT_TRUE(message.contains(QStringLiteral("所有设置和记录都已恢复"))) << message.toStdString();
            }
            ASSERT_EQ(keptAside().size(), 1);
            EXPECT_TRUE(readFile(QFileInfo(path).absolutePath() + "/" + keptAside().front()) == damaged)
                << "the damaged file kept byte for byte";
        }
    }
}
