/*
 * Runs the headphones translation page in a live window, from the click that starts a session to
 * the saved history entry, with scripted speech results and service replies. A click first fetches
 * a key, then the engine creates its recognizer; results become rows, finals with a translation
 * are also spoken in turn, and both partials and finals go to a shared room while its socket is
 * open. A second click, a failed key, an engine error or a closed window ends the session. Keys,
 * speech and list loads finish on their own time, so tests hold replies back to force an order,
 * and let the event loop run before they check that nothing happened. The final test also covers
 * the speech recognition window.
 */
#include "live_window_test_fixture.h"

#include "api/login_session.h"
#include "platform/appkit/clip_view.h"
#include "platform/speechsdk/recognizer.h"

#include <atomic>
#include <thread>

namespace {

// The open page lives in livePage, which is empty again after closeLive(). hp() gives null when
// there is no page or it is of another kind, and rows() uses it unchecked, so rows() needs an open
// headphones page.
class HeadphonesTest : public LiveWindowTest {
protected:
    // A running session whose engine has its recogniser.
    HeadphonesTranslateVC* startSession() {
        // Recognizers are numbered across the sessions of a test, so the count before the click is
        // also the number of the new one: with 0 before, recognizer 0 must run and the count must
        // be 1.
        const int before = backend->recognizersCreated();
        auto* page = openHeadphones();
        click();
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a pointer. After a failed wait the caller still gets the page.
        EXPECT_TRUE(waitUntil([&] { return backend->recognizersCreated() == before + 1 && backend->isRunning(before); }));
        // The clock runs once the service has answered.
        EXPECT_TRUE(waitUntil([&] { return MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName); }));
        return page;
    }
    HeadphonesTranslateVC* hp() const { return qobject_cast<HeadphonesTranslateVC*>(livePage.data()); }

    QStringList rows() const {
        QStringList texts;
        for (const auto& row : hp()->dataArr()) texts << row.sourceText + "|" + row.resultText;
        return texts;
    }
};

} // namespace

TEST_F(HeadphonesTest, FirstUseSelectsTheDefaultsAndStoredChoicesComeBack) {
    // The flag starts on the opposite value and the counter at 0, so the checks below show that
    // opening the page itself chose the microphone and announced it.
    VtGlobalOptionManager::shared().setIsMicRelay(false);
    micNotes = 0;
    auto* page = openHeadphones();
    EXPECT_EQ(page->languageLeftBtn()->titleOfSelectedItem(), "英语（美国）");
    EXPECT_EQ(page->languageRightBtn()->titleOfSelectedItem(), "简体中文");
    EXPECT_EQ(page->sizeBtn()->titleOfSelectedItem(), "14");
    EXPECT_TRUE(VtGlobalOptionManager::shared().isMicRelay());
    EXPECT_GE(micNotes, 1);
    EXPECT_EQ(page->timeLab()->stringValue(), "0s");
    EXPECT_EQ(title(), "开始识别");

    // Each selection is followed by a direct call of its handler, in place of a user's pick. Item
    // 2 on the left is 日语, item 0 on the right 英语（美国） and size item 2 is 20, as the reopened page
    // must show.
    page->languageLeftBtn()->selectItemAtIndex(2);
    page->toSelct();
    page->languageRightBtn()->selectItemAtIndex(0);
    page->toSelct1();
    page->sizeBtn()->selectItemAtIndex(2);
    page->toSelct2();
    closeLive();

    // The old page went with its window, so the pointer is taken anew. What this page shows can
    // come only from the stored choices.
    page = openHeadphones();
    EXPECT_EQ(page->languageLeftBtn()->titleOfSelectedItem(), "日语");
    EXPECT_EQ(page->languageRightBtn()->titleOfSelectedItem(), "英语（美国）");
    EXPECT_EQ(page->sizeBtn()->titleOfSelectedItem(), "20");
    EXPECT_EQ(page->sizeFont(), "20");
}

TEST_F(HeadphonesTest, AStoredSizeOutsideTheListReadsAsTheDefault) {
    // The setting holds a position in the size list, not a size: -1 lies before the list, 4 behind
    // it, and 1.5 is no position at all. Each must fall back to item 0, which reads 14.
    for (double stored : {-1.0, 4.0, 1.5}) {
        defaults().setValue(HeadphonesTranslateVC::kSizeKey, stored);
        auto* page = openHeadphones(false);
        EXPECT_EQ(page->sizeFont(), "14") << stored;
        EXPECT_EQ(page->sizeBtn()->indexOfSelectedItem(), 0) << stored;
        closeLive();
    }
}

TEST_F(HeadphonesTest, ResultSequencesGiveTheirRows) {
    using Step = speech::ScriptedSpeechBackend;
    // One case is a list of results to deliver, the rows they must leave and the sentences that
    // must have been spoken.
    struct Case {
        const char* name;
        QList<Step::Step> steps;
        QStringList rows;
        QStringList spoken;
    };
    // Only finals are spoken: in the first case neither "你" nor "下" is. A result with both texts
    // empty makes no row, while a source with an empty translation keeps its row "Mm.|" and says
    // nothing.
    const std::vector<Case> cases = {
        {"two partials, a final, a partial",
         {Step::recognizing("Hel", {{"zh-Hans", "你"}}), Step::recognizing("Hello", {{"zh-Hans", "你好"}}),
          Step::recognized("Hello there.", {{"zh-Hans", "你好。"}}), Step::recognizing("Next", {{"zh-Hans", "下"}})},
         {"Hello there.|你好。", "Next|下"},
         {"你好。"}},
        {"two finals",
         {Step::recognized("One.", {{"zh-Hans", "一。"}}), Step::recognized("Two.", {{"zh-Hans", "二。"}})},
         {"One.|一。", "Two.|二。"},
         {"一。", "二。"}},
        {"both texts empty", {Step::recognized("", {{"zh-Hans", ""}}), Step::recognizing("", {{"zh-Hans", ""}})}, {}, {}},
        {"a source without translation", {Step::recognized("Mm.", {{"zh-Hans", ""}})}, {"Mm.|"}, {}},
    };
    // Every case closes its page, so the next one starts a new session with a new recognizer. The
    // number goes up along with it; the fourth case delivers to recognizer 3.
    int recognizer = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!livePage) startSession();
        // What earlier cases logged must not count towards the sentences of this one.
        backend->clearLog();
        for (const auto& step : c.steps) deliver(recognizer, step);
        // Speech runs behind the results, so the list of spoken sentences is complete only after
        // this wait.
        ejEngine->waitUntilSpoken();
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(spoken(), c.spoken);
        closeLive();
        ++recognizer;
    }
}

TEST_F(HeadphonesTest, FinalsAreSpokenOneAfterAnotherInArrivalOrder) {
    startSession();
    // The six finals are delivered without waiting in between, so sentences can pile up behind the
    // one being spoken. Their order must survive that.
    for (int i = 0; i < 6; ++i) {
        const QString n = QString::number(i);
        deliver(0, speech::ScriptedSpeechBackend::recognized("s" + n, {{"zh-Hans", "句" + n}}));
    }
    ejEngine->waitUntilSpoken();
    EXPECT_EQ(spoken(), QStringList({"句0", "句1", "句2", "句3", "句4", "句5"}));
}

TEST_F(HeadphonesTest, ClosingThePageNeverWaitsForTheSentenceBeingSpoken) {
    // A long sentence plays, and stopping the synthesiser does not cut it short.
    backend->holdSynthesis(true);
    // A QPointer turns null when its object is deleted, so it can tell after the close whether the
    // page is really gone; a plain pointer would dangle.
    QPointer<HeadphonesTranslateVC> page = startSession();
    deliver(0, speech::ScriptedSpeechBackend::recognized("A long one.", {{"zh-Hans", "很长的一句。"}}));
    // The close has to fall in the middle of a sentence, so the test goes on only when the
    // synthesis is held.
    ASSERT_TRUE(waitUntil([&] { return backend->heldSyntheses() == 1; }));

    // A close that waited for the sentence would hang: after 3 s a watchdog
    // ends the sentence and notes that it had to.
    std::atomic<bool> closed{false};
    // Both flags are shared between the test and the watchdog thread, hence atomic.
    std::atomic<bool> endedByWatchdog{false};
    std::thread watchdog([&] {
        // 300 rounds of 10 ms make the 3 s. Looking at the flag in each round lets the thread
        // finish soon after a quick close instead of sleeping to the end.
        for (int i = 0; i < 300 && !closed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (closed) return;
        endedByWatchdog = true;
        backend->holdSynthesis(false);
    });
    closeLive();
    // This must come before the join. Otherwise the watchdog would run its full time and report a
    // wait that never took place.
    closed = true;
    watchdog.join();
    EXPECT_FALSE(endedByWatchdog) << "closing waited for the sentence being spoken";
    EXPECT_TRUE(page.isNull()) << "the page went with its window";

    // The sentence is let go only now, since waiting for it while it is held would not end. It is
    // still spoken to its end, although the page that asked for it no longer exists.
    backend->holdSynthesis(false);
    ejEngine->waitUntilSpoken();
    EXPECT_EQ(spoken(), QStringList({"很长的一句。"}));
}

TEST_F(HeadphonesTest, ResultsAreSharedOnlyWhileTheRoomHasASocket) {
    FakeWebSocketServer room;
    ASSERT_TRUE(room.listen());
    startSession();
    // No socket is open yet, so this sentence must not be sent, and not be sent later either: the
    // room receives exactly the two results that follow the connection.
    deliver(0, speech::ScriptedSpeechBackend::recognized("Before.", {{"zh-Hans", "之前。"}}));

    ServiceEndpoints::shared().shareHost = room.host();
    sharing.connect();
    ASSERT_TRUE(waitUntil([&] { return sharing.socket() && sharing.socket()->isOpen(); }));
    deliver(0, speech::ScriptedSpeechBackend::recognizing("Hi", {{"zh-Hans", "嗨"}}));
    deliver(0, speech::ScriptedSpeechBackend::recognized("Hi all.", {{"zh-Hans", "大家好。"}}));
    ASSERT_TRUE(waitUntil([&] { return room.lastConnection().texts.size() == 2; }));
    const auto partial = nlohmann::json::parse(room.lastConnection().texts[0].toStdString());
    const auto final = nlohmann::json::parse(room.lastConnection().texts[1].toStdString());
    // The fallback given to value() is the opposite of what is expected, so a message that lacks
    // the field fails the check instead of passing by default.
    EXPECT_EQ(partial.value("isSentence", true), false);
    EXPECT_EQ(final.value("isSentence", false), true);
    EXPECT_EQ(final.value("originalText", ""), "Hi all.");
    EXPECT_EQ(final.value("translatedText", ""), "大家好。");
    EXPECT_EQ(final.value("shareId", ""), "u42");
    EXPECT_EQ(final.value("sendTo", ""), "u42");

    // Without a profile nothing goes out.
    defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), std::nullopt);
    deliver(0, speech::ScriptedSpeechBackend::recognized("Gone.", {{"zh-Hans", "走了。"}}));
    // Time for a message that should not exist to arrive. The count stays at 2 because the
    // sentence "Gone." is not sent without a signed-in user.
    runEventLoopFor(100);
    EXPECT_EQ(room.lastConnection().texts.size(), 2u);
    closeSubtitleSharing();
}

TEST_F(HeadphonesTest, AStopSavesOneEntryAlsoWithoutRowsAndKeepsTheRecording) {
    auto* page = startSession();
    EXPECT_TRUE(VtGlobalOptionManager::shared().isTranslate);
    // The input stays on the microphone while the session runs; this page does not route to the
    // loopback device.
    EXPECT_EQ(devices->defaultInputUID, "builtin-mic");
    EXPECT_TRUE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_EQ(title(), "结束识别");
    // The languages are fixed for a running session and their buttons are locked, while the text
    // size may change at any time.
    EXPECT_FALSE(page->languageLeftBtn()->isEnabled());
    EXPECT_TRUE(page->sizeBtn()->isEnabled());
    const QString name = page->fileName();
    // The recording must exist before the stop, so that the check after it speaks of a file that
    // was kept and not of one never made.
    ASSERT_TRUE(waitUntil([&] { return !recording->recordingPath(name).isEmpty(); }));

    click();
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_FALSE(recorder->hasAudioDataSubject());
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_EQ(title(), "开始识别");
    EXPECT_TRUE(page->languageLeftBtn()->isEnabled());
    auto saved = savedSessions();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, "耳机翻译");
    EXPECT_EQ(saved[0].type, 2);
    EXPECT_EQ(saved[0].index, 0);
    EXPECT_EQ(saved[0].fileName, name);
    // A session without rows is saved here with its recording, unlike on the floating page, where
    // an empty session loses the recording and keeps just the entry.
    EXPECT_TRUE(saved[0].models.empty());
    EXPECT_FALSE(recording->recordingPath(name).isEmpty()) << "the recording stays";

    closeLive();
    EXPECT_EQ(savedSessions().size(), 1u) << "closing after the stop adds nothing";
    openHeadphones();
    closeLive();
    EXPECT_EQ(savedSessions().size(), 1u) << "an idle page adds nothing";
}

TEST_F(HeadphonesTest, TheSessionSavesItsRowsUnderTheUserItStartedWith) {
    startSession();
    deliver(0, speech::ScriptedSpeechBackend::recognized("Bye.", {{"zh-Hans", "再见。"}}));
    // The user goes while the session is still running, and closing the window then saves it. The
    // entry must land under u42, the user at the start, and not under the bare key.
    loginSession::clearSignedInUser();
    closeLive();
    const auto saved = savedSessions("historysu42");
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].models.size(), 1u);
    EXPECT_EQ(saved[0].models[0].resultText, "再见。");
    EXPECT_TRUE(SavedSessionList::load("historys").sessions.empty());
}

// The key manager giving up ends the session as a click on its button
// does: the button reads 开始识别 again, the session is saved once, and the
// cause is told once in the page's window.
TEST_F(HeadphonesTest, AFailedKeyStopsAndSavesOnceAndTheButtonIsBackAtItsStart) {
    auto* page = startSession();
    page->tokenFailed(AzTokenManager::kUnreachableMessage);
    EXPECT_FALSE(page->isSessionRunning());
    // The second failure finds no session to end. It must add neither another history entry nor
    // another notice.
    page->tokenFailed(AzTokenManager::kUnreachableMessage);
    EXPECT_EQ(savedSessions().size(), 1u);
    EXPECT_EQ(title(), "开始识别");
    EXPECT_FALSE(page->isPlaying());
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_EQ(noticeTexts(), QStringList{AzTokenManager::kUnreachableMessage});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].where, page->view());

    // One click starts the next session.
    click();
    EXPECT_EQ(title(), "结束识别");
    EXPECT_TRUE(page->isPlaying());
    closeLive();
}

TEST_F(HeadphonesTest, AKeyThatArrivesAfterTheStopStartsNothing) {
    // The held reply keeps the key request open, so the stop can be placed between the request and
    // its answer.
    service.setHandler("/api/SecretKey/GetTokenV2", [](const RecordedRequest&) {
        return ScriptedReply::success(tokenResult("tok", "southeastasia", 600)).held();
    });
    auto* page = openHeadphones();
    click();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    click();
    service.releaseHeld();
    // Starting the engine from the late key would take a moment, so the loop runs on before the
    // count is read.
    runEventLoopFor(300);
    EXPECT_EQ(backend->recognizersCreated(), 0);
    EXPECT_FALSE(page->isSessionRunning());
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
}

TEST_F(HeadphonesTest, AnEngineErrorEndsTheSessionAndIsToldOnceWithItsCause) {
    auto* page = startSession();
    deliver(0, speech::ScriptedSpeechBackend::canceled(QStringLiteral("network")));
    EXPECT_FALSE(page->isSessionRunning());
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(title(), "开始识别");
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
    EXPECT_EQ(noticeTexts(), QStringList{"network"});
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(HeadphonesTest, AStartWithoutLanguagesIsRefused) {
    setLanguages({}, {});
    auto* page = openHeadphones(false);
    // Lets the load of the two empty lists finish, so the click is judged on lists that arrived
    // with nothing in them.
    runEventLoopFor(300);
    click();
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(title(), "开始识别");
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
}

TEST_F(HeadphonesTest, TheClockCountsHoursMinutesAndSeconds) {
    // The table covers the carries: 3599 s is the last second before the hour turns over, 7300 = 2
    // x 3600 + 1 x 60 + 40 gives 02:01:40, and 7325 leaves 125 s after two hours, hence 02:02:05.
    const std::vector<std::pair<int, QString>> table = {
        {59, "00:00:59"}, {3599, "00:59:59"}, {3600, "01:00:00"}, {7300, "02:01:40"}, {7325, "02:02:05"}};
    for (const auto& [seconds, text] : table) EXPECT_EQ(MCGCDTimer::sessionClockText(seconds), text) << seconds;

    auto* page = startSession();
    ASSERT_TRUE(waitUntil([&] { return page->timeStr() >= 1; }, 3000));
    // Compared with the page's own count and not with a fixed 00:00:01, since more than one tick
    // may have passed by now.
    EXPECT_EQ(page->timeLab()->stringValue(), MCGCDTimer::sessionClockText(page->timeStr()));
}

TEST_F(HeadphonesTest, ScrolledUpRowsStayAndComeBackAtTheEnd) {
    liveWindow.reset();
    auto* page = startSession();
    // The window is made low enough for 30 rows to overflow it; without that there would be
    // nothing to scroll and the button would never show.
    liveWindow->setContentSize({800, 350});
    for (int i = 0; i < 30; ++i)
        deliver(0, speech::ScriptedSpeechBackend::recognized(QStringLiteral("sentence %1").arg(i), {{"zh-Hans", "句"}}));
    runEventLoopFor(50);
    ASSERT_EQ(page->mTableView()->numberOfRows(), 30);
    EXPECT_TRUE(page->scrollToBottomBtn()->isHidden());

    ui::ClipView::scrollPoint(page->mTableView(), {0, 0});
    runEventLoopFor(30);
    EXPECT_FALSE(page->scrollToBottomBtn()->isHidden());
    // The page now has 31 rows of data while the table still shows 30, as new rows wait until the
    // user is back at the end.
    deliver(0, speech::ScriptedSpeechBackend::recognized("new one", {{"zh-Hans", "新"}}));
    EXPECT_EQ(page->mTableView()->numberOfRows(), 30) << "rows on screen stay while the user reads";

    // The reload brings in the waiting row, 31 in all, but must not move the user down: the button
    // to the end is still visible.
    page->sizeBtn()->selectItemAtIndex(3);
    page->toSelct2();
    EXPECT_EQ(page->mTableView()->numberOfRows(), 31) << "a size change reloads every row";
    EXPECT_FALSE(page->scrollToBottomBtn()->isHidden());

    page->scrollToBottomAction();
    ASSERT_TRUE(waitUntil([&] { return page->scrollToBottomBtn()->isHidden(); }));
    // Once the view is at the end again, rows are added straight away: 31 and this one make 32,
    // and the view follows.
    deliver(0, speech::ScriptedSpeechBackend::recognized("last", {{"zh-Hans", "末"}}));
    EXPECT_EQ(page->mTableView()->numberOfRows(), 32);
    const ui::Rect visible = page->scrollView()->documentVisibleRect();
    // The height of the table minus the lower edge of the visible part is what remains below it;
    // at most 20 may be left for the view to count as being at the end.
    EXPECT_LE(page->mTableView()->frame().size.height - visible.maxY(), 20);
}

TEST_F(HeadphonesTest, AKeyThatArrivesAfterTheStopLeavesNoKeyRefreshRunning) {
    // A quick start and stop with the key still on its way: the late key
    // must not keep the idle page fetching keys on a timer.
    service.setHandler("/api/SecretKey/GetTokenV2", [](const RecordedRequest&) {
        return ScriptedReply::success(tokenResult("tok", "southeastasia", 600)).held();
    });
    auto* page = openHeadphones();
    click();
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    click();
    service.releaseHeld();
    // Looks through the key managers below the page for one whose timer is active. A manager may
    // have no timer yet, so the pointer is tested first.
    auto refreshing = [&] {
        for (auto* manager : page->findChildren<AzTokenManager*>())
            if (manager->timer && manager->timer->isActive()) return true;
        return false;
    };
    // The late key needs time to be handled first. Without this pause the next check could pass
    // before a refresh timer had been started.
    runEventLoopFor(300);
    EXPECT_TRUE(waitUntil([&] { return !refreshing(); }, 1000));

    // The next session still gets its key and starts the engine.
    service.setHandler("/api/SecretKey/GetTokenV2", [](const RecordedRequest&) {
        return ScriptedReply::success(tokenResult("tok", "southeastasia", 600));
    });
    runEventLoopFor(1600); // the stop overlay
    click();
    EXPECT_TRUE(waitUntil([&] { return backend->recognizersCreated() == 1; }));
}

TEST_F(HeadphonesTest, AStartRefusedForFailedListsLoadsThemAgain) {
    // The lists fail while the network is down: the refused start asks for
    // them again, so the page works once the network is back.
    service.setHandler("/api/language/getlist", [](const RecordedRequest&) { return ScriptedReply::serverErrorHtml(); });
    auto* page = openHeadphones(false);
    // The failed loads must be over before the lists are put right, or the page could fill them by
    // itself and the click would not be refused.
    runEventLoopFor(300);
    setLanguages({kZhHans, kEnUs, kJa}, {kEnUs, kZhHans, kJa});
    click();
    EXPECT_FALSE(page->isPlaying());
    EXPECT_EQ(toasts.size(), 1);
    ASSERT_TRUE(waitUntil([&] {
        return page->languageLeftBtn()->numberOfItems() == 3 && page->languageRightBtn()->numberOfItems() == 3;
    }));
    // The reloaded lists get the same default languages as on a first opening, so the next click
    // can start without any choice by the user.
    EXPECT_EQ(page->languageLeftBtn()->titleOfSelectedItem(), "英语（美国）");
    EXPECT_EQ(page->languageRightBtn()->titleOfSelectedItem(), "简体中文");
    click();
    EXPECT_TRUE(page->isSessionRunning());
}

// Both live windows show their controls while the language lists are on their
// way (held here, a slow service). A click on the start button then, routed
// by the window to whatever lies at that spot, reaches the button, which says
// that the lists are not there yet; the loading hint takes no click itself.
TEST_F(HeadphonesTest, TheControlsTakeClicksWhileTheLanguagesLoad) {
    // Set before a window opens, so its list requests stay unanswered for as long as it is open.
    holdLanguages();
    const std::vector<std::pair<const char*, std::function<void()>>> pages = {
        {"headphones", [&] { openHeadphones(false); }},
        {"speech recognition", [&] { openSpeech(false); }},
    };
    for (const auto& [name, open] : pages) {
        SCOPED_TRACE(name);
        toasts.clear();
        // Requests held for the first window are not released before the end, so the second one is
        // recognised by a rising count, not by a count above 0.
        const int heldBefore = service.heldCount();
        open();
        // The click goes through the window to whatever lies under the button's position. The
        // window therefore has to be on screen, and the layout done, before that position means
        // anything.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(liveWindow->widget()));
        ASSERT_TRUE(waitUntil([&] { return service.heldCount() > heldBefore; }));
        livePage->view()->layoutSubtreeIfNeeded();
        clickThroughWindow(livePage->startBtn());
        EXPECT_EQ(toasts, QStringList{QStringLiteral("语言列表未加载，请稍后再试")}) << "the click went nowhere";
        closeLive();
    }
    service.releaseHeld();
}
