#include "live_window_test_fixture.h"

#include "api/login_session.h"

namespace {

using Step = speech::ScriptedSpeechBackend;

class SpeechPageTest : public LiveWindowTest {
protected:
    SpeechRecognitionVC* sp() const { return qobject_cast<SpeechRecognitionVC*>(livePage.data()); }

    // Starts a session and waits until its capture runs.
    void startSession() {
        if (!livePage) openSpeech();
        const int before = backend->recognizersCreated();
        click();
        ASSERT_TRUE(waitUntil([&] { return backend->recognizersCreated() == before + 1 && backend->isRunning(before); }));
        ASSERT_TRUE(waitUntil([&] { return recorder->hasAudioDataSubject(); }));
        // The clock runs once the service has answered.
        ASSERT_TRUE(waitUntil([&] { return MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName); }));
        recognizer = before;
    }

    QStringList rows() const {
        QStringList texts;
        for (const auto& row : sp()->dataArr()) texts << row.sourceText;
        return texts;
    }

    int recognizer = 0;
};

} // namespace

TEST_F(SpeechPageTest, FirstUseDefaultsAndStoredChoices) {
    VtGlobalOptionManager::shared().setIsMicRelay(false);
    auto* page = openSpeech();
    EXPECT_EQ(page->deviceBtn()->titleOfSelectedItem(), "麦克风");
    EXPECT_EQ(page->sizeBtn()->titleOfSelectedItem(), "14");
    EXPECT_EQ(page->languageBtn()->titleOfSelectedItem(), "英语（美国）");
    EXPECT_TRUE(VtGlobalOptionManager::shared().isMicRelay());
    EXPECT_EQ(page->titleLab()->stringValue(), "语音识别");

    page->deviceBtn()->selectItemAtIndex(0);
    page->toSelct();
    EXPECT_FALSE(VtGlobalOptionManager::shared().isMicRelay());
    page->languageBtn()->selectItemAtIndex(2);
    page->toSelct1();
    page->sizeBtn()->selectItemAtIndex(1);
    page->toSelct2();
    closeLive();

    page = openSpeech();
    EXPECT_EQ(page->deviceBtn()->titleOfSelectedItem(), "系统");
    EXPECT_FALSE(VtGlobalOptionManager::shared().isMicRelay());
    EXPECT_EQ(page->languageBtn()->titleOfSelectedItem(), "日语");
    EXPECT_EQ(page->sizeFont(), "16");
}

TEST_F(SpeechPageTest, StoredPositionsOutsideTheirListsReadAsTheDefaults) {
    // Two audio sources and four sizes.
    for (const auto& [device, size] : std::vector<std::pair<double, double>>{{-1, -1}, {2, 4}, {0.5, 1.5}}) {
        const double stored = device;
        defaults().setValue(SpeechRecognitionVC::kDeviceKey, device);
        defaults().setValue(SpeechRecognitionVC::kSizeKey, size);
        VtGlobalOptionManager::shared().setIsMicRelay(false);
        auto* page = openSpeech(false);
        EXPECT_EQ(page->deviceBtn()->titleOfSelectedItem(), "麦克风") << stored;
        EXPECT_TRUE(VtGlobalOptionManager::shared().isMicRelay()) << stored;
        EXPECT_EQ(page->sizeFont(), "14") << stored;
        closeLive();
    }
}

TEST_F(SpeechPageTest, PartialsShowInTheRedLineAndFinalsBecomeRows) {
    startSession();
    EXPECT_EQ(devices->defaultInputUID, "builtin-mic");
    EXPECT_TRUE(backend->log().join('\n').contains("SpeechRecognizer #0 language=en-US"))
        << backend->log().join('\n').toStdString();
    deliver(recognizer, Step::recognizing("Hel"));
    EXPECT_EQ(sp()->centerLab()->stringValue(), "Hel");
    EXPECT_TRUE(rows().isEmpty());
    deliver(recognizer, Step::recognized("Hello there."));
    EXPECT_EQ(sp()->centerLab()->stringValue(), "") << "a finished sentence shows once, in its row";
    deliver(recognizer, Step::recognizing("Ag"));
    EXPECT_EQ(sp()->centerLab()->stringValue(), "Ag");
    deliver(recognizer, Step::recognized(""));
    EXPECT_EQ(sp()->centerLab()->stringValue(), "") << "an empty final ends the sentence with nothing";
    EXPECT_EQ(rows(), QStringList({"Hello there."})) << "and adds no row";
    deliver(recognizer, Step::recognized("Again."));
    EXPECT_EQ(rows(), QStringList({"Hello there.", "Again."}));
    EXPECT_EQ(sp()->centerLab()->stringValue(), "");
    EXPECT_EQ(sp()->mTableView()->numberOfRows(), 2);
    for (const auto& row : sp()->dataArr()) EXPECT_TRUE(row.resultText.isEmpty());
}

TEST_F(SpeechPageTest, AStopWithoutRowsDeletesTheRecordingAndSavesNothing) {
    startSession();
    const QString name = sp()->fileName();
    ASSERT_TRUE(waitUntil([&] { return !recording->recordingPath(name).isEmpty(); }));
    click();
    // Once the engine has answered the end of the audio with nothing.
    EXPECT_TRUE(waitUntil([&] { return recording->recordingPath(name).isEmpty(); }));
    EXPECT_TRUE(savedSessions().empty());
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    closeLive();
    EXPECT_TRUE(savedSessions().empty());
}

TEST_F(SpeechPageTest, TwoSessionsGiveTwoEntriesWithTheirOwnFilesAndRoutes) {
    startSession();
    deliver(recognizer, Step::recognized("First."));
    const QString first = sp()->fileName();
    click();
    runEventLoopFor(1100); // file names are whole seconds

    sp()->deviceBtn()->selectItemAtIndex(0);
    sp()->toSelct();
    startSession();
    EXPECT_EQ(devices->defaultInputUID, "loopback");
    // Opening the headphones page mid-session flips the shared source back.
    VtGlobalOptionManager::shared().setIsMicRelay(true);
    deliver(recognizer, Step::recognized("Second."));
    const QString second = sp()->fileName();
    closeLive();
    EXPECT_EQ(devices->defaultInputUID, "builtin-mic");

    const auto saved = savedSessions();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].fileName, first);
    EXPECT_EQ(saved[1].fileName, second);
    EXPECT_NE(first, second);
    EXPECT_EQ(saved[0].title, "语音识别(麦克风)");
    EXPECT_EQ(saved[1].title, "语音识别(系统)") << "the route the session started with";
    EXPECT_EQ(saved[0].type, 0);
    ASSERT_EQ(saved[1].models.size(), 1u);
    EXPECT_EQ(saved[1].models[0].sourceText, "Second.");
    EXPECT_FALSE(recording->recordingPath(first).isEmpty());
}

TEST_F(SpeechPageTest, AReadinessAfterTheStopStartsNothing) {
    service.setHandler("/api/SecretKey/GetTokenV2", [](const RecordedRequest&) {
        return ScriptedReply::success(tokenResult("tok", "southeastasia", 600)).held();
    });
    openSpeech();
    click();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    click();
    service.releaseHeld();
    runEventLoopFor(300);
    sp()->engineReady(); // as a late engine would
    EXPECT_FALSE(recorder->hasAudioDataSubject());
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_TRUE(sp()->fileName().isEmpty());
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
}

TEST_F(SpeechPageTest, AnEngineErrorEndsTheSessionAndIsToldOnceWithItsCause) {
    startSession();
    deliver(recognizer, Step::canceled(QStringLiteral("语音服务出错 (Internal service error)")));
    EXPECT_FALSE(sp()->isSessionActive());
    EXPECT_FALSE(sp()->isPlaying());
    EXPECT_EQ(title(), "开始识别");
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_EQ(noticeTexts(), QStringList{"语音服务出错"});
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(SpeechPageTest, SentencesAreSharedWhileTheRoomHasASocket) {
    FakeWebSocketServer room;
    ASSERT_TRUE(room.listen());
    ServiceEndpoints::shared().shareHost = room.host();
    startSession();
    deliver(recognizer, Step::recognized("Unshared."));
    sharing.connect();
    ASSERT_TRUE(waitUntil([&] { return sharing.socket() && sharing.socket()->isOpen(); }));
    deliver(recognizer, Step::recognizing("Sha"));
    deliver(recognizer, Step::recognized("Shared."));
    ASSERT_TRUE(waitUntil([&] { return room.lastConnection().texts.size() == 1; }));
    const auto message = nlohmann::json::parse(room.lastConnection().texts[0].toStdString());
    EXPECT_EQ(message.value("isSentence", false), true);
    EXPECT_EQ(message.value("originalText", ""), "Shared.");
    EXPECT_EQ(message.value("translatedText", "x"), "");
    EXPECT_EQ(message.value("shareId", ""), "u42");
    closeSubtitleSharing();
}

TEST_F(SpeechPageTest, AStartWithoutLanguagesIsRefused) {
    setLanguages({}, {});
    openSpeech(false);
    runEventLoopFor(300);
    click();
    EXPECT_FALSE(sp()->isPlaying());
    EXPECT_EQ(title(), "开始识别");
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_EQ(backend->recognizersCreated(), 0);
}

TEST_F(SpeechPageTest, TheSessionSavesUnderTheUserItStartedWith) {
    startSession();
    // A forced sign-out clears the profile before the window closes, and
    // the first sentence comes after it.
    loginSession::clearSignedInUser();
    deliver(recognizer, Step::recognized("Still mine."));
    closeLive();
    const auto saved = savedSessions("historysu42");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].models.size(), 1u);
    EXPECT_TRUE(SavedSessionList::load("historys").sessions.empty());
}

TEST_F(SpeechPageTest, ASessionWhoseKeyNeverComesEndsToldInsteadOfLookingAsIfItRan) {
    // The service cannot be reached: the key fetch goes without a reply.
    service.setHandler("/api/SecretKey/GetTokenV2", [](const RecordedRequest&) { return ScriptedReply::serverErrorHtml(); });
    engine->azTokenManager.minimumRefreshInterval = 0.05;
    openSpeech();
    click();
    EXPECT_TRUE(sp()->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return !sp()->isPlaying(); }, 10000));
    EXPECT_EQ(service.requestsTo("/api/SecretKey/GetTokenV2").size(), 1) << "told at once, not tried behind its back";
    EXPECT_EQ(noticeTexts(), QStringList{"无法连接语音服务，请检查网络"});
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_EQ(backend->recognizersCreated(), 0);
    // Reached again, the service starts the next session as usual.
    service.setHandler("/api/SecretKey/GetTokenV2", [](const RecordedRequest&) {
        return ScriptedReply::success(tokenResult("tok", "southeastasia", 600));
    });
    startSession();
    EXPECT_TRUE(sp()->isPlaying());
}

TEST_F(SpeechPageTest, AStartRefusedForAFailedListLoadsItAgain) {
    service.setHandler("/api/language/getlist", [](const RecordedRequest&) { return ScriptedReply::serverErrorHtml(); });
    openSpeech(false);
    runEventLoopFor(300);
    setLanguages({kZhHans, kEnUs, kJa}, {kEnUs, kZhHans, kJa});
    click();
    EXPECT_FALSE(sp()->isPlaying());
    EXPECT_EQ(toasts.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return sp()->languageBtn()->numberOfItems() == 3; }));
    EXPECT_EQ(sp()->languageBtn()->titleOfSelectedItem(), "英语（美国）");
    startSession();
    EXPECT_TRUE(sp()->isPlaying());
}
