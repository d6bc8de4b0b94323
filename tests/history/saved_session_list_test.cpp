#include "history/saved_session_list.h"

#include "api/defaults_fixture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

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

// The raw stored entry, as a restarted store reads it from the document.
json storedValue(const QByteArray& document, const std::string& name) {
    return json::parse(document.toStdString()).at("values").at(name);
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
    EXPECT_EQ(storedValue(documentBytes(), "historys42").size(), 1u);

    const json bare = storedValue(documentBytes(), "historys");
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
    const json stored = storedValue(documentBytes(), "historys");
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

}  // namespace
