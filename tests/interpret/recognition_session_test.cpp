/*
 * Drives the page in recognition-only mode end to end against fakes: recognised text comes in from
 * the fake speech engine or, in the socket fixture, from a fake WebSocket server, goes to the fake
 * service for translation, and the answer lands in the row of its sentence. Answers can be held
 * back and released later, which lets a test place a stop, a restart or a newer sentence between a
 * request and its reply. The start button toggles the session, so a second press stops it.
 * Settings and endpoints have to be in place before the page opens.
 */
#include "page_test_fixture.h"

namespace {

const LanguageListModel kEnglishSpeech{"Y", "英语", "en-US", "en-US"};
// The two codes differ on purpose: zh-Hans goes unchanged into the socket's query as totype, while
// the text-translation path shortens it to zh.
const LanguageListModel kChineseText{"Z", "中文", "zh-CN", "zh-Hans"};

// Mode 2: recognition only, every text translated by the text-translation
// service of the fake service.
class RecognitionSessionTest : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        defaults().set(DefaultsKeys::tcTranslationType(), 2);
        // The first list is for the left side, the spoken language. Both lists put the wanted
        // language second, so 英语 on the left and 中文 on the right cannot come from merely taking
        // the first entries.
        setLanguages({kChineseText, kEnglishSpeech}, {kEnglishSpeech, kChineseText});
        service.setHandler("/translation_en-US_zh", [this](const RecordedRequest& request) {
            const QString text = QString::fromStdString(request.json->value("text", ""));
            // Counts requests as they arrive, so one whose answer is held counts too.
            ++translations;
            auto reply = ScriptedReply::json({{"text", text.toStdString()},
                                              {"translated_text", ("译:" + text).toStdString()}});
            // Matches the whole text, not a part of it: with "Hel" in the list, "Hello,you" is
            // still answered at once.
            return holdNext.contains(text) ? reply.held() : reply;
        });
    }

    // For sessions that get as far as capturing. A test whose key reply is held or has no key
    // calls pressStart() itself, as the wait here would not be met.
    void start() {
        pressStart();
        ASSERT_TRUE(waitCapturing());
        pushAudio();
    }
    // Index of the newest recognizer, counted from 0; it is -1 while none has been created.
    int recognizer() const { return backend->recognizersCreated() - 1; }

    int translations = 0;
    QStringList holdNext;
};

} // namespace

TEST_F(RecognitionSessionTest, TextsAreTranslatedIntoTheRowOfTheirSentence) {
    openPage();
    EXPECT_EQ(page->leftModel()->name, "英语");
    EXPECT_EQ(page->rightModel()->name, "中文");
    start();
    EXPECT_TRUE(backend->log().join('\n').contains("SpeechRecognizer #0 language=en-US"))
        << backend->log().join('\n').toStdString();

    holdNext << "Hel";
    deliver(recognizer(), Step::recognizing("Hel"));
    // The spaces after the comma are dropped, whether two as here or one as in the final below;
    // spaces between words stay, as in "Let's loo".
    deliver(recognizer(), Step::recognizing("Hello,  you"));
    ASSERT_TRUE(waitUntil([&] { return rowTexts() == QStringList({"0:Hello,you|译:Hello,you"}); }))
        << rowTexts().join('\n').toStdString();
    deliver(recognizer(), Step::recognized("Hello, you."));
    deliver(recognizer(), Step::recognized("")); // an empty final is not sent
    deliver(recognizer(), Step::recognizing("Next"));
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 2; }));
    // "Hel", "Hello,you", "Hello,you." and "Next" make four; the empty final adds none.
    EXPECT_EQ(translations, 4);

    // The first partial's answer comes last: its sentence is finished, so it
    // changes nothing (it neither reverts row 0 nor lands in row 1).
    service.releaseHeld();
    // Nothing is expected to change, so there is no condition to wait for; the loop runs long
    // enough for a late answer to be handled.
    runEventLoopFor(200);
    EXPECT_EQ(rowTexts(), QStringList({"0:Hello,you.|译:Hello,you.", "1:Next|译:Next"}));
    // The final closed row 0, so the sentence in progress starts at row 1.
    EXPECT_EQ(page->startIndex(), 1);

    const auto requests = service.requestsTo("/translation_en-US_zh");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0].method, "POST");

    pressStart();
    const auto saved = savedSessions();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, "同声传译(系统)(高精)");
    // The unfinished "Next" is saved along with the finished sentence.
    EXPECT_EQ(saved[0].models.size(), 2u);
}

TEST_F(RecognitionSessionTest, AnAnswerOfAStoppedSessionNeverReachesTheNextOne) {
    openPage();
    start();
    holdNext << "old";
    deliver(recognizer(), Step::recognized("old"));
    // The request must have reached the service before the stop, or releaseHeld() would have no
    // old answer to send into the new session.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    // The first press stops the session, the second starts the next one.
    pressStart();
    pressStart();
    ASSERT_TRUE(waitCapturing());
    service.releaseHeld();
    runEventLoopFor(200);
    EXPECT_TRUE(page->dataArr().empty());
}

// The engine answers the end of the audio after the stop: the last sentence
// is translated into the row the stop left half said, and saved so.
TEST_F(RecognitionSessionTest, TheLastSentenceHeardAfterTheStopIsTranslatedAndSaved) {
    openPage();
    start();
    deliver(recognizer(), Step::recognizing("Let's loo"));
    ASSERT_TRUE(waitUntil([&] { return rowTexts() == QStringList({"0:Let's loo|译:Let's loo"}); }));
    // Set before the press, so that the stop is still open when the final is emitted.
    backend->holdStops(true); // the engine is still answering the end of the audio
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));
    ASSERT_TRUE(backend->emitEvent(recognizer(), Step::recognized("Let's look at this quarter.")));
    backend->waitUntilIdle();
    const QStringList whole = {"0:Let's look at this quarter.|译:Let's look at this quarter."};
    EXPECT_TRUE(waitUntil([&] { return rowTexts() == whole; })) << rowTexts().join('\n').toStdString();
    // Waits for the history separately from the row. The size checks come first, so models[0] is
    // read only when it exists.
    ASSERT_TRUE(waitUntil([&] {
        const auto saved = savedSessions();
        return saved.size() == 1 && saved[0].models.size() == 1 &&
               saved[0].models[0].resultText == "译:Let's look at this quarter.";
    }));
    backend->holdStops(false);
}

TEST_F(RecognitionSessionTest, UnsafeLanguageCodesNeverReachTheRequestPath) {
    // A language code becomes part of the path /translation_<from>_<to>; the slashes in this one
    // would lead to a different path and its question mark would begin a query.
    const LanguageListModel sneaky{"X", "坏", "xx", "en/../../api?x="};
    setLanguages({sneaky}, {kChineseText});
    openPage();
    start();
    deliver(recognizer(), Step::recognized("text"));
    runEventLoopFor(100);
    // Looks for the word in every recorded path, so a request under an altered path would be found
    // as well.
    for (const auto& request : service.requests()) EXPECT_FALSE(request.path.contains("translation")) << request.path.toStdString();
    EXPECT_TRUE(page->dataArr().empty());
}

// Mode 2 with the service's own recognition socket.
class RecognitionSocketSessionTest : public RecognitionSessionTest {
protected:
    void SetUp() override {
        // Runs first because the base sets its own language lists, which are replaced below.
        RecognitionSessionTest::SetUp();
        ASSERT_TRUE(socketServer.listen());
        ServiceEndpoints::shared().speechSocketHost = socketServer.host();
        defaults().set(DefaultsKeys::systemSwitch(), SystemSysSwitchModel{2, 0, 0, 0});
        setLanguages({kEnglishSpeech}, {kChineseText});
    }
    void replyKey(const ScriptedReply& reply) { service.setReply("/api/Member/GetZEQToken", reply); }

    FakeWebSocketServer socketServer;
};

TEST_F(RecognitionSocketSessionTest, StreamsFramesToTheSocketAndClosesItWith1000) {
    replyKey(ScriptedReply::success(R"({"asr_key":"k1"})"));
    openPage();
    const auto lists = service.requestsTo("/api/language/getlist");
    ASSERT_FALSE(lists.isEmpty());
    EXPECT_EQ(lists[0].query.queryItemValue("type"), "1");
    start();
    ASSERT_TRUE(waitUntil([&] { return socketServer.connectionCount() == 1; }));
    auto& connection = socketServer.lastConnection();
    EXPECT_EQ(connection.requestUrl.path(), "/myasr");
    EXPECT_EQ(connection.requestUrl.query(), "key=k1&type=en-US&totype=zh-Hans");
    // The server can count the connection before the client side reports it open, so the audio
    // waits for both.
    ASSERT_TRUE(waitUntil([&] { return zeq.socket() && zeq.socket()->isOpen(); }));
    pushAudio(3);
    ASSERT_TRUE(waitUntil([&] { return connection.binaries.size() >= 3; }));
    // 640 bytes are 20 ms of 16 kHz mono 16-bit sound: 16000 × 2 × 0.02.
    for (const QByteArray& frame : connection.binaries) EXPECT_EQ(frame.size(), 640);
    EXPECT_EQ(backend->recognizersCreated(), 0) << "no speech engine in this mode";

    socketServer.sendText(connection, R"({"text":"Good","type":1})");
    // Replaces "Good" in row 0 instead of adding a row. The translation still comes from the HTTP
    // handler, as the 译: prefix shows.
    socketServer.sendText(connection, R"({"text":"Good day"})");
    ASSERT_TRUE(waitUntil([&] { return rowTexts() == QStringList({"0:Good day|译:Good day"}); }))
        << rowTexts().join('\n').toStdString();

    pressStart();
    ASSERT_TRUE(waitUntil([&] { return connection.closed; }));
    // 1000 is WebSocket's normal closure. A close the page makes itself must not be told as a lost
    // connection, hence no toasts below.
    EXPECT_EQ(connection.closeCode, 1000);
    EXPECT_EQ(zeq.socket(), nullptr);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(',').toStdString();
}

TEST_F(RecognitionSocketSessionTest, AKeyReplyAfterTheStopOpensNothing) {
    replyKey(ScriptedReply::success(R"({"asr_key":"k1"})").held());
    openPage();
    // Not start(): with the key held back, the session does not get to capturing.
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    pressStart();
    service.releaseHeld();
    runEventLoopFor(300);
    EXPECT_EQ(socketServer.connectionCount(), 0u);
    EXPECT_EQ(zeq.socket(), nullptr);
    EXPECT_FALSE(recorder->recorder().isStarted());
}

TEST_F(RecognitionSocketSessionTest, AKeyReplyWithoutAKeyStopsAndKeepsThePreviousRecording) {
    // A previous session with rows left its recording.
    replyKey(ScriptedReply::success(R"({"asr_key":"k1"})"));
    openPage();
    start();
    ASSERT_TRUE(waitUntil([&] { return socketServer.connectionCount() == 1; }));
    socketServer.sendText(socketServer.lastConnection(), R"({"text":"kept"})");
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 1; }));
    pressStart();
    const QString previous = page->fileName();
    ASSERT_FALSE(recording->recordingPath(previous).isEmpty());

    // Two ways to get no key: a success that lacks asr_key, and a refusal. Each must leave the
    // earlier recording alone, give back the live audio and keep the input device.
    for (const auto& reply : {ScriptedReply::success(R"({"other":"x"})"), ScriptedReply::refusal(QStringLiteral("no"))}) {
        replyKey(reply);
        pressStart();
        ASSERT_TRUE(waitUntil([&] { return !page->isPlaying(); }));
        EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始");
        EXPECT_FALSE(recording->recordingPath(previous).isEmpty()) << "not this session's recording";
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
        EXPECT_EQ(devices->defaultInputUID, "builtin-mic");
    }
    // Neither failed start added an entry to the history.
    EXPECT_EQ(savedSessions().size(), 1u);
    EXPECT_EQ(savedSessions()[0].fileName, previous);
}

TEST_F(RecognitionSocketSessionTest, ASocketDropMidSessionStopsOnceWithOneToast) {
    replyKey(ScriptedReply::success(R"({"asr_key":"k1"})"));
    openPage();
    start();
    ASSERT_TRUE(waitUntil([&] { return socketServer.connectionCount() == 1 && zeq.socket() && zeq.socket()->isOpen(); }));
    // Breaks the connection from the server's side, with no press of the button, so the page has
    // to end the session by itself.
    socketServer.abortConnection(socketServer.lastConnection());
    ASSERT_TRUE(waitUntil([&] { return !VtGlobalOptionManager::shared().isTranslate; }));
    // Comparing the whole list also proves that the drop is told only once.
    EXPECT_EQ(noticeTexts(), QStringList{"识别连接断开"});
    EXPECT_FALSE(page->isPlaying()) << "the session ends as a press of the button ends it";
    EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始");
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());

    // Another page takes the live audio; a start of this page leaves it alone.
    ASSERT_TRUE(LiveAudioClaim::shared().tryClaim("MeetingVC"));
    // Sets the input to "loopback", as the other page's session would, so that a refused start
    // that restored the route would show.
    router->switchToSystemAudio();
    pressStart();
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(devices->defaultInputUID, "loopback") << "the other page's route stays";
    EXPECT_TRUE(LiveAudioClaim::shared().isHeldBy("MeetingVC"));
    EXPECT_EQ(toasts, QStringList({LiveAudioClaim::busyMessage()}));
    // The claim is shared by the whole process, so it is given back before the next test.
    LiveAudioClaim::shared().release("MeetingVC");
}

TEST_F(RecognitionSocketSessionTest, AKeyReplyWithoutAKeyTellsTheUser) {
    // A reply the REST client takes as a success, so it says nothing itself.
    replyKey(ScriptedReply::success(R"({"other":"x"})"));
    openPage();
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return !page->isPlaying(); }));
    EXPECT_EQ(noticeTexts(), QStringList{"识别服务暂不可用，请稍后再试"});
    EXPECT_EQ(socketServer.connectionCount(), 0);
}

TEST_F(RecognitionSessionTest, ASwapClickedMidSessionLeavesItsTranslationDirection) {
    openPage();
    start();
    // The session keeps the direction it started with: "Hi." is still translated from en-US to zh,
    // and the reverse path gets no request.
    page->optionView()->tapIcon(TranslateOptionView::kSwapTag);
    deliver(recognizer(), Step::recognized("Hi."));
    ASSERT_TRUE(waitUntil([&] { return rowTexts() == QStringList({"0:Hi.|译:Hi."}); }))
        << rowTexts().join('\n').toStdString();
    EXPECT_TRUE(service.requestsTo("/translation_zh_en-US").isEmpty());
    EXPECT_EQ(page->leftModel()->name, "英语");
    pressStart();
}
