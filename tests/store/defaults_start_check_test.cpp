// Damage that no read of the start reaches (an index, a page under a
// session not opened yet) is found by the start's check of the whole file:
// told at the start, the store made again, the file and its log kept aside
// as they were.

#include "written_sessions_fixture.h"
#include "store_pages.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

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

constexpr int kSessions = 40;
constexpr int kSentences = 60;

class StartCheckTest : public WrittenSessionsFixture {
protected:
    // 40 sessions and some settings, as a run that was killed leaves them:
    // the last session's last write in the log only.
    void storeSessions() {
        for (int n = 0; n < 40; ++n) {
            const QString name = QStringLiteral("setting%1").arg(n);
            plain[name] = std::string(50 + n, char('a' + n % 26));
            defaults().set(Defaults::Key<json>{name, nullptr}, plain[name]);
        }
        for (int n = 0; n < kSessions; ++n) {
            written.push_back(sessionOf(n, kSentences));
            defaults().setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(written.back()), true);
        }
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        readSessionIds();
        ASSERT_EQ(idOf.size(), size_t(kSessions));
    }
    // A last write in the log only, as a run killed before it closed the
    // store leaves it.
    void writeLastInTheLog() {
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
            db.exec("PRAGMA wal_autocheckpoint = 0");
            db.exec("INSERT INTO kept(name, seq, digest, value) VALUES('fontSize', 1, x'00', x'3139')");
            killed.clear();
            for (const char* companion : {"", "-wal", "-shm"})
                killed[companion] = readFile(path + QLatin1String(companion));
        }
        for (const auto& [companion, bytes] : killed)
            writeFile(path + QLatin1String(companion.c_str()), bytes);
    }

    std::map<std::string, QByteArray> killed; // the file, its log and index as the killed run left them
};

} // namespace

// Damage that the start's own reads do not meet: an index that hides rows
// (its leaf replaced by another page, one byte of it), a page of the
// settings replaced by a leaf of the schema, a leaf of sentences in the
// middle of a session overwritten or replaced by an older neighbour. Each
// is told as the store opens, before anything is read, once; the file and
// its log are kept aside byte for byte; the store made again lists every
// session and setting none of whose rows lay on a damaged page.
TEST_F(StartCheckTest, DamageAnywhereIsToldAndMadeAgainAtTheStart) {
    storeSessions();
    const StoredPages pages(path);
    const int size = pages.pageSize();
    writeLastInTheLog();
    const QByteArray whole = killed[""];
    const std::set<int64_t> inLog = pagesInLog(killed["-wal"]);

    const auto pageAt = [&](int64_t n) { return whole.mid((n - 1) * size, size); };
    const std::vector<int64_t> namesIndex = pages.pages("sqlite_autoindex_entries_1", "leaf");
    const std::vector<int64_t> inOrder = pages.pages("elements_in_order", "leaf");
    const std::vector<int64_t> schemaLeaves = pages.pages("sqlite_schema", "leaf");
    const std::vector<int64_t> entryLeaves = pages.pages("entries", "leaf");
    std::vector<int64_t> pieceLeaves;
    for (const int64_t leaf : pages.pages("pieces", "leaf")) {
        if (!inLog.contains(leaf))
            pieceLeaves.push_back(leaf);
    }
    ASSERT_EQ(namesIndex.size(), 1u);
    ASSERT_FALSE(inOrder.empty());
    ASSERT_FALSE(schemaLeaves.empty());
    ASSERT_FALSE(entryLeaves.empty());
    ASSERT_GT(pieceLeaves.size(), 10u);
    const int64_t middleLeaf = pieceLeaves[pieceLeaves.size() / 2];

    struct Case {
        const char* what;
        std::set<int64_t> damaged;
        std::function<void(QByteArray&)> harm;
    };
    const auto replaceWith = [&](int64_t page, int64_t by) {
        return [&, page, by](QByteArray& bytes) { bytes.replace((page - 1) * size, size, pageAt(by)); };
    };
    // One byte of an index's cell changed, where it names a setting or a
    // session's list: lookups by that key miss the row its table holds.
    const auto nameChanged = [&](int64_t page, const QByteArray& name) {
        return [&, page, name](QByteArray& bytes) {
            const qsizetype at = pageAt(page).indexOf(name);
            ASSERT_GE(at, 0) << name.toStdString() << " in page " << page;
            bytes[(page - 1) * size + at] = char(uint8_t(bytes.at((page - 1) * size + at)) ^ 0x02);
        };
    };
    // An index leaf's count of cells one less: its last entry missing.
    const auto lastEntryMissing = [&](int64_t page) {
        return [&, page](QByteArray& bytes) {
            const qsizetype at = (page - 1) * size + 4;
            ASSERT_GT(uint8_t(bytes.at(at)), 1);
            bytes[at] = char(uint8_t(bytes.at(at)) - 1);
        };
    };
    const std::vector<int64_t> byFile = pages.pages("elements_by_file", "leaf");
    ASSERT_FALSE(byFile.empty());
    const Case cases[] = {
        {"one byte of a setting's name in the settings' key index", {namesIndex.front()},
         nameChanged(namesIndex.front(), "setting1")},
        {"one byte of the history's name in the settings' key index", {namesIndex.front()},
         nameChanged(namesIndex.front(), kHistory.toUtf8())},
        {"the settings' key index without its last entry", {namesIndex.front()}, lastEntryMissing(namesIndex.front())},
        {"the sessions' order index without the last entry of a leaf", {inOrder.front()}, lastEntryMissing(inOrder.front())},
        {"one byte of the history's name in the sessions' file-name index", {byFile.front()},
         nameChanged(byFile.front(), kHistory.toUtf8())},
        {"the settings' key index leaf replaced by a leaf of the sessions' order",
         {namesIndex.front()},
         replaceWith(namesIndex.front(), inOrder.front())},
        {"one byte of the sessions' order index (the last cell's rowid)",
         {inOrder.front()},
         [&](QByteArray& bytes) {
             const qsizetype at = qsizetype(inOrder.front()) * size - 1;
             bytes[at] = char(uint8_t(bytes.at(at)) ^ 0x03);
         }},
        {"a leaf of the settings replaced by a leaf of the schema",
         {entryLeaves.front()},
         replaceWith(entryLeaves.front(), schemaLeaves.front())},
        {"4 KiB of noise in the middle of the sentences",
         {middleLeaf, middleLeaf + 1, middleLeaf + 2, middleLeaf + 3},
         [&](QByteArray& bytes) { bytes.replace((middleLeaf - 1) * size, 4 * size, QByteArray(4 * size, '\xa5')); }},
        {"a leaf of sentences replaced by the page before it (a torn copy)",
         {middleLeaf},
         replaceWith(middleLeaf, middleLeaf - 1)},
    };

    Watchdog watchdog(std::chrono::seconds(60));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        watchdog.step(c.what);
        for (const int64_t page : c.damaged)
            ASSERT_FALSE(inLog.contains(page)) << "the damage lies in the file, under the log";
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray damaged = whole;
        c.harm(damaged);
        writeFile(path, damaged);
        writeFile(path + "-wal", killed["-wal"]);
        writeFile(path + "-shm", killed["-shm"]);

        DamageNotices notices;
        reopen().waitForStartCheck(); // the store opened as a start opens it, and checked
        EXPECT_EQ(notices.told().size(), 1) << "told at the start, before anything is read";
        if (notices.told().size() != 1)
            continue;
        ASSERT_EQ(keptAside().size(), 1);
        const QString aside = QFileInfo(path).absolutePath() + "/" + keptAside().front();
        EXPECT_TRUE(readFile(aside) == damaged) << "the damaged file kept byte for byte";
        EXPECT_TRUE(readFile(aside + "-wal") == killed["-wal"]) << "its log kept byte for byte";

        std::vector<std::string> listed = historyListed();
        std::vector<std::string> missing;
        for (const json& session : written) {
            const std::string name = session.at("fileName");
            if (!onAny(pages.sessionPages(idOf.at(name)), c.damaged) &&
                std::find(listed.begin(), listed.end(), name) == listed.end())
                missing.push_back(name);
        }
        EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
        std::vector<std::string> settingsLost;
        for (const auto& [name, value] : plain) {
            if (!onAny(pages.entries().at(name.toStdString()), c.damaged) &&
                defaults().get(Defaults::Key<json>{name, nullptr}) != value)
                settingsLost.push_back(name.toStdString());
        }
        EXPECT_TRUE(settingsLost.empty()) << ::testing::PrintToString(settingsLost);
        EXPECT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        if (listed.size() == written.size() && std::all_of(plain.begin(), plain.end(), [&](const auto& setting) {
                return defaults().get(Defaults::Key<json>{setting.first, nullptr}) == setting.second;
            })) {
            EXPECT_TRUE(notices.told().join('\n').contains(QStringLiteral("所有设置和记录都已恢复")))
                << "nothing lost, nothing said lost: " << notices.told().join('\n').toStdString();
        }
        // What the notice names as not made again is what the store held.
        const QRegularExpression quoted(QStringLiteral("“([^”]*)”"));
        for (const QRegularExpressionMatch& name : quoted.globalMatch(notices.told().join('\n')))
            EXPECT_TRUE(plain.contains(name.captured(1))) << "the notice names “" << name.captured(1).toStdString()
                                                          << "”, which the store never held";

        DamageNotices next;
        reopen().waitForStartCheck();
        EXPECT_EQ(historyListed(), listed) << "the next start reads the store made again";
        EXPECT_TRUE(next.told().isEmpty()) << next.told().join('\n').toStdString();
    }
}

// An intact store is checked at the start and says nothing; a store that
// reads its settings while the check runs reads them again once the store
// was made again (a damaged index read them as absent).
TEST_F(StartCheckTest, ASettingReadThroughADamagedIndexReadsAgainOnceMadeAgain) {
    storeSessions();
    {
        DamageNotices notices;
        reopen().waitForStartCheck();
        EXPECT_TRUE(notices.told().isEmpty());
        EXPECT_TRUE(keptAside().isEmpty());
    }
    Defaults::setShared(nullptr);
    const StoredPages pages(path);
    const std::vector<int64_t> namesIndex = pages.pages("sqlite_autoindex_entries_1", "leaf");
    const std::vector<int64_t> inOrder = pages.pages("elements_in_order", "leaf");
    ASSERT_EQ(namesIndex.size(), 1u);
    QByteArray bytes = readFile(path);
    bytes.replace((namesIndex.front() - 1) * pages.pageSize(), pages.pageSize(),
                  bytes.mid((inOrder.front() - 1) * pages.pageSize(), pages.pageSize()));
    writeFile(path, bytes);

    DamageNotices notices;
    Defaults::setStartCheckAwaited(false); // the setting read while the check runs
    reopen();
    const QString name = plain.begin()->first;
    (void)defaults().get(Defaults::Key<json>{name, nullptr});
    defaults().waitForStartCheck();
    EXPECT_EQ(notices.told().size(), 1);
    EXPECT_EQ(defaults().get(Defaults::Key<json>{name, nullptr}), plain.begin()->second);
}
