#include "ai_stream_fixture.h"

#include "ai/answer_stream_line.h"
#include "ai/chat_stream_reader.h"
#include "support/json_shapes.h"

namespace {

// What one answer reported, in order, from the stream queue.
struct Reports {
    mutable std::mutex mutex;
    QStringList events;  // "update:<whole>", "complete:<id>:<whole>"
    bool offMainThread = true;
    QThread* mainThread = QThread::currentThread();

    void add(const QString& event) {
        std::lock_guard lock(mutex);
        events.append(event);
        if (QThread::currentThread() == mainThread) offMainThread = false;
    }
    QStringList snapshot() const {
        std::lock_guard lock(mutex);
        return events;
    }
    int completions() const {
        std::lock_guard lock(mutex);
        return int(events.filter(QStringLiteral("complete:")).size());
    }
};

class StreamingClientTest : public AiStreamTest {
protected:
    std::shared_ptr<StreamingClient> ask(Reports& reports, const QString& question = "Why?") {
        auto model = std::make_shared<StreamModel>(7, 2, question, "工程师", "英语（美国）", "简体中文");
        model->setOnUpdate([&reports](const QString& whole) { reports.add("update:" + whole); });
        model->setDidComplete(
            [&reports](int id, const QString& whole) { reports.add(QStringLiteral("complete:%1:").arg(id) + whole); });
        auto client = StreamingClient::make(model);
        client->start();
        return client;
    }
    QStringList run(const QList<StreamStep>& steps) {
        service.setReply("/api/ai/stream", ScriptedReply::streamed(steps));
        Reports reports;
        auto client = ask(reports);
        EXPECT_TRUE(waitUntil([&] { return reports.completions() == 1; }));
        runEventLoopFor(20);
        EXPECT_TRUE(reports.offMainThread);
        return reports.snapshot();
    }
};

TEST_F(StreamingClientTest, ReadsTheAnswerLineByLine) {
    const QByteArray piece = answerLine("Hi");
    struct Case {
        const char* name;
        QList<StreamStep> steps;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"two lines in one arrival", {StreamStep::chunk(answerLine("Hel") + answerLine("lo"))},
         {"update:Hel", "update:Hello", "complete:7:Hello"}},
        {"a line split in its JSON", {StreamStep::chunk(piece.left(14)), StreamStep::chunk(piece.mid(14), 30)},
         {"update:Hi", "complete:7:Hi"}},
        {"a character split between arrivals",
         {StreamStep::chunk(answerLine("你").left(28)), StreamStep::chunk(answerLine("你").mid(28), 30)},
         {"update:你", "complete:7:你"}},
        {"CRLF", {StreamStep::chunk(answerLine("A", "\r\n") + answerLine("B", "\r\n"))},
         {"update:A", "update:AB", "complete:7:AB"}},
        {"data: inside a piece", {StreamStep::chunk(answerLine("x data: y"))},
         {"update:x data: y", "complete:7:x data: y"}},
        {"lines that carry no piece",
         {StreamStep::chunk("data:{\"data\":{\"content\":\"no space\"}}\n"
                            "event: data\n\n: comment\n"
                            "data: not json\n"
                            "data: [1,2]\n"
                            "data: {\"content\":\"no data object\"}\n"
                            "data: {\"data\":{\"content\":5}}\n"
                            "data: {\"data\":\"text\"}\n" +
                            answerLine("ok"))},
         {"update:ok", "complete:7:ok"}},
        {"an empty piece", {StreamStep::chunk(answerLine("A") + answerLine(""))},
         {"update:A", "update:A", "complete:7:A"}},
        {"the end mark stops the arrival",
         {StreamStep::chunk(answerLine("A") + answerLine("@@") + answerLine("B"))}, {"update:A", "complete:7:A"}},
        {"a tail without line feed is dropped", {StreamStep::chunk(answerLine("A") + answerLine("B", ""))},
         {"update:A", "complete:7:A"}},
        {"an invalid UTF-8 line is skipped", {StreamStep::chunk("data: \xff\xfe\n" + answerLine("A"))},
         {"update:A", "complete:7:A"}},
        {"dropped mid-stream", {StreamStep::chunk(answerLine("A")), StreamStep::dropConnection(30)},
         {"update:A", "complete:7:A"}},
        {"empty body", {}, {"complete:7:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.steps), c.expected);
    }
}

TEST_F(StreamingClientTest, SendsTheQuestionWithTheTokenOnlyWhenSignedIn) {
    service.setReply("/api/ai/stream", ScriptedReply::streamed({StreamStep::chunk(answerLine("@@"))}));
    Reports anonymous;
    auto first = ask(anonymous, "你好");
    ASSERT_TRUE(waitUntil([&] { return anonymous.completions() == 1; }));
    loginSession::setLoginToken("tok-123");
    Reports signedIn;
    auto second = ask(signedIn);
    ASSERT_TRUE(waitUntil([&] { return signedIn.completions() == 1; }));

    const QList<RecordedRequest> sent = service.requestsTo("/api/ai/stream");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_FALSE(sent[0].header("Authorization").has_value());
    EXPECT_EQ(sent[0].header("platform"), "4");
    EXPECT_EQ(sent[0].header("Accept"), "application/json");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_TRUE(sent[0].header("Version").has_value());
    ASSERT_TRUE(sent[0].json.has_value());
    EXPECT_EQ(*sent[0].json, (nlohmann::json{{"type", 2},
                                             {"txt", "你好"},
                                             {"role", "工程师"},
                                             {"original_language", "英语（美国）"},
                                             {"trans_language", "简体中文"}}));
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer tok-123");
    EXPECT_TRUE(StreamingClient::buildRequest(*first->model()).url.toString().startsWith("https://"));
}

TEST_F(StreamingClientTest, ShowsTheFirstPieceBeforeTheRestIsSent) {
    service.setReply("/api/ai/stream", ScriptedReply::streamed({StreamStep::chunk(answerLine("First")),
                                                                StreamStep::holdPoint(),
                                                                StreamStep::chunk(answerLine(" rest"))}));
    Reports reports;
    auto client = ask(reports);
    ASSERT_TRUE(waitUntil([&] { return reports.snapshot() == QStringList{"update:First"}; }));
    EXPECT_EQ(service.streamsAtHoldPoint(), 1);
    service.releaseStreams();
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1; }));
    EXPECT_EQ(reports.snapshot(), (QStringList{"update:First", "update:First rest", "complete:7:First rest"}));
}

TEST_F(StreamingClientTest, LinesAfterTheEndMarkAreReadOnlyWhenMoreArrives) {
    service.setReply("/api/ai/stream",
                     ScriptedReply::streamed({StreamStep::chunk(answerLine("A") + answerLine("@@") + answerLine("B")),
                                              StreamStep::holdPoint(), StreamStep::chunk(answerLine("C"))}));
    Reports reports;
    auto client = ask(reports);
    ASSERT_TRUE(waitUntil([&] { return service.streamsAtHoldPoint() == 1 && !reports.snapshot().isEmpty(); }));
    runEventLoopFor(50);
    EXPECT_EQ(reports.snapshot(), QStringList{"update:A"});
    service.releaseStreams();
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1; }));
    EXPECT_EQ(reports.snapshot(), (QStringList{"update:A", "update:AB", "update:ABC", "complete:7:ABC"}));
}

TEST_F(StreamingClientTest, CancelStopsReadingAndStillCompletesOnce) {
    service.setReply("/api/ai/stream", ScriptedReply::streamed({StreamStep::chunk(answerLine("A")),
                                                                StreamStep::holdPoint(),
                                                                StreamStep::chunk(answerLine("B"))}));
    Reports reports;
    auto client = ask(reports);
    ASSERT_TRUE(waitUntil([&] { return reports.snapshot().size() == 1; }));
    client->cancel();
    EXPECT_TRUE(client->isCancelled());
    service.releaseStreams();
    ASSERT_TRUE(waitUntil([&] { return reports.completions() == 1; }));
    runEventLoopFor(50);
    EXPECT_EQ(reports.snapshot(), (QStringList{"update:A", "complete:7:A"}));
}

TEST_F(StreamingClientTest, SilenceAndOverlongLinesEndTheAnswer) {
    // The silence is timed from the request's start too: long enough that a
    // busy machine's loopback brings the first piece well inside it.
    StreamingClient::setInactivityTimeoutMs(1500);
    EXPECT_EQ(run({StreamStep::chunk(answerLine("A")), StreamStep::holdPoint()}),
              (QStringList{"update:A", "complete:7:A"}));
    service.releaseStreams();
    StreamingClient::setInactivityTimeoutMs(60000);
    const QByteArray huge(1024 * 1024 + 10, 'x');
    EXPECT_EQ(run({StreamStep::chunk(answerLine("A")), StreamStep::chunk(huge, 20), StreamStep::holdPoint()}),
              (QStringList{"update:A", "complete:7:A"}));
}

TEST_F(StreamingClientTest, AnAnswerLongerThanTheLimitEnds) {
    // Lines of 256 KiB, each well under the line limit, past the whole limit.
    const QByteArray line = answerLine(QString(256 * 1024, u'a'));
    QList<StreamStep> steps;
    for (qsizetype sent = 0; sent <= StreamingClient::maxReplyBytes; sent += line.size()) steps << StreamStep::chunk(line);
    steps << StreamStep::chunk(answerLine("never"), 20);
    service.setReply("/api/ai/stream", ScriptedReply::streamed(steps));
    auto model = std::make_shared<StreamModel>(7, 2, "Why?", "工程师", "英语（美国）", "简体中文");
    std::atomic<qsizetype> finalLength{-1};
    std::atomic<bool> sawNever{false};
    model->setDidComplete([&](int, const QString& whole) {
        sawNever = whole.contains("never");
        finalLength = whole.size();
    });
    StreamingClient::make(model)->start();
    ASSERT_TRUE(waitUntil([&] { return finalLength >= 0; }, 20000));
    runEventLoopFor(20);
    EXPECT_FALSE(sawNever);
    EXPECT_GT(finalLength, 0);
    EXPECT_LE(finalLength, StreamingClient::maxReplyBytes);
}

TEST(AnswerStreamLineTest, RecognisesPiecesAndTheEndMark) {
    EXPECT_EQ(AnswerStreamLine::parse(answerLine("x", "")).kind, AnswerStreamLine::Kind::piece);
    EXPECT_EQ(AnswerStreamLine::parse(answerLine("x", "\r")).content, "x");
    EXPECT_EQ(AnswerStreamLine::parse(answerLine("@@", "")).kind, AnswerStreamLine::Kind::end);
    EXPECT_EQ(AnswerStreamLine::parse("").kind, AnswerStreamLine::Kind::ignored);
    EXPECT_EQ(AnswerStreamLine::parse("data: {\"data\":null}").kind, AnswerStreamLine::Kind::ignored);
}

// An answer line or a chat error reply nested deeper than the bound reads as
// one that is not JSON: the line is ignored, the reply is answer text.
TEST(AIStreamJsonTest, TextsNestedTooDeepReadAsTextsThatAreNotJson) {
    for (const JsonShape& shape : jsonShapes(2)) {
        SCOPED_TRACE(shape.name);
        const QByteArray line = QByteArray::fromStdString(R"(data: {"data":{"content":"x","extra":)" + shape.value + "}}");
        EXPECT_EQ(AnswerStreamLine::parse(line).kind,
                  shape.withinBound ? AnswerStreamLine::Kind::piece : AnswerStreamLine::Kind::ignored);

        const QByteArray reply =
            QByteArray::fromStdString(R"({"isSucceed":false,"message":"m","extra":{"v":)" + shape.value + "}}");
        ChatStreamReader reader;
        ChatStreamReader::Arrival arrival = reader.read(reply);
        if (!arrival.errorReply && !arrival.failure) arrival = reader.finish();
        EXPECT_EQ(arrival.errorReply, shape.withinBound ? std::optional<QString>("m") : std::nullopt);
    }
}

}  // namespace
