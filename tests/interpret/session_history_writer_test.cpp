#include "interpret/session_history_writer.h"

#include "api/defaults_fixture.h"
#include "history/saved_session_list.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

namespace {

class SessionHistoryWriterTest : public DefaultsFixture {};

// The user deletes a running session's entry from the history: the next
// deferred write, a flush and the finish all leave it deleted.
TEST_F(SessionHistoryWriterTest, AnEntryDeletedFromTheHistoryIsNeverWrittenBack) {
    SessionHistoryWriter writer;
    writer.setDelayMs(50);
    std::vector<VtTranslationHistoryDetailsModel> rows;
    VtHistoryListModel entry;
    entry.fileName = QStringLiteral("1765533600");
    entry.title = QStringLiteral("同声传译");
    writer.begin(entry, [&rows] { return rows; });
    ASSERT_EQ(SavedSessionList::load().sessions.size(), 1u);
    rows.emplace_back();
    writer.changed();
    ASSERT_TRUE(waitUntil([&] { return !writer.isPending(); }));
    ASSERT_EQ(SavedSessionList::load().sessions.at(0).models.size(), 1u);

    SavedSessionList list = SavedSessionList::load();
    list.sessions.clear();
    list.save();

    rows.emplace_back();
    writer.changed();
    ASSERT_TRUE(waitUntil([&] { return !writer.isPending(); }));
    EXPECT_TRUE(SavedSessionList::load().sessions.empty());
    EXPECT_FALSE(writer.hasEntry()) << "the writer lets the deleted entry go";
    writer.changed();
    writer.flush();
    writer.finish();
    EXPECT_TRUE(SavedSessionList::load().sessions.empty());
    // A page that makes the entry again at its next sentence (the recognition
    // page does) does not bring it back either.
    writer.begin(entry, [&rows] { return rows; });
    EXPECT_TRUE(SavedSessionList::load().sessions.empty());
    EXPECT_FALSE(writer.hasEntry());

    // A new session of the same page is written again.
    entry.fileName = QStringLiteral("1765533700");
    writer.begin(entry, [&rows] { return rows; });
    EXPECT_EQ(SavedSessionList::load().sessions.size(), 1u);
}

}  // namespace
