// A signed-in user's store (the saved sessions and the node list the home
// window writes at every start) cut short: every session whose pieces read
// is listed again, its list told by the lists' owners, judged against the
// pages each session's rows lay on before the cut (store_pages.h).

#include "history/saved_session_list.h"

#include "api/secret_list_model.h"
#include "store/store_pages.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace storepages;

const QString kList = QStringLiteral("historysu7");
const QString kNodes = QStringLiteral("secretList");

VtHistoryListModel sessionNamed(int n, int lines) {
    VtHistoryListModel session;
    session.timeStr = 1765533600 + n;
    session.title = QStringLiteral("会话 %1").arg(n);
    session.time = QStringLiteral("2026-12-12 10:00:00");
    session.fileName = QStringLiteral("s%1").arg(n);
    session.type = 1;
    for (int i = 0; i < lines; ++i) {
        VtTranslationHistoryDetailsModel line;
        line.index = i;
        line.time = QStringLiteral("2026-12-12 10:00:01");
        line.sourceText = QStringLiteral("第%1句，和平常的一句话差不多长。").arg(i);
        line.resultText = QStringLiteral("Sentence %1 of session %2.").arg(i).arg(n);
        session.models.push_back(line);
    }
    return session;
}

// The node list as the home window writes it at every start.
std::vector<json> nodes() {
    std::vector<json> list;
    for (int n = 0; n < 4; ++n)
        list.push_back({{"area", "cn"}, {"enName", "node"}, {"isHeight", 0}, {"key", "k" + std::to_string(n)},
                        {"name", "节点"}, {"platform", 1}, {"target", n}, {"local", 0}});
    return list;
}

class DamagedStoreSessionsTest : public DefaultsFixture {
protected:
    void SetUp() override {
        Defaults::setListOwners({SavedSessionList::listOwner(), SecretListModel::listOwner()});
        DefaultsFixture::SetUp();
    }
    void TearDown() override {
        DefaultsFixture::TearDown();
        Defaults::setListOwners({});
    }

    // The document an earlier version kept: the profile, settings, the
    // node list and `count` sessions, carried at the first start.
    void carryEarlierDocument(int count) {
        json values = {{"userInfo", {{"userId", "u7"}}}, {kNodes.toStdString(), nodes()}};
        for (int n = count; n < 60; ++n) {
            const QString name = QStringLiteral("setting%1").arg(n);
            settings[name] = std::string(60 + n % 50, char('a' + n % 26));
            values[name.toStdString()] = settings[name];
        }
        json sessions = json::array();
        for (int n = 0; n < count; ++n) {
            const QString name = QStringLiteral("setting%1").arg(n);
            settings[name] = std::string(60 + n % 50, char('a' + n % 26));
            values[name.toStdString()] = settings[name];
            written.push_back(sessionNamed(n, 30));
            sessions.push_back(written.back());
        }
        values[kList.toStdString()] = sessions;
        writeDocument(QByteArray::fromStdString(json{{"values", values}}.dump()));
        ASSERT_EQ(SavedSessionList::load(kList).sessions.size(), size_t(count));
    }
    // A later start as the program makes it: the node list written again,
    // then `count` sessions saved.
    void aStart(int count) {
        defaults().set(Defaults::Key<std::vector<json>>{kNodes, {}}, nodes());
        for (int n = int(written.size()), end = n + count; n < end; ++n) {
            written.push_back(sessionNamed(n, 30));
            ASSERT_TRUE(SavedSessionList::appendSession(kList, written.back()));
        }
        defaults().waitForWrites();
    }

    std::map<QString, json> settings;
    std::vector<VtHistoryListModel> written;
};

} // namespace

// A store carried from an earlier version's document and written by later
// starts (each writes the node list again, then saves sessions), cut in
// half with the log of a start that was killed beside it and with its log
// folded in, and cut just before the first page of settings or elements:
// every session whose pieces all lay on pages
// that still read is listed as it was written, though its own row, its
// index cells and its list's entry were lost (two lists in the file: the
// sessions' text tells them from the nodes'); none is made up; every
// setting whose row still reads is kept; the file is never taken for
// another program's; a count the notice gives is the count missing.
TEST_F(DamagedStoreSessionsTest, ACutStoreKeepsEverySessionWhosePiecesRead) {
    carryEarlierDocument(10);
    for (int start = 0; start < 4; ++start) {
        reopen();
        aStart(10);
    }
    Defaults::setShared(nullptr);
    reopen();
    aStart(2);
    std::map<std::string, QByteArray> killed;
    for (const char* companion : {"", "-wal", "-shm"})
        killed[companion] = readFile(path + QLatin1String(companion));
    Defaults::setShared(nullptr);
    ASSERT_GT(killed["-wal"].size(), 0);

    // Where the file is cut: in half, or just before the first page that
    // holds a row of the settings or of the elements.
    enum class Cut { half, beforeTheRows };
    struct Case {
        const char* what;
        std::map<std::string, QByteArray> files;
        Cut cut;
    };
    const Case cases[] = {
        {"with the log of a killed start, cut in half", killed, Cut::half},
        {"its log folded in, cut in half", {}, Cut::half},
        {"its log folded in, cut before the first page of settings or elements", {}, Cut::beforeTheRows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<std::string, QByteArray> before = c.files;
        if (before.empty()) {
            // The killed start's log written into the file, as a clean end does.
            Defaults::setShared(nullptr);
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            QDir().mkpath(QFileInfo(path).absolutePath());
            for (const auto& [companion, bytes] : killed)
                writeFile(path + QLatin1String(companion.c_str()), bytes);
            {
                SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
                db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            }
            before = {{"", readFile(path)}};
        }
        Defaults::setShared(nullptr);
        QDir(QFileInfo(path).absolutePath()).removeRecursively();
        QDir().mkpath(QFileInfo(path).absolutePath());
        for (const auto& [companion, bytes] : before)
            writeFile(path + QLatin1String(companion.c_str()), bytes);
        // The reference: the pages each row lay on in the whole file.
        std::map<std::string, int64_t> idOf;
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            SQLite::Statement ids(db, "SELECT id, fileName FROM elements WHERE list = ?");
            ids.bind(1, kList.toStdString());
            while (ids.executeStep())
                idOf[ids.getColumn(1).getString()] = ids.getColumn(0).getInt64();
        }
        ASSERT_EQ(idOf.size(), written.size());
        const StoredPages pages(path);
        const int size = pages.pageSize();
        const std::set<int64_t> inLog = before.contains("-wal") ? pagesInLog(before.at("-wal")) : std::set<int64_t>{};
        int64_t cut = pages.pageCount() / 2;
        if (c.cut == Cut::beforeTheRows) {
            for (const char* table : {"entries", "elements"})
                cut = std::min(cut, pages.pages(table, "leaf").front() - 1);
        }
        std::set<int64_t> lostPages;
        for (int64_t page = cut + 1; page <= pages.pageCount(); ++page) {
            if (!inLog.contains(page))
                lostPages.insert(page);
        }
        std::set<std::string> mustKeep;
        size_t rowLost = 0; // of those: sessions whose own row or index cells lay past the cut
        for (const auto& [name, id] : idOf) {
            if (onAny(pages.piecePages(id), lostPages))
                continue;
            mustKeep.insert(name);
            rowLost += onAny(pages.sessionPages(id), lostPages) ? 1 : 0;
        }
        ASSERT_FALSE(mustKeep.empty());
        writeFile(path, before.at("").left(cut * size));

        Watchdog watchdog(std::chrono::seconds(60));
        watchdog.step(c.what);
        DamageNotices notices;
        reopen().waitForStartCheck();
        std::vector<std::string> listed;
        for (const VtHistoryListModel& session : SavedSessionList::load(kList).sessions) {
            listed.push_back(session.fileName.toStdString());
            const auto found = std::find_if(written.begin(), written.end(),
                                            [&](const VtHistoryListModel& one) { return one.fileName == session.fileName; });
            EXPECT_TRUE(found != written.end() && *found == session) << listed.back() << " listed as it was written";
        }
        std::vector<std::string> missing;
        for (const std::string& name : mustKeep) {
            if (std::find(listed.begin(), listed.end(), name) == listed.end())
                missing.push_back(name);
        }
        EXPECT_TRUE(missing.empty()) << "sessions whose pieces all read, lost (" << missing.size() << " of "
                                     << mustKeep.size() << ", " << rowLost << " of them with their rows lost): "
                                     << ::testing::PrintToString(missing);
        // Nothing but sessions in the sessions' list, nothing but nodes in
        // the nodes' list: no element taken for another list's.
        for (const json& element : defaults().get(Defaults::Key<std::vector<json>>{kList, {}}))
            EXPECT_TRUE(element.contains("models")) << "a session's list holds " << element.dump().substr(0, 200);
        const std::vector<json> allNodes = nodes();
        for (const json& node : defaults().get(Defaults::Key<std::vector<json>>{kNodes, {}}))
            EXPECT_TRUE(std::find(allNodes.begin(), allNodes.end(), node) != allNodes.end()) << "a node as written: " << node.dump();
        std::vector<std::string> settingsLost;
        for (const auto& [name, value] : settings) {
            if (!onAny(pages.entries().at(name.toStdString()), lostPages) &&
                defaults().get(Defaults::Key<json>{name, nullptr}) != value)
                settingsLost.push_back(name.toStdString());
        }
        EXPECT_TRUE(settingsLost.empty()) << "settings whose rows read, lost: " << ::testing::PrintToString(settingsLost);
        ASSERT_EQ(notices.told().size(), 1) << notices.told().join('\n').toStdString();
        const QString told = notices.told().front();
        EXPECT_FALSE(told.contains(QStringLiteral("无法读取"))) << "the file is the store's: " << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("所有设置和记录都已恢复"))) << told.toStdString();
        const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("会话记录中的 (\\d+) 项")).match(told);
        if (count.hasMatch()) {
            EXPECT_EQ(count.captured(1).toULongLong(), written.size() - listed.size()) << told.toStdString();
        }
    }
}
