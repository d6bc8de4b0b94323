/*
 * Runs the floating translation page through whole sessions, with a scripted speech backend, audio
 * devices the test can change and a service whose replies it sets. A press on the start button
 * claims the live audio, routes the input and creates a recognizer; results sent to that
 * recognizer by number then become rows, and a second press saves them and gives claim and route
 * back. Other tests refuse or break the start, or end the session by an engine error or a closing
 * window, and check that the shared flags, the device and the claim return to their idle values.
 * Much of this happens later on the event loop, so checks wait for a condition before they read
 * state.
 */
#include "page_test_fixture.h"

#include <QFile>

namespace {

// Mode 1: speech translation, rows from partial and final pairs.
class TranslationSessionTest : public PageTest {
protected:
    // The waits fix the order: recognizer 0 exists and capture runs before audio is pushed and
    // before a test delivers its first result. An ASSERT that fails in here leaves only this
    // helper; the calling test is marked as failed but runs on.
    void startInMode(int mode) {
        defaults().set(DefaultsKeys::tcTranslationType(), mode);
        openPage();
        pressStart();
        ASSERT_TRUE(waitUntil([&] { return backend->recognizersCreated() == 1; }));
        ASSERT_TRUE(waitCapturing());
        pushAudio();
    }
    // The start button takes presses again when the overlay a press shows has gone.
    bool startButtonEnabled() const { return page->optionView()->startBtn()->titleLab()->isEnabled(); }
};

} // namespace

TEST_F(TranslationSessionTest, PartialsReplaceTheirRowFinalsEndItAndStopSavesAndRestores) {
    startInMode(1);
    // These flags, the claim and the default input are checked again after the stop below, where
    // each must have its idle value. The pairs show that the stop undoes what the start did.
    EXPECT_TRUE(page->isPlaying());
    EXPECT_TRUE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isHeldBy(VtTranslatePagerVC::kClaimHolder));
    EXPECT_EQ(devices->defaultInputUID, "loopback") << "system audio is the default";
    EXPECT_EQ(router->deviceWrapper().aggregateDevices().size(), 1u);
    EXPECT_TRUE(backend->log().join('\n').contains("TranslationRecognizer #0 language=en-US audio=stream targets=zh-Hans"))
        << backend->log().join('\n').toStdString();

    // Rows read as index:source|translation. Both partials belong to the same unfinished sentence,
    // so "Hello" overwrites "Hel" in row 0 and the list stays one row long.
    deliver(0, Step::recognizing("Hel", {{"zh-Hans", "你"}}));
    deliver(0, Step::recognizing("Hello", {{"zh-Hans", "你好"}}));
    EXPECT_EQ(rowTexts(), QStringList({"0:Hello|你好"}));
    // The final overwrites row 0 once more and closes it. The partial after it therefore opens row
    // 1 instead of replacing "Hello there.", and startIndex() has moved from the finished row to
    // 1.
    deliver(0, Step::recognized("Hello there.", {{"zh-Hans", "你好。"}}));
    deliver(0, Step::recognizing("Next", {{"zh-Hans", "下"}}));
    EXPECT_EQ(rowTexts(), QStringList({"0:Hello there.|你好。", "1:Next|下"}));
    EXPECT_EQ(page->startIndex(), 1);
    EXPECT_EQ(page->mTableView()->numberOfRows(), 2);
    EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "结束");

    const QString fileName = page->fileName();
    // The same button ends the session. The checks that follow do not wait, so flags, claim, route
    // and timer must already be reset when the press returns.
    pressStart();
    EXPECT_FALSE(page->isPlaying());
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_EQ(devices->defaultInputUID, "builtin-mic");
    EXPECT_TRUE(router->deviceWrapper().aggregateDevices().empty()) << "no aggregate left";
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_FALSE(recorder->hasAudioDataSubject());

    const auto sessions = savedSessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].fileName, fileName);
    EXPECT_EQ(sessions[0].title, "同声传译(系统)(超精)");
    // Two rows, although only one sentence was final: the open partial "Next" is saved as well.
    ASSERT_EQ(sessions[0].models.size(), 2u);
    EXPECT_EQ(sessions[0].models[0].sourceText, "Hello there.");
    EXPECT_FALSE(recording->recordingPath(fileName).isEmpty()) << "a session with rows keeps its recording";

    // A result of the stopped session arriving late is dropped.
    backend->emitEvent(0, Step::recognized("Late", {{"zh-Hans", "迟"}}));
    // Both waits must come before the count. Checked too early, it would still be 2 simply because
    // the late event had not reached the page.
    backend->waitUntilIdle();
    drain();
    EXPECT_EQ(page->dataArr().size(), 2u);
}

TEST_F(TranslationSessionTest, PolishRepliesLandInTheirOwnRowsInEitherOrder) {
    int polishCalls = 0;
    // The reply repeats the text it was asked about, so a polished row shows which request its
    // answer came from. An answer put in the wrong row would read, say, "polished 第二句" in row 0.
    service.setHandler("/api/Ai/GetPolish", [&](const RecordedRequest& request) {
        ++polishCalls;
        const QString text = QString::fromStdString(request.json->value("text", ""));
        EXPECT_EQ(QString::fromStdString(request.json->value("to", "")), "英语（美国）");
        auto reply = ScriptedReply::success(("polished " + text).toStdString());
        // The first sentence's answer comes last.
        return polishCalls == 1 ? reply.held() : reply;
    });
    // In this mode the session goes from Chinese into English, and its finals are sent to be
    // polished. The handler is set first so that the first final already meets it.
    startInMode(0);
    deliver(0, Step::recognized("第一句", {{"en", "first"}}));
    deliver(0, Step::recognized("第二句", {{"en", "second"}}));
    // The second answer has arrived while the first is still held: row 1 is polished and row 0
    // keeps its plain translation "first". Matching answers to rows by order of arrival would fail
    // here.
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 2 && page->dataArr()[1].resultText == "polished 第二句"; }));
    EXPECT_EQ(page->dataArr()[0].resultText, "first");
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return page->dataArr()[0].resultText == "polished 第一句"; }));
    EXPECT_EQ(rowTexts(), QStringList({"0:第一句|polished 第一句", "1:第二句|polished 第二句"}));

    // A polish reply after the stop, within the stopped session's wait,
    // lands in its row and its entry as every other.
    polishCalls = 0;
    // With the counter back at 0, this sentence's request counts as call 1 again, and its reply is
    // held like that of the first sentence.
    deliver(0, Step::recognized("第三句", {{"en", "third"}}));
    // The request must be out before the stop; otherwise the test would not cover a reply that is
    // still on its way when the session ends.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    pressStart();
    EXPECT_EQ(savedSessions()[0].models[2].resultText, "third") << "the stop saves what it has";
    service.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return page->dataArr()[2].resultText == "polished 第三句"; }));
    // The saved list is loaded anew on every try, because the entry is first written with "third"
    // and changes only after the polish reply has come in.
    EXPECT_TRUE(waitUntil([&] { return savedSessions()[0].models[2].resultText == "polished 第三句"; }));
}

TEST_F(TranslationSessionTest, AStartWhileAnotherPageIsLiveIsRefusedWithAToast) {
    openPage();
    // Another holder takes the claim before the press, so the page's own attempt finds it taken.
    // Nothing may have been touched by then: no recognizer, no change of input device, no running
    // flag.
    ASSERT_TRUE(LiveAudioClaim::shared().tryClaim("HeadphonesTranslateVC"));
    pressStart();
    // Most checks below expect that something did not happen, so a wrongly started session gets
    // 100 ms to show itself.
    runEventLoopFor(100);
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(toasts, QStringList({LiveAudioClaim::busyMessage()}));
    EXPECT_EQ(backend->recognizersCreated(), 0);
    EXPECT_EQ(devices->defaultInputUID, "builtin-mic");
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始");
    // The claim is a shared object that the refused page never held, so closing the page would not
    // free it; the test that took it gives it back.
    LiveAudioClaim::shared().release("HeadphonesTranslateVC");
}

TEST_F(TranslationSessionTest, AnEngineFailureStopsTheSessionWithOneToastNamingTheCause) {
    startInMode(1);
    // The part in brackets is the service's own wording. The notice below must carry the text
    // before it and drop " (Connection reset)".
    deliver(0, Step::canceled(QStringLiteral("与语音服务的连接已断开 (Connection reset)")));
    ASSERT_TRUE(waitUntil([&] { return !VtGlobalOptionManager::shared().isTranslate; }));
    // A second error after the session has ended must stay silent: one notice remains, and nothing
    // is added to the toasts.
    backend->emitEvent(0, Step::canceled(QStringLiteral("again")));
    backend->waitUntilIdle();
    drain();
    EXPECT_EQ(noticeTexts(), QStringList{"与语音服务的连接已断开"}) << "the cause, without the service's own words";
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(page->isPlaying());
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始");
    // Ready to start again once the button is: one press starts the next session.
    ASSERT_TRUE(waitUntil([&] { return startButtonEnabled(); }));
    pressStart();
    EXPECT_TRUE(page->isPlaying());
    // The count runs on across sessions, so the new session's recognizer is the second. The notice
    // count stays at 1 because a good start reports nothing.
    ASSERT_TRUE(waitUntil([&] { return backend->recognizersCreated() == 2; }));
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(TranslationSessionTest, ASessionWithoutRowsDeletesOnlyItsOwnRecording) {
    startInMode(1);
    const QString name = page->fileName();
    // The recording has to exist first. Without this wait the later check for an empty path could
    // pass before any file was made.
    ASSERT_TRUE(waitUntil([&] { return !recording->recordingPath(name).isEmpty(); }));
    pressStart();
    // Once the engine has answered the end of the audio with nothing.
    EXPECT_TRUE(waitUntil([&] { return recording->recordingPath(name).isEmpty(); }));
    const auto saved = savedSessions();
    // Only the recording goes. The session still leaves one entry in the history, with no rows in
    // it.
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0].models.empty());
}

TEST_F(TranslationSessionTest, ASessionSavesUnderTheUserItStartedWithAfterASignOut) {
    startInMode(1);
    deliver(0, Step::recognized("Bye", {{"zh-Hans", "再见"}}));
    // A forced sign-out clears the profile, then closes the window.
    loginSession::clearSignedInUser();
    closePage();
    // The entry belongs under the key that carries the user id u42. The bare key "historys", which
    // names no user, must stay empty even though nobody is signed in when the window closes.
    const auto saved = savedSessions("historysu42");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].models.size(), 1u);
    EXPECT_TRUE(SavedSessionList::load("historys").sessions.empty());
}

TEST_F(TranslationSessionTest, SentencesAreWrittenLaterInOneGoNotOnceEach) {
    startInMode(1);
    SessionHistoryWriter* writer = page->historyWriter();
    // Long enough that five sentences arrive well inside it on a slow
    // (sanitizer) build, short enough to wait for.
    writer->setDelayMs(1500);
    // The start may already have written the history, so later writes are counted from this
    // baseline and not from 0.
    const int afterStart = writer->writes();
    for (int i = 0; i < 5; ++i) deliver(0, Step::recognized(QStringLiteral("s%1").arg(i), {{"zh-Hans", "x"}}));
    EXPECT_EQ(writer->writes(), afterStart) << "nothing written per sentence";
    EXPECT_TRUE(writer->isPending());
    // Five finals, s0 to s4, cause exactly one more write once the delay has run out, and that
    // write holds all five rows.
    ASSERT_TRUE(waitUntil([&] { return writer->writes() == afterStart + 1; }));
    EXPECT_EQ(savedSessions()[0].models.size(), 5u);
}

TEST_F(TranslationSessionTest, AStartWithoutAnyLanguageSaysSoAndLoadsTheListsAgain) {
    // Nothing stored and the lists failed (the network was down).
    service.setHandler("/api/language/getlist", [](const RecordedRequest&) { return ScriptedReply::serverErrorHtml(); });
    openPage(false);
    // Both lists asked for and refused.
    ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/api/language/getlist").size() >= 2; }));
    // The lists may work again only after both requests have failed. Set earlier, one of them
    // could succeed and the press below would no longer meet a page without languages.
    setLanguages({kZhHans, kEnUs, kJa}, {kEnUs, kZhHans, kJa});
    // This press is refused, but it also makes the page ask for the lists again. The wait below
    // looks at both, since they are fetched by separate requests.
    pressStart();
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(toasts.size(), 1) << "the user learns why nothing started";
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    ASSERT_TRUE(waitUntil([&] {
        return page->optionView()->sourceBtn()->numberOfItems() == 3 &&
               page->optionView()->targetBtn()->numberOfItems() == 3;
    }));
    ASSERT_TRUE(waitUntil([&] { return startButtonEnabled(); })); // the stop overlay has gone
    pressStart();
    EXPECT_TRUE(page->isPlaying());
    EXPECT_TRUE(waitUntil([&] { return backend->recognizersCreated() == 1; }));
    pressStart();
}

TEST_F(TranslationSessionTest, AnAudioInputThatCannotOpenEndsTheSessionWithAToast) {
    // The failing status is set before the page opens, so the first attempt to capture meets it.
    // startInMode() does not fit here: it waits for capture, which never begins.
    captureQueues.startStatus = -6;
    defaults().set(DefaultsKeys::tcTranslationType(), 1);
    openPage();
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList({"无法打开音频输入，请检查声音设备后再试"}));
    EXPECT_FALSE(page->isPlaying());
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_EQ(devices->defaultInputUID, "builtin-mic") << "the route is given back";
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始");
    // Once the engine has told the end of the stopped session, which it may
    // do a moment later.
    EXPECT_TRUE(waitUntil([&] { return recording->recordingPath(page->fileName()).isEmpty(); }))
        << "an empty session keeps no recording";
}

TEST_F(TranslationSessionTest, TheSwapIconIsRefusedWhileASessionRunsAndWorksBetweenSessions) {
    QStringList polishTargets;
    service.setHandler("/api/Ai/GetPolish", [&](const RecordedRequest& request) {
        polishTargets << QString::fromStdString(request.json->value("to", ""));
        return ScriptedReply::success("polished");
    });
    startInMode(0);
    // The tap during the session must change neither the models nor the titles in the buttons.
    // Both are checked, because a half-done swap would leave the shown languages and the used ones
    // apart.
    page->optionView()->tapIcon(TranslateOptionView::kSwapTag);
    EXPECT_EQ(page->leftModel()->name, "简体中文");
    EXPECT_EQ(page->rightModel()->name, "英语（美国）");
    EXPECT_EQ(page->optionView()->sourceBtn()->titleOfSelectedItem(), "简体中文");
    EXPECT_EQ(page->optionView()->targetBtn()->titleOfSelectedItem(), "英语（美国）");
    EXPECT_LT(page->optionView()->changeImg()->alphaValue(), 1.0) << "the icon looks refused";

    deliver(0, Step::recognized("第一句", {{"en", "first"}}));
    // The polish request leaves after the refused tap, so its target shows that the tap did not
    // reach the running session either.
    ASSERT_TRUE(waitUntil([&] { return polishTargets.size() == 1; }));
    EXPECT_EQ(polishTargets, QStringList({"英语（美国）"})) << "polished into the session's target language";

    pressStart();
    EXPECT_EQ(page->optionView()->changeImg()->alphaValue(), 1.0);
    page->optionView()->tapIcon(TranslateOptionView::kSwapTag);
    EXPECT_EQ(page->leftModel()->name, "英语（美国）");
    EXPECT_EQ(page->rightModel()->name, "简体中文");
}

// Without the loopback device, system audio would quietly be the microphone:
// the start is refused, in the floating window itself, with the way to
// install it.
TEST_F(TranslationSessionTest, SystemAudioWithoutTheLoopbackDeviceIsRefusedInTheFloatingWindow) {
    // Both settings are in place before the page opens: system audio is chosen instead of the
    // microphone, and the device that would carry it is gone.
    devices->removeDevice("loopback");
    VtGlobalOptionManager::shared().setIsMicRelay(false);
    openPage();
    pressStart();
    ASSERT_TRUE(waitUntil([&] { return !placedToasts.empty(); }));
    ASSERT_EQ(placedToasts.size(), 1u);
    EXPECT_TRUE(placedToasts[0].first.contains("scripts/install-loopback")) << placedToasts[0].first.toStdString();
    EXPECT_EQ(placedToasts[0].second, page->view()) << "said where the user is looking";
    EXPECT_FALSE(page->isPlaying());
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_EQ(backend->recognizersCreated(), 0);
    // No capture queue was ever made, so the refusal came before any recording and not after a
    // short one.
    EXPECT_EQ(captureQueues.last(), nullptr) << "nothing records the microphone instead";
    EXPECT_EQ(page->optionView()->startBtn()->titleLab()->stringValue(), "开始");
}
