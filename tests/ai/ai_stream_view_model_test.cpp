/*
 * Checks how the view model batches streamed text, reports ends and errors, stores turns as rows
 * and carries the conversation id. Most tests play the client by hand: they send a question, call
 * the turn's callbacks through piece() and complete(), and move a manual clock to make the delayed
 * hand-over run. What the model hands back collects in page with its clock time, so one comparison
 * covers text, timing and order. The last test uses the model's own scheduler and a scripted
 * stream instead.
 */
#include "ai_chat_fixture.h"

#include "ai/ai_stream_view_model.h"
#include "platform/appkit/pasteboard.h"

#include <set>

namespace {

// A main-queue clock the test moves by hand.
struct ManualClock {
    struct Work {
        double due;
        std::function<void()> work;
        // Shared with the cancel closure, which stays usable after this entry has left the list.
        std::shared_ptr<bool> cancelled;
    };
    double now = 0;
    std::vector<Work> pending;

    AIStreamViewModel::ScheduleAfter scheduler() {
        // The closure keeps a pointer to the clock, so the clock has to outlive every model that
        // schedules on it.
        return [this](double seconds, std::function<void()> work) {
            auto cancelled = std::make_shared<bool>(false);
            pending.push_back({now + seconds, std::move(work), cancelled});
            return [cancelled] { *cancelled = true; };
        };
    }
    // Runs what falls due within the span, earliest first; entries with equal times run in the
    // order they were scheduled. Work scheduled by running work is also picked up if it falls
    // inside the span.
    void advance(double seconds) {
        const double until = now + seconds;
        for (;;) {
            auto next = std::min_element(pending.begin(), pending.end(),
                                         [](const Work& a, const Work& b) { return a.due < b.due; });
            // The small tolerance keeps rounding in sums such as 0.01 + 0.01 from pushing work
            // just past the limit.
            if (next == pending.end() || next->due > until + 1e-9) break;
            // Copied and erased before it runs, because the work may schedule more and so
            // invalidate iterators into the list.
            Work work = *next;
            pending.erase(next);
            // Time stands at the due moment while the work runs, so page shows 0.06 even when the
            // test advances straight to 0.13.
            now = work.due;
            // Cancelling only sets the flag; a cancelled entry stays in the list until its time
            // and is then dropped without running.
            if (!*work.cancelled) work.work();
        }
        now = until;
    }
};

class AIStreamViewModelTest : public AiChatTest {
protected:
    void SetUp() override {
        AiChatTest::SetUp();
        // Streams wait until the test plays the client's part.
        service.setReply(AIStreamingClient::path, ScriptedReply::streamed({StreamStep::holdPoint()}));
    }
    // The callbacks capture the fixture, so a model must not outlive its test body.
    std::unique_ptr<AIStreamViewModel> makeModel() {
        auto model = std::make_unique<AIStreamViewModel>(store.get(), clock.scheduler());
        model->didStreamTextBack = [this](qint64 id, const QString& text) {
            page.append(QStringLiteral("text@%1:").arg(clock.now) + (id == firstTurn() ? "" : QStringLiteral("#%1:").arg(id)) + text);
        };
        model->didStreamModelEndBack = [this](const AIStreamModel& turn) {
            page.append(QStringLiteral("end:%1:%2:%3").arg(turn.id).arg(turn.responseText).arg(turn.sessionId));
        };
        return model;
    }
    // The client's part: a piece, as it reports one.
    static void piece(AIStreamModel& turn, const QString& text) {
        // The full text grows before the callback, which receives only the new piece.
        turn.responseText += text;
        turn.onUpdate(text);
    }
    static void complete(AIStreamModel& turn) { turn.didComplete(turn.id, turn.responseText, turn.sessionId); }
    // The first stored turn; batches of other turns are written with their id.
    qint64 firstTurn() {
        // Read from the store on each call, so it yields 0 once the table is empty.
        const auto all = rows();
        return all.empty() ? 0 : all.front().id.value_or(0);
    }

    ManualClock clock;
    QStringList page;
};

}  // namespace

TEST_F(AIStreamViewModelTest, HandsTextOverAfterEachPauseAndBeforeTheEnd) {
    auto model = makeModel();
    model->send("问");
    ASSERT_EQ(model->streamModels.size(), 1u);
    AIStreamModel& turn = *model->streamModels[0];

    // A burst of pieces 10 ms apart, a 0.1 s pause, a second burst.
    for (const char* text : {"a", "b", "c"}) {
        piece(turn, text);
        clock.advance(0.01);
    }
    // The pieces came at 0, 0.01 and 0.02, and each one restarts the wait. The hand-over therefore
    // comes 0.04 after the last, at 0.06, and the clock goes on to 0.13.
    clock.advance(0.1);
    piece(turn, "d");
    clock.advance(0.01);
    piece(turn, "e");
    EXPECT_EQ(page, QStringList{"text@0.06:abc"});
    EXPECT_EQ(rows().at(0).responseText, "abc") << "the row follows at each hand-over";

    // The end comes before the second hand-over: the text goes first.
    complete(turn);
    // The second burst came at 0.13 and 0.14 and would have been due at 0.18; completing the turn
    // hands it over at 0.14 instead.
    EXPECT_EQ(page, (QStringList{"text@0.06:abc", "text@0.14:de", QStringLiteral("end:%1:abcde:0").arg(turn.id)}));
    EXPECT_FALSE(model->hasPendingFlush());
    const AIChatMessageRecord row = rows().at(0);
    EXPECT_TRUE(row.isFinished);
    EXPECT_EQ(row.responseText, "abcde");
    EXPECT_EQ(row.userMessage, "问");
}

// Two questions in flight: every batch, end and error names its own turn.
TEST_F(AIStreamViewModelTest, TwoTurnsInFlightKeepTheirOwnText) {
    auto model = makeModel();
    QStringList errors;
    model->onError = [&](qint64 id, const QString& text) { errors.append(QStringLiteral("%1:").arg(id) + text); };
    const auto a = model->send("first");
    const auto b = model->send("second");
    ASSERT_TRUE(a && b);
    AIStreamModel& first = *model->streamModels[0];
    AIStreamModel& second = *model->streamModels[1];
    EXPECT_EQ(first.id, *a);
    EXPECT_EQ(second.id, *b);
    // The pieces interleave on purpose: adjacent pieces of one turn merge into a batch, and a
    // change of turn starts a new one, which gives A1, B1B2, A2.
    piece(first, "A1");
    piece(second, "B1");
    piece(second, "B2");
    piece(first, "A2");
    // An error is reported under the turn's id but does not discard its text or close it: B1B2
    // still arrives, and the turn takes B3 later.
    second.onError("slow");
    clock.advance(0.05);
    EXPECT_EQ(page, (QStringList{"text@0.04:A1", QStringLiteral("text@0.04:#%1:B1B2").arg(*b), "text@0.04:A2"}));
    EXPECT_EQ(errors, QStringList{QStringLiteral("%1:slow").arg(*b)});
    // The newer one ends first; the older one is still open.
    piece(second, "B3");
    complete(second);
    complete(first);
    // Skips the three batches checked above. Only the second turn has text waiting, so its B3
    // precedes its end, while the first turn adds just an end.
    EXPECT_EQ(page.mid(3), (QStringList{QStringLiteral("text@0.05:#%1:B3").arg(*b),
                                        QStringLiteral("end:%1:B1B2B3:0").arg(*b),
                                        QStringLiteral("end:%1:A1A2:0").arg(*a)}));
    EXPECT_EQ(rows().at(0).responseText, "A1A2");
    EXPECT_EQ(rows().at(1).responseText, "B1B2B3");
}

TEST_F(AIStreamViewModelTest, ConversationIdComesFromTheLastRowAndTheServer) {
    {
        auto first = makeModel();
        EXPECT_EQ(first->sessionId, 0) << "empty table";
        first->send("one");
        first->streamModels[0]->onSessionid(77);
        EXPECT_EQ(first->sessionId, 77);
        first->send("two");
        EXPECT_EQ(first->streamModels[1]->sessionId, 77);
        // Arrives after the second question was sent, so that request still carries 77 while its
        // stored row ends up with 78.
        first->streamModels[1]->onSessionid(78);
    }
    // A fresh model on the same store, so the id can come only from what the first one saved.
    auto again = makeModel();
    EXPECT_EQ(again->sessionId, 78) << "a restart goes on with the last row's conversation";
    ASSERT_TRUE(service.waitForRequests(2));
    // Two connections: either may arrive first.
    std::multiset<std::pair<std::string, int>> sent;
    for (const RecordedRequest& request : service.requestsTo(AIStreamingClient::path)) {
        sent.insert({request.json->at("userMessage").get<std::string>(), request.json->at("session_id").get<int>()});
    }
    EXPECT_EQ(sent, (std::multiset<std::pair<std::string, int>>{{"one", 0}, {"two", 77}}));
}

TEST_F(AIStreamViewModelTest, HistoryJsonKeepsQuestionAndAnswerOrder) {
    auto model = makeModel();
    EXPECT_FALSE(model->getAllChatJSData()) << "empty table: no history";
    model->send("旧问题");
    piece(*model->streamModels[0], "旧\"答案\"");
    complete(*model->streamModels[0]);
    model->send("新问题");
    const qint64 a = model->streamModels[0]->id;
    const qint64 b = model->streamModels[1]->id;
    const auto json = model->getAllChatJSData();
    ASSERT_TRUE(json);
    // The second turn has no answer yet, so it adds a question entry (type 1) but no answer entry
    // (type 2): three entries for two turns.
    EXPECT_EQ(nlohmann::json::parse(json->toStdString()),
              (nlohmann::json{{{"id", a}, {"type", 1}, {"message", "旧问题"}},
                              {{"id", a}, {"type", 2}, {"message", "旧\"答案\""}},
                              {{"id", b}, {"type", 1}, {"message", "新问题"}}}));
    // This holds only while none of the messages above contains a space.
    EXPECT_FALSE(json->contains(' ')) << "compact";
}

TEST_F(AIStreamViewModelTest, CopiesAStoredAnswerAndNothingForADeletedRow) {
    auto model = makeModel();
    model->send("q");
    piece(*model->streamModels[0], "answer text");
    complete(*model->streamModels[0]);
    model->copyResponse(model->streamModels[0]->id);
    EXPECT_EQ(ui::Pasteboard::general().string(), "answer text");
    // A marker value, so that a copy which wrongly wrote an empty string would show up too.
    ui::Pasteboard::general().setString("kept");
    const qint64 id = model->streamModels[0]->id;
    model->clearHistory();
    model->copyResponse(id);
    EXPECT_EQ(ui::Pasteboard::general().string(), "kept");
}

TEST_F(AIStreamViewModelTest, TurnsStartedBeforeAClearStayOutOfTheNewConversation) {
    auto model = makeModel();
    model->send("before");
    AIStreamModel& turn = *model->streamModels[0];
    piece(turn, "x");
    model->clearHistory();
    EXPECT_EQ(model->sessionId, 0);
    EXPECT_TRUE(rows().empty());
    // The old turn goes on reporting after the clear, as a stream still in flight would. Its
    // session id, text and end must all be ignored, even once the hand-over delay has passed.
    turn.onSessionid(55);
    piece(turn, "y");
    clock.advance(0.1);
    complete(turn);
    EXPECT_TRUE(page.isEmpty()) << page.join(", ").toStdString();
    EXPECT_EQ(model->sessionId, 0);
    EXPECT_TRUE(rows().empty()) << "the deleted row is not brought back";
}

TEST_F(AIStreamViewModelTest, AStreamThroughTheFakeFinishesItsRow) {
    // Replaces the held reply from SetUp, so it must come before send(). The second chunk holds
    // two data: pieces without a line break between them, and both are expected in a single batch.
    service.setReply(AIStreamingClient::path,
                     ScriptedReply::streamed({StreamStep::chunk("session_id:12\n"), StreamStep::chunk("data:你好data:，世界", 10)}));
    // No scheduler is passed, so the hand-over runs in real time and the test has to wait for the
    // end.
    auto model = std::make_unique<AIStreamViewModel>(store.get());
    QStringList got;
    model->didStreamTextBack = [&](qint64, const QString& text) { got.append("text:" + text); };
    model->didStreamModelEndBack = [&](const AIStreamModel& turn) { got.append("end:" + turn.responseText); };
    model->send("hi");
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 2 && got.last().startsWith("end:"); }));
    EXPECT_EQ(got.join(""), "text:你好，世界end:你好，世界");
    const AIChatMessageRecord row = rows().at(0);
    EXPECT_EQ(row.sessionId, 12);
    EXPECT_TRUE(row.isFinished);
    EXPECT_EQ(row.responseText, "你好，世界");
    EXPECT_EQ(model->sessionId, 12);
}
