// A store file damaged by a bad sector, a torn copy or a hostile hand, as the
// store opens and reads it.

#include "defaults_fixture.h"
#include "store_pages.h"

#include "api/preference_keys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;
using namespace storepages;

namespace {

const QString kHistory = QStringLiteral("historysu7");
const Defaults::Key<int> kFontSize{QStringLiteral("fontSize"), 14};
const Defaults::OptionalKey<json> kProfile{QStringLiteral("userInfo")};
const Defaults::OptionalKey<json> kTranslateSetting{QStringLiteral("translateSettingu7")};

// What meets the damage first in the run.
enum class FirstUse { rowsRead, listDecoded, sessionWritten };

class DamagedStoreTest : public DefaultsFixture {
protected:
    // A signed-in user's store, its 50 sessions written one at a time as a
    // running session's writer writes them, as a run that was killed leaves
    // it: the last session's last write is in the log only.
    void storeFiftySessions() {
        defaults().set(kProfile, json{{"userId", "u7"}, {"name", "七"}});
        defaults().set(kTranslateSetting, json{{"from", "zh"}, {"to", "en"}});
        defaults().set(kFontSize, 20);
        for (int n = 0; n < 50; ++n) {
            json session = sessionOf(n);
            if (n == 49)
                session["models"].erase(session["models"].begin() + 300, session["models"].end());
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(session), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        reopen().setListElement(kHistory, QStringLiteral("s49"), Defaults::elementText(sessionOf(49)), true);
        defaults().waitForWrites();
        std::map<QString, QByteArray> killed;
        for (const char* companion : {"", "-wal", "-shm"})
            killed[path + QLatin1String(companion)] = readFile(path + QLatin1String(companion));
        Defaults::setShared(nullptr);
        for (const auto& [name, bytes] : killed)
            writeFile(name, bytes);
        ASSERT_GT(killed[path + "-wal"].size(), 32 + 24 + 1024) << "frames in the log";
        readSessionIds();
        ASSERT_EQ(sessionsById.size(), 50u);
    }
    // Overwrites the pages from `page` on (numbered from 1) with what a bad
    // sector reads as.
    void overwritePages(int64_t page, int count) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek((page - 1) * 1024));
        ASSERT_EQ(file.write(QByteArray(count * 1024, '\xa5')), count * 1024);
    }
    QStringList keptAside() const {
        QStringList files = filesBeside(QStringLiteral("preferences.sqlite.corrupt-*"));
        files.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm")); });
        return files;
    }

    // A store of 8 sessions of one to four pieces each; closed, so the file
    // holds all.
    static constexpr int kSmallSessions = 8;
    static json smallSession(int n) { return sessionOf(n, 6 + 4 * n); }
    void storeSmallSessions() {
        defaults().set(kFontSize, 20);
        for (int n = 0; n < kSmallSessions; ++n)
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(smallSession(n)),
                                      true);
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        readSessionIds();
        ASSERT_EQ(sessionsById.size(), size_t(kSmallSessions));
    }
    void readSessionIds() {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement ids(db, "SELECT id, fileName FROM elements");
        while (ids.executeStep())
            sessionsById[ids.getColumn(0).getInt64()] = ids.getColumn(1).getString();
    }
    // The sessions none of whose rows (its element's row, its pieces) lay on
    // a damaged page of the file as it was written: those a damaged copy of
    // it must still give, whole, in the order they were written.
    std::vector<std::string> sessionsClearOf(const StoredPages& pages, const std::set<int64_t>& damaged) const {
        std::vector<std::string> kept;
        for (const auto& [id, fileName] : sessionsById) {
            if (!onAny(pages.sessionPages(id), damaged))
                kept.push_back(fileName);
        }
        return kept;
    }

    std::map<int64_t, std::string> sessionsById; // in the order they were written
};

// The sessions the history lists, read as the history list reads them: by
// their ends (a saved session's text starts with its "fileName"), or the
// list decoded as one value.
std::vector<std::string> historyRead(bool byEnds) {
    std::vector<std::string> names;
    if (byEnds) {
        Defaults::shared().forEachElementEnds(kHistory, 1024, [&](const Defaults::ElementEnds& ends) {
            const std::string_view start = "{\"fileName\":\"";
            EXPECT_TRUE(ends.head.starts_with(start)) << ends.head.substr(0, 40);
            const std::string_view rest = ends.head.substr(start.size());
            names.emplace_back(rest.substr(0, rest.find('"')));
            return Defaults::EndsAnswer::next;
        });
    } else {
        for (const json& session : Defaults::shared().get(Defaults::Key<std::vector<json>>{kHistory, {}}))
            names.push_back(session.at("fileName").get<std::string>());
    }
    return names;
}

} // namespace

// 4 KiB of a 50-session store overwritten (a bad sector, a torn copy): the
// store is made again from every row that reads, so the history lists every
// session a row-by-row reading of the file finds whole; the damaged file is
// kept aside once and the user told once what was lost, by its name; the
// next start finds a whole store and says nothing.
TEST_F(DamagedStoreTest, EveryRowThatReadsIsReadAndTheDamageIsSaidOnce) {
    struct Case {
        const char* what;
        // The first page damaged and how many, in the file as written.
        std::function<std::pair<int64_t, int>(const QString&)> pages;
        enum { sessions, settings, nothing } lost;
    };
    const Case cases[] = {
        {"four pages of sentences in the middle",
         [](const QString& file) {
             // Four pages in a row that all hold sentences, the middle ones.
             const std::vector<int64_t> leaves = pagesOf(file, "pieces", "leaf");
             std::vector<int64_t> starts;
             for (size_t i = 0; i + 3 < leaves.size(); ++i) {
                 if (leaves[i + 3] == leaves[i] + 3)
                     starts.push_back(leaves[i]);
             }
             return std::pair{starts.empty() ? int64_t(0) : starts[starts.size() / 2], 4};
         },
         Case::sessions},
        {"the page of the settings",
         [](const QString& file) {
             const std::vector<int64_t> pages = pagesOf(file, "entries", "leaf");
             return std::pair{pages.size() == 1 ? pages.front() : int64_t(0), 1};
         },
         Case::settings},
        {"the index of the settings' names, which opening the store reads",
         [](const QString& file) {
             const std::vector<int64_t> pages = pagesOf(file, "sqlite_autoindex_entries_1", "leaf");
             return std::pair{pages.size() == 1 ? pages.front() : int64_t(0), 1};
         },
         Case::nothing},
    };
    storeFiftySessions();
    const QByteArray whole = readFile(path);
    const QByteArray wholeLog = readFile(path + "-wal");
    const StoredPages wholePages(path);
    // Pages the log holds are read from the log: damage to the file's copy
    // of them takes nothing.
    const std::set<int64_t> inLog = pagesInLog(wholeLog);
    for (const Case& c : cases) {
        for (const FirstUse use : {FirstUse::rowsRead, FirstUse::listDecoded, FirstUse::sessionWritten}) {
            if (c.lost == Case::nothing && use != FirstUse::rowsRead)
                continue; // met at open, whatever comes first
            SCOPED_TRACE(std::string(c.what) + (use == FirstUse::rowsRead      ? ", the history's rows read first"
                                                : use == FirstUse::listDecoded ? ", the list decoded first"
                                                                               : ", a session written first"));
            Defaults::setShared(nullptr);
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            QDir().mkpath(QFileInfo(path).absolutePath());
            writeFile(path, whole);
            writeFile(path + "-wal", wholeLog);
            const auto [first, count] = c.pages(path);
            ASSERT_GT(first, 0) << "no such pages";
            overwritePages(first, count);
            const QByteArray damaged = readFile(path);
            const QByteArray damagedLog = readFile(path + "-wal");
            std::set<int64_t> damagedPages;
            for (int64_t page = first; page < first + count; ++page) {
                if (!inLog.contains(page))
                    damagedPages.insert(page);
            }
            const std::vector<std::string> readable = sessionsClearOf(wholePages, damagedPages);
            if (c.lost != Case::sessions) {
                EXPECT_EQ(readable.size(), 50u);
            } else {
                EXPECT_LT(readable.size(), 50u) << "the damage took no session";
                EXPECT_GE(readable.size(), 45u);
            }

            DamageNotices notices;
            reopen();
            std::vector<std::string> listed = readable;
            if (use == FirstUse::sessionWritten) {
                // A running session writes its session again: one the damage
                // took (else the first) is written whole again.
                std::string name = "s0";
                for (const auto& [id, fileName] : sessionsById) {
                    if (std::find(readable.begin(), readable.end(), fileName) == readable.end()) {
                        name = fileName;
                        break;
                    }
                }
                defaults().setListElement(kHistory, QString::fromStdString(name),
                                          Defaults::elementText(sessionOf(std::stoi(name.substr(1)))), true);
                defaults().waitForWrites();
                EXPECT_EQ(defaults().lastElementWrite(kHistory, QString::fromStdString(name)),
                          Defaults::ElementWriteState::onDisk);
                if (std::find(listed.begin(), listed.end(), name) == listed.end())
                    listed.push_back(name);
            }
            EXPECT_EQ(historyRead(use != FirstUse::listDecoded), listed);
            if (c.lost == Case::settings) {
                EXPECT_EQ(defaults().get(kFontSize), 14);
                EXPECT_FALSE(defaults().get(kProfile));
            } else {
                EXPECT_EQ(defaults().get(kFontSize), 20);
                EXPECT_EQ(defaults().get(kProfile), (json{{"userId", "u7"}, {"name", "七"}}));
                EXPECT_TRUE(defaults().get(kTranslateSetting));
            }
            ASSERT_EQ(keptAside().size(), 1);
            EXPECT_TRUE(readFile(QFileInfo(path).absolutePath() + "/" + keptAside().front()) == damaged)
                << "kept byte for byte";
            EXPECT_TRUE(readFile(QFileInfo(path).absolutePath() + "/" + keptAside().front() + "-wal") == damagedLog)
                << "its log kept byte for byte";
            ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
            const QString message = notices.told().front();
            EXPECT_TRUE(message.contains(keptAside().front())) << message.toStdString();
            if (c.lost == Case::nothing) {
                // A page that cannot be read: nothing named lost, and never
                // "all restored" either.
                EXPECT_FALSE(message.contains(QStringLiteral("未能恢复：")) ||
                             message.contains(QStringLiteral("所有设置和记录都已恢复")))
                    << message.toStdString();
            } else if (c.lost == Case::settings) {
                for (const char* lost : {"账号信息", "翻译设置", "“fontSize”"})
                    EXPECT_TRUE(message.contains(QString::fromUtf8(lost))) << message.toStdString();
                EXPECT_FALSE(message.contains(QStringLiteral("会话记录"))) << message.toStdString();
            } else {
                EXPECT_TRUE(message.contains(QStringLiteral("会话记录中的 %1 项").arg(50 - readable.size())))
                    << message.toStdString();
            }

            // The next start: a whole store, nothing said, nothing kept again.
            DamageNotices later;
            reopen();
            EXPECT_EQ(historyRead(true), listed);
            EXPECT_EQ(historyRead(false), listed);
            defaults().setListElement(kHistory, QStringLiteral("s50"), Defaults::elementText(sessionOf(50)), true);
            defaults().waitForWrites();
            EXPECT_EQ(defaults().lastElementWrite(kHistory, QStringLiteral("s50")), Defaults::ElementWriteState::onDisk);
            reopen();
            std::vector<std::string> withNew = listed;
            withNew.push_back("s50");
            EXPECT_EQ(historyRead(true), withNew);
            EXPECT_TRUE(later.told().isEmpty()) << later.told().join('\n').toStdString();
            EXPECT_EQ(keptAside().size(), 1);
        }
    }
}

// An element at the last place a number holds, or a list starting at the
// first (only a hostile file holds either): an element appended reads last,
// a list carried in front reads first; the list's places are numbered again
// rather than counted past the end of the numbers.
TEST_F(DefaultsFixture, PlacesAtTheEndsOfTheNumbersAreNumberedAgain) {
    const auto session = [](const char* fileName) { return json{{"fileName", fileName}}; };
    const Defaults::Key<std::vector<json>> profileLess{QStringLiteral("historys987.0"), {}};
    const Defaults::Key<std::vector<json>> carriedTo{QStringLiteral("historys987"), {}};

    // Appended after the last place there is.
    for (const char* fileName : {"a", "b"})
        defaults().setListElement(kHistory, QString::fromLatin1(fileName), Defaults::elementText(session(fileName)), true);
    defaults().waitForWrites();
    Defaults::setShared(nullptr);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE elements SET position = 9223372036854775807 WHERE fileName = 'b'");
    }
    reopen().setListElement(kHistory, QStringLiteral("c"), Defaults::elementText(session("c")), true);
    defaults().waitForWrites();
    EXPECT_EQ(storedValue(kHistory), json::array({session("a"), session("b"), session("c")}));

    // Carried in front of the first place there is.
    defaults().set(kProfile, json{{"userId", "987.0"}});
    defaults().set(profileLess, {session("x"), session("y")});
    defaults().set(carriedTo, {session("p"), session("q")});
    Defaults::setShared(nullptr);
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE elements SET position = -9223372036854775807 WHERE list = 'historys987' AND fileName = 'p'");
    }
    EXPECT_EQ(reopen().carryWholeNumberUserIds(), QStringList{QStringLiteral("historys987")});
    EXPECT_EQ(storedValue(carriedTo.name), json::array({session("x"), session("y"), session("p"), session("q")}));
}

// An empty file in the store's place (a copy that stopped, a full disk)
// where the folder shows a store was there before: kept aside with what is
// beside it, and the user told, instead of a new user's start without a
// word. An empty file alone is a new user's store.
TEST_F(DamagedStoreTest, AnEmptyStoreWhereOneWasBeforeIsKeptAsideAndSaid) {
    const QString folder = QFileInfo(path).absolutePath();
    defaults().set(kFontSize, 20);
    defaults().waitForWrites();
    const QByteArray log = readFile(path + QStringLiteral("-wal"));
    ASSERT_FALSE(log.isEmpty()) << "an open store's log";
    struct Case {
        const char* what;
        const char* besideName; // none: nothing beside the empty file
        QByteArray besideBytes;
    };
    const Case cases[] = {
        {"its log beside it", "preferences.sqlite-wal", log},
        {"a store kept aside before", "preferences.sqlite.corrupt-20260101000000000", "SQLite format 3"},
        {"the earlier document carried", "preferences.json.carried-20260101000000000", "{\"values\": {}}"},
        {"nothing beside it", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Defaults::setShared(nullptr);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        writeFile(path, {});
        if (c.besideName)
            writeFile(folder + "/" + QString::fromLatin1(c.besideName), c.besideBytes);

        DamageNotices notices;
        Defaults& store = reopen();
        EXPECT_EQ(store.get(kFontSize), 14) << "started empty";
        store.set(kFontSize, 22);
        EXPECT_EQ(reopen().get(kFontSize), 22);
        if (!c.besideName) {
            EXPECT_TRUE(notices.told().isEmpty()) << notices.told().join('\n').toStdString();
            EXPECT_TRUE(keptAside().isEmpty());
            continue;
        }
        QStringList aside = keptAside();
        aside.removeAll(QString::fromLatin1(c.besideName));
        ASSERT_EQ(aside.size(), 1) << aside.join(' ').toStdString();
        const QString empty = aside.front();
        EXPECT_EQ(QFileInfo(folder + "/" + empty).size(), 0);
        if (c.besideBytes == log)
            EXPECT_TRUE(readFile(folder + "/" + empty + "-wal") == log) << "the log kept as it was";
        else
            EXPECT_TRUE(readFile(folder + "/" + QString::fromLatin1(c.besideName)) == c.besideBytes);
        ASSERT_EQ(notices.told().size(), 1);
        EXPECT_TRUE(notices.told().front().contains(QStringLiteral("空的"))) << notices.told().front().toStdString();
        EXPECT_TRUE(notices.told().front().contains(empty)) << notices.told().front().toStdString();
    }
}

// Every page of a small store damaged in turn (zeroed, overwritten with
// garbage, or replaced by a copy of another page: the one before it, or one
// far from it), with the index of the settings' names zeroed too so that
// opening meets the damage and the store is made again each time: the
// history then lists, whole, every session whose own pieces all read one by
// one, and nothing else (nothing cut, nothing made up), and the user is
// told the number of sessions lost. Each rebuild ends within a bound the
// test's watchdog keeps.
TEST_F(DamagedStoreTest, EveryPageDamagedInTurnLosesOnlyTheSessionsItHeld) {
    storeSmallSessions();
    const auto session = smallSession;
    const QByteArray whole = readFile(path);
    ASSERT_TRUE(QFileInfo(path + "-wal").size() == 0 || !QFileInfo::exists(path + "-wal"));
    const int64_t pages = whole.size() / 1024;
    const std::vector<int64_t> namesIndex = pagesOf(path, "sqlite_autoindex_entries_1", "leaf");
    ASSERT_EQ(namesIndex.size(), 1u);
    const StoredPages wholePages(path);
    ASSERT_GE(pages, 2 * kSmallSessions) << "a store of a few pages a session";

    // Each damaged file, by what was done to it, and the pages damaged.
    struct Damaged {
        std::string what;
        QByteArray bytes;
        std::set<int64_t> pages;
    };
    std::vector<Damaged> damagedFiles;
    const auto pageAt = [&](int64_t n) { return whole.mid((n - 1) * 1024, 1024); };
    enum class Harm { zeroed, garbage, copyOfTheOneBefore, copyOfOneFarAway };
    for (int64_t page = 1; page <= pages; ++page) {
        for (const Harm harm : {Harm::zeroed, Harm::garbage, Harm::copyOfTheOneBefore, Harm::copyOfOneFarAway}) {
            QByteArray damaged = whole;
            damaged.replace((page - 1) * 1024, 1024,
                            harm == Harm::zeroed               ? QByteArray(1024, '\0')
                            : harm == Harm::garbage            ? QByteArray(1024, '\xa5')
                            : harm == Harm::copyOfTheOneBefore ? pageAt(page > 1 ? page - 1 : 2)
                                                               : pageAt((page - 1 + pages / 2) % pages + 1));
            const auto [tree, kind] = wholePages.pageOf(page);
            damagedFiles.push_back({"page " + std::to_string(page) + " of " + std::to_string(pages) + " (" +
                                        (tree.empty() ? std::string("free") : tree + " " + kind) + ")" +
                                        (harm == Harm::zeroed               ? " zeroed"
                                         : harm == Harm::garbage            ? " overwritten with garbage"
                                         : harm == Harm::copyOfTheOneBefore ? " replaced by the page before it"
                                                                            : " replaced by a page far from it"),
                                    damaged, {page}});
        }
    }
    {
        const std::vector<int64_t> leaves = pagesOf(path, "pieces", "leaf");
        QByteArray damaged = whole;
        for (const int64_t page : {leaves.front(), leaves.back()})
            damaged.replace((page - 1) * 1024, 1024, QByteArray(1024, '\0'));
        damagedFiles.push_back({"the first and the last pages of sentences zeroed", damaged, {leaves.front(), leaves.back()}});
        // The header's page count, which SQLite takes as it is while the
        // header's change counter agrees, four pages short of the file: the
        // damage of page 1 alone, which held no row.
        damaged = whole;
        const uint32_t shorter = uint32_t(pages - 4);
        for (int i = 0; i < 4; ++i)
            damaged[28 + i] = char((shorter >> (24 - 8 * i)) & 0xff);
        damaged.replace(92, 4, whole.mid(24, 4));
        damagedFiles.push_back({"a page count in the header four pages short", damaged, {1}});
    }

    Watchdog watchdog(std::chrono::seconds(60));
    for (auto& [what, damaged, damagedPages] : damagedFiles) {
        {
            SCOPED_TRACE(what);
            watchdog.step(what);
            Defaults::setShared(nullptr);
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            QDir().mkpath(QFileInfo(path).absolutePath());
            damaged.replace((namesIndex.front() - 1) * 1024, 1024, QByteArray(1024, '\0'));
            writeFile(path, damaged);
            const std::vector<std::string> mustKeep = sessionsClearOf(wholePages, damagedPages);

            DamageNotices notices;
            reopen();
            std::vector<std::string> listed;
            for (const json& one : defaults().get(Defaults::Key<std::vector<json>>{kHistory, {}})) {
                listed.push_back(one.value("fileName", ""));
                EXPECT_TRUE(listed.back().size() > 1 && one == session(std::stoi(listed.back().substr(1))))
                    << listed.back() << " listed as it was stored";
            }
            std::vector<std::string> missing;
            for (const std::string& name : mustKeep) {
                if (std::find(listed.begin(), listed.end(), name) == listed.end())
                    missing.push_back(name);
            }
            EXPECT_TRUE(missing.empty()) << "lost, though none of their rows lay on the damaged page: "
                                         << ::testing::PrintToString(missing);
            EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const std::string& a, const std::string& b) {
                return std::stoi(a.substr(1)) < std::stoi(b.substr(1));
            })) << "in the order they were written";
            ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
            const QString message = notices.told().front();
            if (message.contains(QStringLiteral("无法读取")))
                continue; // set aside whole: only where nothing had to be kept, as above
            const size_t lost = size_t(kSmallSessions) - listed.size();
            if (lost == 0)
                EXPECT_FALSE(message.contains(QStringLiteral("会话记录"))) << message.toStdString();
            else
                EXPECT_TRUE(message.contains(QStringLiteral("会话记录中的 %1 项").arg(lost))) << message.toStdString();
        }
    }
}

// A page of sentences in the place of the one before it (a torn write),
// which SQLite itself does not see: reading the history finds a piece out
// of its place and says so, and the store is made again from what reads,
// rather than the history read as a list that no longer decodes, or a
// session cut or joined from another's.
TEST_F(DamagedStoreTest, APageInThePlaceOfAnotherIsFoundByReadingTheHistory) {
    storeSmallSessions();
    const QByteArray whole = readFile(path);
    const StoredPages wholePages(path);
    for (const int64_t page : pagesOf(path, "pieces", "leaf")) {
        SCOPED_TRACE("page " + std::to_string(page) + " replaced by the page before it");
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray damaged = whole;
        damaged.replace((page - 1) * 1024, 1024, whole.mid((page - 2) * 1024, 1024));
        writeFile(path, damaged);
        const std::vector<std::string> readable = sessionsClearOf(wholePages, {page});

        DamageNotices notices;
        reopen();
        EXPECT_EQ(historyRead(false), readable);
        EXPECT_EQ(notices.told().size(), 1);
    }
}

namespace {

// The value of a plain entry in a store file, read as it stands.
std::string entryIn(const QString& file, const char* name) {
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT CAST(value AS TEXT) FROM entries WHERE name = ?");
    query.bind(1, name);
    return query.executeStep() ? query.getColumn(0).getString() : std::string();
}

} // namespace

// Two copies of the program on one store (another login, another TMPDIR):
// the one that meets the damage makes the store again while it holds the
// store's lock, and the other's later writes go to the store made again,
// not to the file set aside; the other reads the new store and does not
// make it again. Where the other copy holds the lock, the store is not made
// again under it: what reads is read, a copy kept and said.
TEST_F(DamagedStoreTest, AnotherCopyOfTheProgramWritesToTheStoreMadeAgain) {
    storeSmallSessions();
    const QByteArray whole = readFile(path);
    const std::vector<int64_t> leaves = pagesOf(path, "pieces", "leaf");
    ASSERT_GE(leaves.size(), 3u);
    const StoredPages wholePages(path);
    const auto damageAFile = [&] {
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray damaged = whole;
        damaged.replace((leaves[1] - 1) * 1024, 1024, QByteArray(1024, '\xa5'));
        writeFile(path, damaged);
        return damaged;
    };
    {
        SCOPED_TRACE("the other copy writes after the store was made again");
        // The other copy started on the whole store (its start's check
        // found nothing); the page is damaged under it.
        const QByteArray damaged = damageAFile();
        writeFile(path, whole);
        const std::vector<std::string> readable = sessionsClearOf(wholePages, {leaves[1]});
        ASSERT_LT(readable.size(), size_t(kSmallSessions));
        platform::MemoryKeychain otherKeychain;
        Defaults other(path, otherKeychain);
        other.set(kFontSize, 21);
        other.waitForWrites();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek((leaves[1] - 1) * 1024));
            ASSERT_EQ(file.write(damaged.mid((leaves[1] - 1) * 1024, 1024)), 1024);
        }

        DamageNotices notices;
        reopen();
        EXPECT_EQ(historyRead(false), readable);
        ASSERT_EQ(keptAside().size(), 1);
        const QString aside = QFileInfo(path).absolutePath() + "/" + keptAside().front();

        other.set(kFontSize, 22);
        other.waitForWrites();
        EXPECT_EQ(entryIn(path, "fontSize"), "22") << "written to the store in place";
        EXPECT_EQ(entryIn(aside, "fontSize"), "21") << "the file set aside as it was";
        Defaults::setShared(nullptr);
        EXPECT_EQ(reopen().get(kFontSize), 22);
        std::vector<std::string> otherReads;
        for (const json& session : other.get(Defaults::Key<std::vector<json>>{kHistory, {}}))
            otherReads.push_back(session.value("fileName", ""));
        EXPECT_EQ(otherReads, readable);
        EXPECT_EQ(keptAside().size(), 1) << "made again once";
        EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
    }
    {
        SCOPED_TRACE("the file made again under a write of the other copy");
        damageAFile();
        QFile::remove(path);
        writeFile(path, whole); // a whole store, this time
        platform::MemoryKeychain otherKeychain;
        Defaults other(path, otherKeychain);
        other.set(kFontSize, 21);
        other.waitForWrites();
        // Another copy puts a store made again in its place while this one
        // is in the middle of writing a session.
        const QString setAside = path + QStringLiteral(".corrupt-test");
        bool replacedOnce = false;
        Defaults::setPieceWrittenHook([&](size_t) {
            if (std::exchange(replacedOnce, true))
                return;
            for (const char* companion : {"", "-wal", "-shm"}) {
                if (QFileInfo::exists(path + QLatin1String(companion))) {
                    ASSERT_TRUE(QFile::rename(path + QLatin1String(companion), setAside + QLatin1String(companion)));
                }
            }
            writeFile(path + ".new", whole);
            ASSERT_TRUE(QFile::rename(path + ".new", path));
        });
        other.setListElement(kHistory, QStringLiteral("s8"), Defaults::elementText(smallSession(8)), true);
        other.waitForWrites();
        Defaults::setPieceWrittenHook(nullptr);
        EXPECT_EQ(other.lastElementWrite(kHistory, QStringLiteral("s8")), Defaults::ElementWriteState::onDisk);
        std::vector<std::string> names;
        for (const auto& [id, fileName] : sessionsById)
            names.push_back(fileName);
        names.push_back("s8");
        EXPECT_EQ(reopen().get(Defaults::Key<std::vector<json>>{kHistory, {}}).size(), names.size())
            << "the session written to the new store";
        SQLite::Database old(setAside.toStdString(), SQLite::OPEN_READONLY);
        EXPECT_EQ(old.execAndGet("SELECT count(*) FROM elements WHERE fileName = 's8'").getInt(), 0)
            << "nothing written to the file set aside";
    }
    {
        SCOPED_TRACE("the other copy holds the store's lock");
        const QByteArray damaged = damageAFile();
        BusyWaitFor shortWait(300);
        HeldWriteLock lock(path);
        DamageNotices notices;
        reopen();
        (void)historyRead(false);
        ASSERT_EQ(notices.told().size(), 1);
        EXPECT_TRUE(notices.told().front().contains(QStringLiteral("按未设置处理"))) << notices.told().front().toStdString();
        EXPECT_FALSE(QFileInfo::exists(path + ".rebuilding"));
        lock.release();
        Defaults::setShared(nullptr);
        EXPECT_TRUE(readFile(path) == damaged) << "the store in place as it was";
    }
}
