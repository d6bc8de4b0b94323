#include "history/saved_session_list.h"

#include "store/defaults_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

using nlohmann::json;

VtHistoryListModel entry(const QString& fileName, int lines) {
    VtHistoryListModel session;
    session.timeStr = 1765533600.5;
    session.title = QStringLiteral("同声传译");
    session.time = QStringLiteral("2026-12-12 10:00:00");
    session.fileName = fileName;
    session.type = 1;
    for (int i = 0; i < lines; ++i) {
        VtTranslationHistoryDetailsModel line;
        line.index = i;
        line.sourceText = QStringLiteral("句子 %1").arg(i);
        // A new line takes the clock's second: a fixed one keeps two entries
        // made a second apart equal.
        line.time = QStringLiteral("2026-12-12 10:00:01");
        session.models.push_back(line);
    }
    return session;
}

class SavedSessionListTest : public DefaultsFixture {};

TEST_F(SavedSessionListTest, FirstSaveForAUserStoresThatOneEntryUnderTheirKey) {
    EXPECT_TRUE(SavedSessionList::load().sessions.empty());

    SavedSessionList signedOut = SavedSessionList::load();
    signedOut.sessions.push_back(entry(QStringLiteral("100"), 0));
    signedOut.save();

    defaults().set(Defaults::Key<json>{QStringLiteral("userInfo"), {}}, json{{"userId", "42"}});
    EXPECT_TRUE(SavedSessionList::load().sessions.empty()) << "another user's list";
    SavedSessionList list = SavedSessionList::load();
    list.sessions.push_back(entry(QStringLiteral("200"), 2));
    list.save();

    reopen();
    const auto mine = SavedSessionList::load().sessions;
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0], entry(QStringLiteral("200"), 2));
    EXPECT_EQ(storedValue(QStringLiteral("historys42")).size(), 1u);

    const json bare = storedValue(QStringLiteral("historys"));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].at("models"), json::array()) << "a session without lines keeps an empty list";
}

TEST_F(SavedSessionListTest, OneBadLineNeitherHidesTheOtherSessionsNorIsLostByTheNextSave) {
    json bad = entry(QStringLiteral("bad"), 1);
    bad["models"][0].erase("isOne");
    writeDocument(QByteArray::fromStdString(
        json{{"values",
              {{"historys", json::array({json(entry(QStringLiteral("a"), 1)), bad,
                                         json(entry(QStringLiteral("b"), 3))})}}}}
            .dump()));
    reopen();

    SavedSessionList list = SavedSessionList::load();
    ASSERT_EQ(list.sessions.size(), 2u);
    EXPECT_EQ(list.sessions[0].fileName, "a");
    EXPECT_EQ(list.sessions[1].fileName, "b");
    ASSERT_EQ(list.unreadable.size(), 1u);

    list.sessions.push_back(entry(QStringLiteral("c"), 1));
    list.save();

    reopen();
    const json stored = storedValue(QStringLiteral("historys"));
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[3], bad) << "the unreadable element is written back as it was";
    EXPECT_EQ(SavedSessionList::load().sessions.size(), 3u);
}

TEST_F(SavedSessionListTest, AValueThatIsNotAListReadsEmptyAndTheStoreKeepsItsOriginal) {
    const json broken = json{{"not", "a list"}};
    writeDocument(QByteArray::fromStdString(json{{"values", {{"historys", broken}}}}.dump()));
    reopen();

    SavedSessionList list = SavedSessionList::load();
    EXPECT_TRUE(list.sessions.empty());
    list.sessions.push_back(entry(QStringLiteral("new"), 1));
    list.save();

    reopen();
    EXPECT_EQ(SavedSessionList::load().sessions.size(), 1u);
    const auto kept = defaults().keptUndecodable(QStringLiteral("historys"));
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->is_array());
    EXPECT_EQ(kept->at(0), broken);
}


// A random stored list: sessions of random length (long ones are kept
// compressed in memory), each with a chance of being broken in one of the
// ways a hand-edited or older document can be.
json randomStoredList(std::mt19937& random) {
    auto pick = [&random](int below) { return int(random() % unsigned(below)); };
    json list = json::array();
    const int sessions = pick(12);
    for (int s = 0; s < sessions; ++s) {
        VtHistoryListModel session = entry(QString::number(1765533600 + s), 0);
        session.timeStr = 1765533600.0 + pick(100000) / 8.0;
        session.type = pick(3);
        // Now and then a session whose saved text is over 64 KiB.
        const int lines = pick(6) == 0 ? 300 + pick(200) : pick(4) == 0 ? 50 + pick(60) : pick(6);
        for (int i = 0; i < lines; ++i) {
            VtTranslationHistoryDetailsModel line;
            line.time = QStringLiteral("2026-12-%1 10:00:00").arg(10 + pick(20));
            line.timeStr = session.timeStr + i;
            line.sourceText = QStringLiteral("第%1句，随机的话 %2").arg(i).arg(random());
            line.resultText = QStringLiteral("sentence %1 \"quoted\"\n%2").arg(i).arg(random());
            line.segId = pick(3) == 0 ? std::nullopt : std::optional<int>(pick(1000));
            line.index = i;
            line.isMine = pick(2) == 0;
            if (pick(5) == 0) line.commentList.push_back({QStringLiteral("注"), QStringLiteral("10:00"), i});
            session.models.push_back(std::move(line));
        }
        json element = session;
        switch (pick(8)) {
        case 0:
            element = 42;  // not an object
            break;
        case 1:
            element.erase("models");
            break;
        case 2:
            if (!element["models"].empty()) element["models"].back()["font"] = "large";
            break;
        case 3:
            if (!element["models"].empty()) element["models"].front()["segId"] = nullptr;  // still readable
            break;
        default:
            break;
        }
        list.push_back(std::move(element));
    }
    return list;
}

// Reading the saved list must give what decoding the stored value as one
// whole document gives: the readable sessions in stored order, the others
// kept as they were.
TEST_F(SavedSessionListTest, ReadingAStoredListMatchesDecodingTheWholeDocumentAtOnce) {
    const char* seedText = std::getenv("TOLKARO_TEST_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed << " (replay with TOLKARO_TEST_SEED)");
    std::mt19937 random(seed);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const json stored = randomStoredList(random);
        writeDocument(QByteArray::fromStdString(json{{"values", {{"historys", stored}}}}.dump()));
        reopen();

        std::vector<VtHistoryListModel> readable;
        std::vector<json> unreadable;
        const json& whole = stored;
        for (const json& element : whole) {
            try {
                readable.push_back(element.get<VtHistoryListModel>());
            } catch (const json::exception&) {
                unreadable.push_back(element);
            }
        }

        const SavedSessionList list = SavedSessionList::load();
        ASSERT_EQ(list.sessions, readable);
        ASSERT_EQ(list.unreadable, unreadable);
        // The rows the history lists show: every element whose members but
        // the sentences decode and whose "models" is a list, in stored
        // order, without its sentences; each opens as the whole decoding
        // gives it, or as damaged where its sentences do not decode.
        const std::vector<SavedSessionRow> rows = SavedSessionList::loadRows();
        size_t next = 0;
        for (const json& element : whole) {
            if (!element.is_object() || !element.contains("models") || !element["models"].is_array()) continue;
            json bare = element;
            bare["models"] = json::array();
            ASSERT_LT(next, rows.size());
            const SavedSessionRow& row = rows[next++];
            ASSERT_EQ(row.session, bare.get<VtHistoryListModel>());
            VtHistoryListModel opened;
            const auto read = SavedSessionList::loadSession(row, opened);
            try {
                const auto session = element.get<VtHistoryListModel>();
                ASSERT_EQ(read, SavedSessionList::SessionRead::read);
                ASSERT_EQ(opened, session);
            } catch (const json::exception&) {
                ASSERT_EQ(read, SavedSessionList::SessionRead::damaged);
            }
        }
        ASSERT_EQ(next, rows.size());
        // Read a second time from the same store, the list is the same.
        ASSERT_EQ(SavedSessionList::load().sessions, readable);
        // Written back whole and read after a restart, it is the same again,
        // long elements included.
        list.save();
        reopen();
        json rewritten = json::array();
        for (const VtHistoryListModel& session : readable) rewritten.push_back(session);
        for (const json& element : unreadable) rewritten.push_back(element);
        ASSERT_TRUE(storedValue(QStringLiteral("historys")) == rewritten);
        ASSERT_EQ(SavedSessionList::load().sessions, readable);
    }
}

}  // namespace
