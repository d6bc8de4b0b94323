/*
 * Plays scripted replies through AIStreamingClient and compares the callbacks it makes, in order,
 * with an expected list. ask() hooks a model's callbacks up to a TurnReports and starts the
 * client; run() first gives the service its reply, then asks, waits for the completion and hands
 * back the events. The last test checks StreamErrorResponse::decode alone, without a client or a
 * service. The login token and the alerts outlast a turn, so the test that loops over error
 * replies sets both afresh each round.
 */
#include "ai_chat_fixture.h"

#include "ai/stream_error_response.h"
#include "store/defaults.h"
#include "api/f_network_tool.h"

namespace {

// What one turn reported on the main thread, in order.
struct TurnReports {
    QStringList events;  // "piece:<p>", "session:<n>", "error:<e>", "complete:<id>:<text>:<session>"
    // Starts true and can only turn false, so a single callback on another thread is enough to
    // fail the turn.
    bool onMainThread = true;
    // Counted apart from the events so that run() can wait for the end of the turn and notice a
    // second one.
    int completions = 0;
};

class AIStreamingClientTest : public AiChatTest {
protected:
    // The 9 and the 3 in expected strings such as "complete:9::3" come from here: the model's
    // first argument and the default sessionId. The callbacks hold a reference to reports, so it
    // must outlive every callback of the turn.
    std::shared_ptr<AIStreamModel> ask(TurnReports& reports, const QString& question = "你好", int sessionId = 3) {
        auto model = std::make_shared<AIStreamModel>(9, 1, question, sessionId);
        QThread* main = QThread::currentThread();
        auto note = [&reports, main](const QString& event) {
            reports.events.append(event);
            if (QThread::currentThread() != main) reports.onMainThread = false;
        };
        model->onUpdate = [note](const QString& piece) { note("piece:" + piece); };
        model->onSessionid = [note](int id) { note(QStringLiteral("session:%1").arg(id)); };
        model->onError = [note](const QString& text) { note("error:" + text); };
        model->didComplete = [note, &reports](qint64 id, const QString& text, int session) {
            note(QStringLiteral("complete:%1:%2:%3").arg(id).arg(text).arg(session));
            ++reports.completions;
        };
        AIStreamingClient::make(model)->start();
        return model;
    }
    QStringList run(const QList<StreamStep>& steps, int status = 200) {
        ScriptedReply reply = ScriptedReply::streamed(steps);
        reply.status = status;
        service.setReply(AIStreamingClient::path, reply);
        TurnReports reports;
        auto model = ask(reports);
        // EXPECT and not ASSERT, since gtest's fatal assertions need a function that returns void.
        EXPECT_TRUE(waitUntil([&] { return reports.completions == 1; }));
        // Keeps the event loop going a little after the completion, so that a late piece or a
        // second completion still lands in the reports before they are checked.
        runEventLoopFor(20);
        EXPECT_EQ(reports.completions, 1);
        EXPECT_TRUE(reports.onMainThread);
        return reports.events;
    }
};

}  // namespace

TEST_F(AIStreamingClientTest, CutsTheReplyIntoPiecesAndControlLines) {
    // Three bytes in UTF-8: left(1) is the lead byte alone, mid(1) the two continuation bytes.
    const QByteArray ni = QString("你").toUtf8();
    struct Case {
        const char* name;
        QList<StreamStep> steps;
        QStringList expected;
    };
    // A marker closes the text before it, so the first "data:" of a reply gives an empty "piece:"
    // when nothing precedes it. In the first case "Hel" and "lo" are held until the marker of
    // "data:World" reports "piece:Hello"; the end of the stream then reports "piece:World", and
    // the completion carries both joined. The completion keeps the session the turn was asked
    // with, 3, even after "session:42".
    const std::vector<Case> cases = {
        {"pieces are reported when the next marker or the end comes",
         {StreamStep::chunk("data:Hel"), StreamStep::chunk("lo", 20), StreamStep::chunk("data:World", 20)},
         {"piece:", "piece:Hello", "piece:World", "complete:9:HelloWorld:3"}},
        {"a three-byte character split between arrivals",
         {StreamStep::chunk("data:a" + ni.left(1)), StreamStep::chunk(ni.mid(1) + "data:b", 20)},
         {"piece:", "piece:a你", "piece:b", "complete:9:a你b:3"}},
        {"bytes that are never UTF-8 become U+FFFD and the turn goes on",
         {StreamStep::chunk("data:x\xff"), StreamStep::chunk("y data:z", 20)},
         {"piece:", QString("piece:x") + QChar(0xFFFD) + "y ", "piece:z", QString("complete:9:x") + QChar(0xFFFD) + "y z:3"}},
        {"session id", {StreamStep::chunk("session_id:42\n")}, {"session:42", "complete:9::3"}},
        {"session id with a space and CR", {StreamStep::chunk("session_id: 42 \r\n")}, {"session:42", "complete:9::3"}},
        {"a session line after a space is answer text",
         {StreamStep::chunk(" session_id:42\n")}, {"piece: session_id:42\n", "complete:9: session_id:42\n:3"}},
        {"a session id that is no number is consumed", {StreamStep::chunk("session_id:abc\n")}, {"complete:9::3"}},
        {"a marker after a control line in one arrival is no answer text",
         {StreamStep::chunk("session_id:42\ndata:Hi")}, {"session:42", "piece:", "piece:Hi", "complete:9:Hi:3"}},
        {"error lines do not stop the stream",
         {StreamStep::chunk("error:quota exceeded\n"), StreamStep::chunk("data:A", 20), StreamStep::chunk("data:B", 20)},
         {"error:quota exceeded", "piece:", "piece:A", "piece:B", "complete:9:AB:3"}},
        {"an error line that never ends is answer text", {StreamStep::chunk("error:x")}, {"piece:error:x", "complete:9:error:x:3"}},
        {"a successful JSON reply is answer text",
         {StreamStep::chunk(R"({"isSucceed":true,"message":"ok"})")},
         {R"(piece:{"isSucceed":true,"message":"ok"})", R"(complete:9:{"isSucceed":true,"message":"ok"}:3)"}},
        {"a string flag is no error reply",
         {StreamStep::chunk(R"({"isSucceed":"false","message":"no"})")},
         {R"(piece:{"isSucceed":"false","message":"no"})", R"(complete:9:{"isSucceed":"false","message":"no"}:3)"}},
        {"an empty reply", {}, {"complete:9::3"}},
        {"a dropped connection ends with the text so far",
         {StreamStep::chunk("data:A data:B"), StreamStep::dropConnection(20)}, {"piece:", "piece:A ", "piece:B", "complete:9:A B:3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.steps), c.expected);
    }
    // Covers all cases together: an "error:" line goes to onError and raises no alert in the
    // client itself, and neither does a dropped connection.
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(", ").toStdString();
}

TEST_F(AIStreamingClientTest, SendsTheQuestionWithTheTokenToTheApiLine) {
    run({StreamStep::chunk("data:ok")});
    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(service.requestsTo(AIStreamingClient::path).size(), 1);
    const RecordedRequest request = service.requestsTo(AIStreamingClient::path).first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer chat-token"));
    EXPECT_EQ(request.header("platform"), QByteArray("4"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    ASSERT_TRUE(request.json);
    // The comparison is strict about JSON types: session_id has to be the number 3, and the string
    // "3" would not match.
    EXPECT_EQ(*request.json, (nlohmann::json{{"userMessage", "你好"}, {"session_id", 3}}));
}

TEST_F(AIStreamingClientTest, JsonErrorRepliesAlertAndEndTheTurn) {
    // The forced sign-out road of the REST client, as the app installs it.
    int signOuts = 0;
    FNetworkToolHandlers handlers;
    handlers.showLoginAfterSignOut = [&signOuts] { ++signOuts; };
    FNetworkTool::shared().setHandlers(handlers);
    struct Case {
        const char* message;
        bool signsOut;
    };
    // The sign-out message stands twice on purpose: the second round shows that an earlier forced
    // sign-out does not keep a later one from happening.
    for (const Case& c : {Case{"额度已用完", false}, Case{"该账号已在其他设备登录!", true},
                          Case{"该账号已在其他设备登录!", true}}) {
        SCOPED_TRACE(c.message);
        // The round before may have removed the token. Without a new one the check of loginToken()
        // below would say nothing about this round.
        loginSession::setLoginToken(QStringLiteral("chat-token"));
        alerts.clear();
        // signOuts runs on over all rounds, so each round compares only its own difference.
        const int signOutsBefore = signOuts;
        const nlohmann::json reply = {{"isSucceed", false}, {"message", c.message}, {"result", nullptr}, {"local", 1}};
        const QByteArray body = QByteArray::fromStdString(reply.dump());
        // The object arrives in two pieces.
        const QStringList events = run({StreamStep::chunk(body.left(10)), StreamStep::chunk(body.mid(10), 20)});
        // Nothing of the object shows up as a piece or as an "error:" event, although its first
        // ten bytes arrive alone. The turn still completes, with empty text.
        EXPECT_EQ(events, QStringList{"complete:9::3"});
        EXPECT_EQ(alerts, QStringList{QString(c.message) + "|/api/Ai/StreamChat"});
        EXPECT_EQ(loginSession::loginToken().has_value(), !c.signsOut);
        // Each one goes through the forced sign-out road, the second sign-in's too.
        EXPECT_EQ(signOuts - signOutsBefore, c.signsOut ? 1 : 0);
    }
    // Signed in again, a rejected request still signs out.
    loginSession::setLoginToken(QStringLiteral("chat-token"));
    // Third call of the handler: none for the first message, one for each of the two sign-out
    // rounds, and this one.
    FNetworkTool::shared().forceLogout();
    EXPECT_EQ(signOuts, 3);
    // The tool is shared and outlives this test, while the handler refers to the local signOuts,
    // so it must not stay installed.
    FNetworkTool::shared().setHandlers({});
}

TEST_F(AIStreamingClientTest, AReplyLongerThanTheLimitEndsTheTurn) {
    // Many short pieces, each harmless, that together pass the limit.
    const QByteArray piece = "data:" + QByteArray(64 * 1024 - 5, 'a');
    QList<StreamStep> steps;
    // With <= the loop adds a piece even when the sum has just reached the limit, so the bytes
    // sent always end up above it.
    for (qsizetype sent = 0; sent <= AIStreamingClient::maxReplyBytes; sent += piece.size()) {
        steps << StreamStep::chunk(piece);
    }
    steps << StreamStep::chunk("data:never", 20);
    const QStringList events = run(steps);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_TRUE(events.last().startsWith("complete:9:"));
    EXPECT_FALSE(events.last().contains("never"));
    // The event's own "complete:9:" and ":3" count here too. The text is plain ASCII, so
    // characters equal bytes, and each piece has lost its 5 marker bytes.
    EXPECT_LE(events.last().size(), AIStreamingClient::maxReplyBytes);
}

TEST_F(AIStreamingClientTest, TooMuchTextWithoutAMarkerEndsTheTurn) {
    const QByteArray big(AIStreamingClient::maxPendingBytes + 10, 'a');
    const QStringList events = run({StreamStep::chunk("data:" + big), StreamStep::chunk("data:after", 20)});
    // The oversized text is dropped whole: it is neither reported as a piece nor part of the
    // completion, and "after" is not read any more.
    EXPECT_EQ(events, (QStringList{"piece:", "complete:9::3"}));
}

TEST(StreamErrorResponseTest, DecodesOnlyTheStrictShape) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // The rows fix the shape: isSucceed a boolean, message a string, result a string or null,
    // local a number or null. The last two may be absent, other keys are ignored, and the order of
    // keys does not matter.
    const Case cases[] = {
        {R"({"isSucceed":false,"message":"m"})", true},
        {R"({"isSucceed":false,"message":"m","result":null,"local":null,"extra":[1]})", true},
        {R"({"isSucceed":false,"message":"m","result":"r","local":2})", true},
        {R"({"isSucceed":"false","message":"m"})", false},
        {R"({"isSucceed":false})", false},
        {R"({"isSucceed":false,"message":5})", false},
        {R"({"isSucceed":false,"message":"m","local":"2"})", false},
        {R"({"isSucceed":false,"message":"m","result":1})", false},
        {R"({"isSucceed":false,"message":"m")", false},
        {"[]", false},
        {R"({"isSucceed":false,"local":1,"message":"该账号已在其他设备登录!","result":null})", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamErrorResponse::decode(QString::fromUtf8(c.json)).has_value(), c.decodes) << c.json;
    }
}
