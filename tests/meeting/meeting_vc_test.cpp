/*
 * Drives whole meetings through the meeting page and checks what the user sees, what the history
 * database and recording folder keep, what the sharing room receives and whether the audio route
 * is put back. Most tests start a meeting, feed audio frames to the fake capture queues or inject
 * events into the scripted speech backend, and turn the event loop until the outcome shows.
 * Recogniser 0 serves the user's own side and recogniser 1 the other party. The late-result tests
 * use the network speech backend against a fake service instead, so answers can arrive after the
 * stop. Backend, audio claim, session and timers are process-wide, so loops over several cases
 * reset what they touched.
 */
#include "meeting_test_support.h"

#include "api/aes_code.h"
#include "api/current_channel_view.h"
#include "api/vt_global_option_manager.h"
#include "meeting/meeting_option_view.h"
#include "meeting/meeting_subtitle_list_view.h"
#include "meeting/meeting_vc.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/layer.h"
#include "platform/audio/fake_audio_device_system.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "platform/speechsdk/scripted_speech_backend.h"
#include "shell/custom_button.h"
#include "shell/progress_hud.h"
#include "shell/sign_out_hooks.h"
#include "shell/shell_test_support.h"
#include "support/fake_websocket_server.h"
#include "support/test_tls.h"
#include "voice/danmaku_share_tool.h"
#include "voice/live_audio_claim.h"
#include "voice/meeting_audio_capture_manager.h"
#include "voice/recording_tool.h"
#include "voice/speech_failure.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/wr_sdk_manager.h"
#include "voice/wr_sdk_meeting_session.h"

#include "platform/speechsdk/network_speech_backend.h"
#include "shell/mcgcd_timer.h"
#include "support/history_rows_on_disk.h"
#include "support/speech_test_support.h"
#include "support/start_faults.h"

#include <QApplication>
#include <QMessageBox>
#include <QTcpServer>
#include <QThreadPool>
#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

// A meeting against fakes of the devices: a fake device system and capture
// queues and a recorder writing into a temporary folder, besides the fake
// service, speech backend and sharing room of MeetingRoomFixture.
class MeetingSessionFixture : public MeetingRoomFixture {
protected:
    void SetUp() override {
        MeetingRoomFixture::SetUp();
        auto system = std::make_unique<audio::FakeAudioDeviceSystem>();
        // The router below takes ownership of the device system, so this plain pointer is kept to
        // read the default devices and to add or remove devices later. It is valid as long as the
        // router is.
        devices = system.get();
        // The two flags say whether a device records and whether it plays: the speakers only play,
        // the microphone only records, and the loopback does both, which lets the meeting hear the
        // other party.
        devices->addDevice("speakers", "Speakers", false, true);
        devices->addDevice("test-mic", "Test Microphone", true, false);
        devices->addDevice("loopback", "tolkaOutput 2ch", true, true);
        devices->defaultOutputUID = "speakers";
        devices->defaultInputUID = "test-mic";
        router = std::make_unique<VtAudioDeviceManager>(std::move(system));
        captureQueues.knownDevices = {"test-mic", "loopback"};
        capture = std::make_unique<MeetingAudioCaptureManager>(captureQueues);
        recorder = std::make_unique<RecordingTool>(recordings.path(), recordingQueues, players);
    }
    MeetingServices services() override {
        // The fields are filled by position, so this order must follow the declaration of
        // MeetingServices. The pointers stay owned by the fixture, which is why the controller has
        // to go before they do.
        MeetingServices s{router.get(), capture.get(), recorder.get(), &sharing, &tool, store.get(),
                          [this](const QString& text) { toasts << text; },
                          [this](const QString& text, const QString& detail) {
                              notices << text;
                              noticeDetails << detail;
                          }};
        // The meeting's own notices: the app's boxes in its window.
        if (realNotices) s.showNotice = nullptr;
        return s;
    }
    // Has to be set before the first meeting() call, because the controller is made there with
    // whatever services() returns at that time.
    bool realNotices = false;
    // Finds the running capture queue on a device. Null means that nothing captures from it,
    // either before capture starts or after the stop, and tests use that as the sign that capture
    // has ended.
    audio::FakeInputQueue* queueOn(const QString& uid) {
        for (auto* queue : captureQueues.live)
            if (queue->currentDevice == uid && queue->running)
                return queue;
        return nullptr;
    }

    audio::FakeAudioDeviceSystem* devices = nullptr;
    std::unique_ptr<VtAudioDeviceManager> router;
    // The factories are declared before the capture manager and the recorder built on them, so
    // reverse destruction ends those users first. The controller is a member of the base class and
    // would outlive all of these, so the base TearDown resets it explicitly.
    audio::FakeInputQueueFactory captureQueues;
    audio::FakeInputQueueFactory recordingQueues;
    audio::FakeAudioPlayerFactory players;
    std::unique_ptr<MeetingAudioCaptureManager> capture;
    std::unique_ptr<RecordingTool> recorder;
    QStringList notices; // kept until read, in the meeting window
    QStringList noticeDetails;
};

TEST_F(MeetingSessionFixture, AMeetingEndToEnd) {
    // The name is stored before the first meeting() call. It later shows up in two forms: as the
    // prefix "Anna:" in the list and the history, and as a separate name field in the room's
    // messages.
    MeetingSettingsModel settings;
    settings.mine.speakerName = "Anna";
    defaults().set(DefaultsKeys::meetingSettings(), settings);
    // The last argument of a step matches the bytes of audio delivered so far: the partial comes
    // after the first 640-byte frame and the final after the second, at 1280.
    backend->scriptNextRecognizer({Step::recognizing("你", {{"en", "you"}}, 640),
                                   Step::recognized("你好", {{"en", "hello"}}, 1280)});
    ASSERT_TRUE(startAndWaitReady());
    MeetingVC& vc = meeting();
    EXPECT_TRUE(vc.isPlaying());
    EXPECT_TRUE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isHeldBy(MeetingVC::claimHolder()));
    EXPECT_EQ(devices->defaultInputUID, "test-mic");
    // During a meeting the default output moves to a combined device while the default input stays
    // on the microphone. The stop further down must bring back "speakers".
    EXPECT_EQ(devices->defaultOutputUID, "Vt-Multi-Output_UID");
    EXPECT_TRUE(RecordingTool::isValidRecordingName(vc.fileName()));
    const QString fileName = vc.fileName();
    EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return vc.tokenAreaLab()->stringValue() == "southeastasia"; }));
    EXPECT_EQ(vc.optionView()->startBtn()->titleLab()->stringValue(), "结束");
    openRoom("R-7");

    auto* mic = queueOn("test-mic");
    auto* loop = queueOn("loopback");
    ASSERT_TRUE(mic && loop);
    // A frame of 640 bytes stands for 20 ms, so a second of audio is 32000 bytes. The tests below
    // work out their spoken seconds from this.
    const QByteArray frame(640, '\1');
    mic->deliver(frame);
    // The partial already takes a row in the list as a preview. The final replaces that row and
    // adds none, so the size is still 1 afterwards.
    ASSERT_TRUE(waitUntil([&] { return vc.viewModel()->mineItems.size() == 1; }));
    EXPECT_TRUE(vc.viewModel()->hasMinePreview);
    mic->deliver(frame);
    ASSERT_TRUE(waitUntil([&] { return !vc.viewModel()->hasMinePreview; }));
    loop->deliver(frame);
    // The second recogniser has no script, so its result is injected by hand. deliver() also waits
    // for the backend to go idle and turns the event loop, so the result can reach the main
    // thread.
    deliver(1, Step::recognized("hi there", {{"zh-Hans", "你好"}}));
    ASSERT_TRUE(waitUntil([&] { return vc.viewModel()->otherItems.size() == 1; }));

    ASSERT_EQ(vc.viewModel()->mineItems.size(), 1u);
    EXPECT_EQ(vc.viewModel()->mineItems[0].sourceText, "Anna:你好");
    EXPECT_EQ(vc.mineListView()->items().size(), 1u);
    EXPECT_EQ(vc.otherListView()->items()[0].resultText, "你好");
    EXPECT_TRUE(vc.tipStrLab()->isHidden());

    // Two rows and not three: the partial was shown but not stored. Stream 0 holds the user's
    // sentences and stream 1 the other party's, so ordering by stream gives a fixed sequence
    // whatever the times were.
    const auto details = store->fetchDetails(vc.viewModel()->historyId, DetailOrder::streamID);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].streamID, 0);
    EXPECT_EQ(details[0].sourceText, "Anna:你好");
    EXPECT_EQ(details[1].streamID, 1);
    EXPECT_EQ(details[1].resultColor, "#f9f9f9");

    // The room likewise gets finals alone, one message per sentence. The text is sent without the
    // "Anna:" prefix because the name travels in its own field, and the other party's message has
    // no name at all.
    ASSERT_TRUE(waitUntil([&] { return roomMessages().size() == 2; }));
    const auto messages = roomMessages();
    EXPECT_EQ(messages[0]["messageType"], 1);
    EXPECT_EQ(messages[0]["text"], "你好");
    EXPECT_EQ(messages[0]["translateText"], "hello");
    EXPECT_EQ(messages[0]["name"], "Anna");
    EXPECT_EQ(messages[1]["messageType"], 2);
    EXPECT_FALSE(messages[1].contains("name"));

    // The start item is a toggle, so handling it while a meeting runs stops that meeting.
    vc.handleOptionItem(MeetingOptionView::startIndex); // stop
    EXPECT_FALSE(vc.isPlaying());
    EXPECT_EQ(devices->defaultInputUID, "test-mic");
    EXPECT_EQ(devices->defaultOutputUID, "speakers");
    EXPECT_FALSE(queueOn("test-mic"));
    EXPECT_FALSE(queueOn("loopback"));
    EXPECT_FALSE(WRSDKManager::shared().meetingSession());
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty()) << "a meeting with rows keeps its recording";
    EXPECT_TRUE(waitUntil([&] { return room.lastConnection().closed; }));
    // 1000 is the WebSocket code for a normal closure, so the room was left in order and not just
    // dropped.
    EXPECT_EQ(room.lastConnection().closeCode, 1000);
    EXPECT_EQ(vc.optionView()->startBtn()->titleLab()->stringValue(), "开始");
    EXPECT_EQ(vc.viewModel()->mineItems.size(), 1u) << "rows stay until the next start";
}

// A party's sentence the service ends with nothing recognised (an empty
// final, after a partial showed): its preview goes from the party's list,
// and nothing of it reaches the meeting's history, then or at the end.
TEST_F(MeetingSessionFixture, AFinalWithNothingRecognisedTakesThePartysPreviewBack) {
    backend->scriptNextRecognizer({Step::recognizing("嗯", {{"en", "um"}}, 640), Step::recognized("", {}, 1280)});
    ASSERT_TRUE(startAndWaitReady());
    MeetingVC& vc = meeting();
    auto* mic = queueOn("test-mic");
    ASSERT_TRUE(mic);
    const QByteArray frame(640, '\1');
    mic->deliver(frame);
    ASSERT_TRUE(waitUntil([&] { return vc.viewModel()->mineItems.size() == 1; }));
    EXPECT_TRUE(vc.viewModel()->hasMinePreview);
    mic->deliver(frame);
    // An empty final takes the preview row away where a final with text would have turned it into
    // a lasting row.
    ASSERT_TRUE(waitUntil([&] { return vc.viewModel()->mineItems.empty(); }));
    EXPECT_FALSE(vc.viewModel()->hasMinePreview);
    // The id is read while the meeting runs, so the query at the end asks about this meeting
    // whatever the stop does to the view model.
    const qint64 historyId = vc.viewModel()->historyId;
    vc.handleOptionItem(MeetingOptionView::startIndex); // stop
    // A wait with a fixed length, because the test proves that something does not happen: a late
    // write would have time to arrive before the checks.
    runEventLoopFor(200);
    EXPECT_TRUE(vc.viewModel()->mineItems.empty());
    EXPECT_TRUE(store->fetchDetails(historyId, DetailOrder::streamID).empty());
}

TEST_F(MeetingSessionFixture, MissingLanguageOnlyToasts) {
    // Removed before the controller exists and again after the language lists have come, since
    // their arrival writes the built-in choice back. Without the second removal the start would
    // find all four languages.
    defaults().removeObject("meetingOtherRightLanguage");
    MeetingVC& vc = meeting();
    runEventLoopFor(100); // the language lists arrive and store the built-in choice again
    defaults().removeObject("meetingOtherRightLanguage");
    vc.startMeeting();
    EXPECT_EQ(toast(), "请选择会议翻译语言");
    // The languages are checked before anything is touched: no history record, no change of the
    // output device and, after a further 100 ms, no connection to the sharing room.
    EXPECT_FALSE(vc.isPlaying());
    EXPECT_TRUE(store->fetchHistories().empty());
    EXPECT_EQ(devices->defaultOutputUID, "speakers");
    runEventLoopFor(100);
    EXPECT_EQ(room.connectionCount(), 0u);
}

TEST_F(MeetingSessionFixture, AnotherLivePageHoldingTheAudioRefusesTheStart) {
    // The claim is taken in the name of another live page. The base TearDown releases that same
    // name, so it does not block the next test.
    ASSERT_TRUE(LiveAudioClaim::shared().tryClaim(QStringLiteral("floating")));
    meeting().startMeeting();
    EXPECT_EQ(toast(), LiveAudioClaim::busyMessage());
    EXPECT_FALSE(meeting().isPlaying());
    EXPECT_TRUE(store->fetchHistories().empty());
    EXPECT_EQ(devices->defaultOutputUID, "speakers");
}

TEST_F(MeetingSessionFixture, StopBeforeReadyUndoesTheRouteAndStartsNothingLater) {
    // The held reply keeps the key request open, so the start stays between the switched audio
    // route and the first capture, which is where this test stops it.
    service.setReply("/api/SecretKey/GetTokenV2",
                     ScriptedReply::success({{"key", AESCode::encrypt("tok").toStdString()}, {"area", "x"}}).held());
    MeetingVC& vc = meeting();
    vc.startMeeting();
    EXPECT_TRUE(vc.hasPreparedAudioRoute());
    // The name is kept from before the stop, to prove afterwards that the recording begun under it
    // is gone.
    const QString fileName = vc.fileName();
    ASSERT_TRUE(waitUntil([&] { return service.requests().size() >= 3; }, 10000));
    vc.stopMeeting(true);
    EXPECT_EQ(devices->defaultOutputUID, "speakers");
    vc.stopMeeting(true); // a second stop does nothing
    // The key arrives only now, after the stop. An ended session must not take it up, so for 300
    // ms no capture queue may appear and no history record may be written.
    service.releaseHeld();
    runEventLoopFor(300);
    EXPECT_FALSE(vc.hasStartedCapture());
    EXPECT_TRUE(captureQueues.live.empty());
    EXPECT_TRUE(recorder->recordingPath(fileName).isEmpty());
    EXPECT_TRUE(store->fetchHistories().empty()) << "a start that never captured stores nothing";
}

// A start that fails before capture begins stores no meeting (a stop before
// the session is ready is pinned above); a start that reaches capture stores
// exactly one.
TEST_F(MeetingSessionFixture, AFailedStartLeavesNoEmptyMeetingInTheHistory) {
    // Without the loopback there is no source for the other party, so the start fails at once,
    // before capture and before the record is written.
    devices->removeDevice("loopback");
    meeting().startMeeting();
    EXPECT_FALSE(meeting().isPlaying());
    EXPECT_TRUE(store->fetchHistories().empty()) << "no loopback device";

    // The same controller is started again once the device is back, which shows that a failed
    // start leaves nothing behind that would block the next one. The single record proves that the
    // failed attempt did not add its own later.
    devices->addDevice("loopback", "tolkaOutput 2ch", true, true);
    ASSERT_TRUE(startAndWaitReady());
    const auto records = store->fetchHistories();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].title, "会议翻译");
    EXPECT_EQ(records[0].fileName, meeting().fileName());
    EXPECT_EQ(records[0].id, meeting().viewModel()->historyId);
}

// The file exists as soon as the meeting runs. Whether it stays is decided after the recognisers
// have finished and not at the stop, because a last sentence could still give the meeting a row.
TEST_F(MeetingSessionFixture, AMeetingWithoutRowsLosesItsRecording) {
    ASSERT_TRUE(startAndWaitReady());
    const QString fileName = meeting().fileName();
    EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty());
    meeting().stopMeeting(true);
    // Once the recognisers have answered the end of the audio with nothing.
    EXPECT_TRUE(waitUntil([&] { return recorder->recordingPath(fileName).isEmpty(); }));
}

// Audio a party's backend let go unheard while the meeting goes on: the
// user reads how much the meeting lost so far, in the meeting window, and
// the meeting goes on.
TEST_F(MeetingSessionFixture, AudioLetGoDuringTheMeetingIsToldWithHowMuch) {
    ASSERT_TRUE(startAndWaitReady());
    ASSERT_TRUE(backend->emitEvent(0, Step::audioLost(1.5, 10)));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 1; }));
    // The amounts of both parties are added up: after 1.5 s on one side and 0.5 s on the other,
    // the second notice says 2.0 and not 0.5.
    ASSERT_TRUE(backend->emitEvent(1, Step::audioLost(0.5, 10)));
    ASSERT_TRUE(waitUntil([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.join('\n').toStdString(),
              (QStringLiteral("语音服务出现异常：有 1.5 秒语音没有得到识别，已保存的记录不完整；识别仍在继续") + "\n" + QStringLiteral("语音服务出现异常：有 2.0 秒语音没有得到识别，已保存的记录不完整；识别仍在继续")).toStdString());
    EXPECT_TRUE(meeting().isPlaying()) << "the meeting goes on";
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
    meeting().stopMeeting(true);
}

// A final that covers audio a party's backend told lost after all takes it
// back from the meeting's one box: only that party's, never below nothing.
// The box shows what is still lost and closes when nothing is; none opens
// in its place.
TEST_F(MeetingSessionFixture, AudioAPartysFinalCoveredAfterAllIsTakenBackFromTheMeetingsBox) {
    // Set before the meeting is made, so the controller gets no notice callback and opens the
    // app's own message box.
    realNotices = true;
    // Collects the texts of the message boxes that are visible. Comparing the whole list with a
    // single text also proves that there is just one box.
    const auto boxes = [] {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) texts << box->text();
        return texts;
    };
    const auto lost = [](const char* seconds) {
        return QStringLiteral("语音服务出现异常：有 %1 秒语音没有得到识别，已保存的记录不完整；识别仍在继续").arg(seconds);
    };
    ASSERT_TRUE(startAndWaitReady());
    ASSERT_TRUE(backend->emitEvent(0, Step::audioLost(1.5, 10)));
    ASSERT_TRUE(backend->emitEvent(1, Step::audioLost(0.5, 10)));
    // Both losses end up in one box: 1.5 + 0.5 = 2.0.
    ASSERT_TRUE(waitUntil([&] { return boxes() == QStringList{lost("2.0")}; })) << boxes().join('\n').toStdString();
    // More than the party lost: its 0.5 s back, the other party's stays.
    ASSERT_TRUE(backend->emitEvent(1, Step::audioLost(-1.0, 10)));
    // Party 1 had lost 0.5 s, so of the 1.0 s given back only 0.5 counts: 2.0 - 0.5 = 1.5. Taking
    // off the full second would wrongly eat into the other party's loss and show 1.0.
    EXPECT_TRUE(waitUntil([&] { return boxes() == QStringList{lost("1.5")}; })) << boxes().join('\n').toStdString();
    // Party 0 gets its whole 1.5 s back, which leaves nothing lost, so the box closes by itself.
    ASSERT_TRUE(backend->emitEvent(0, Step::audioLost(-1.5, 10)));
    EXPECT_TRUE(waitUntil([&] { return boxes().isEmpty(); })) << boxes().join('\n').toStdString();
    // Gives a replacement box time to open, so the second check would catch one.
    runEventLoopFor(100);
    EXPECT_TRUE(boxes().isEmpty()) << boxes().join('\n').toStdString();
    EXPECT_TRUE(meeting().isPlaying()) << "the meeting goes on";
    meeting().stopMeeting(true);
}

TEST_F(MeetingSessionFixture, LateEventsOfAnOldMeetingNeverReachTheNewOne) {
    ASSERT_TRUE(startAndWaitReady());
    MeetingVC& vc = meeting();
    // Results of the first meeting are queued for the main thread...
    ASSERT_TRUE(backend->emitEvent(0, Step::recognized("old", {{"en", "old"}})));
    ASSERT_TRUE(backend->emitEvent(1, Step::canceled("old error")));
    // Waits for the backend without turning the event loop, so both events stay queued for the
    // main thread while the meeting is stopped and started again.
    backend->waitUntilIdle();
    // ...while the user stops and starts again before they are handled.
    vc.stopMeeting(true);
    vc.startMeeting();
    // The stale events are handled here, with the new meeting already under way. The old sentence
    // must add no row and the old cancellation must not stop the new meeting.
    runEventLoopFor(100);
    EXPECT_TRUE(vc.isPlaying());
    EXPECT_TRUE(vc.viewModel()->mineItems.empty());
    EXPECT_TRUE(waitUntil([&] { return vc.hasStartedCapture(); }, 10000));
    vc.stopMeeting(true);
}

TEST_F(MeetingSessionFixture, SessionAndCaptureErrorsStopWithTheirToast) {
    ASSERT_TRUE(startAndWaitReady());
    // A cancellation without a text of its own gives the general message, so the notice is never
    // blank.
    deliver(0, Step::canceled(QString()));
    EXPECT_EQ(notices, QStringList{"会议翻译识别异常"}) << "told in the meeting window until read";
    EXPECT_FALSE(meeting().isPlaying());
    EXPECT_EQ(devices->defaultOutputUID, "speakers");

    // From here on the fake capture queues fail to start. The same controller goes through a
    // second start, so its state after a cancelled meeting is covered as well.
    captureQueues.startStatus = -1;
    meeting().startMeeting();
    ASSERT_TRUE(waitUntil([&] { return toast() == "会议音频采集失败"; }, 10000));
    EXPECT_FALSE(meeting().isPlaying());
    EXPECT_EQ(devices->defaultOutputUID, "speakers");
    // A failed capture has to give the audio claim back, or no live page could start afterwards.
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
}

TEST_F(MeetingSessionFixture, TheSpeechServiceEndingTheMeetingNamesTheCause) {
    for (const SpeechFaultCase& c : speechFaultCases()) {
        SCOPED_TRACE(c.name);
        // Holds the replacement speech service for this case. It dies at the end of the iteration,
        // so the controller, the session and the background work are cleared before that.
        auto faulty = installFaultyService(c);
        ASSERT_TRUE(faulty);
        toasts.clear();
        notices.clear();
        // Some causes end the meeting before its capture has started.
        meeting().handleOptionItem(MeetingOptionView::startIndex);
        // Feeds audio to both parties until a notice comes and returns how long that took. A queue
        // can still be missing here, because some causes strike before capture starts, hence the
        // null check in the feeder.
        const qint64 took = runUntilTold(
            faulty->service, c,
            [&] {
                for (const char* uid : {"test-mic", "loopback"})
                    if (auto* queue = queueOn(uid)) queue->deliver(QByteArray(1280, '\x11'));
            },
            [&] { return !notices.isEmpty(); });
        EXPECT_LE(took, 5000);
        runEventLoopFor(200);
        // A party's end that lost audio joins the other party's in the
        // meeting's one notice: the last told says both.
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_TRUE(c.isTold(notices.last())) << notices.join('\n').toStdString();
        EXPECT_LE(notices.size(), 2) << "the first party's, then both in its place";
        if (c.losesAudio) {
            // The words "对方共" belong to the text that lists both parties' amounts, so their
            // presence shows that the second party's loss has joined the first one's notice.
            EXPECT_TRUE(waitUntil([&] { return notices.last().contains(QStringLiteral("对方共")); }, 10000))
                << "both parties' amounts: " << notices.last().toStdString();
            EXPECT_TRUE(c.isTold(notices.last())) << notices.last().toStdString();
        }
        EXPECT_TRUE(toasts.isEmpty());
        EXPECT_FALSE(meeting().isPlaying());
        // The session clock is a shared timer, so a meeting that ended by itself has to cancel it
        // too, as a stop by the user does.
        EXPECT_FALSE(MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName));
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
        // The controller goes first, then the shared session, then the tasks still in the thread
        // pool. Only after that is the scripted backend made current again, so nothing of this
        // case runs on into the next.
        vc.reset();
        WRSDKManager::shared().setMeetingSession(nullptr);
        QThreadPool::globalInstance()->waitForDone();
        speech::SpeechBackend::setCurrent(backend);
    }
}

TEST_F(MeetingSessionFixture, NoLoopbackDeviceStopsWithItsToastAndTheWayToInstallIt) {
    devices->removeDevice("loopback");
    // The refusal comes within the call itself, so the checks follow without turning the event
    // loop. The claim is free again although the start failed.
    meeting().startMeeting();
    EXPECT_TRUE(toast().startsWith("未找到会议音频输入设备")) << toast().toStdString();
    EXPECT_TRUE(toast().contains("scripts/install-loopback")) << toast().toStdString();
    EXPECT_FALSE(meeting().isPlaying());
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
}

// The meeting window lies over the home window: its toasts show in it, not
// in the home window behind.
TEST_F(MeetingSessionFixture, ToastsShowInTheMeetingWindow) {
    devices->removeDevice("loopback");
    MeetingServices withoutToast = services();
    // Without a toast callback the controller falls back to the shared progress view, which is
    // what this test looks at.
    withoutToast.showToast = nullptr;
    // Made here and not through meeting(), since the window alone owns this controller. The
    // fixture's own pointer stays empty, so it is not deleted twice.
    auto* controller = new MeetingVC(withoutToast);
    std::unique_ptr<ui::Window> window(makeMeetingWindow(controller));  // owns the controller
    window->orderFront();
    controller->startMeeting();
    ProgressHUD& hud = ProgressHUD::shared();
    EXPECT_TRUE(hud.statusText().contains("scripts/install-loopback")) << hud.statusText().toStdString();
    ASSERT_NE(hud.superview(), nullptr);
    EXPECT_EQ(hud.superview()->window(), window.get());
    // The progress view is shared by the whole process, so it is taken out of the window before
    // the window is destroyed.
    hud.removeFromSuperview();
}

TEST_F(MeetingSessionFixture, UnwrittenHistoryRecordIsToldAndRowsStillShow) {
    // With the table gone, inserting the meeting's record fails while the rest of the store stays
    // open. That separates a failed save from a failed meeting.
    store->dbQueue().write([](SQLite::Database& db) { db.exec("DROP TABLE historys"); });
    backend->scriptNextRecognizer({Step::recognized("好", {{"en", "good"}}, 640)});
    meeting().startMeeting();
    ASSERT_TRUE(waitUntil([&] { return meeting().hasStartedCapture(); }, 10000));
    EXPECT_EQ(toast(), "会议记录保存失败") << "the record is written when capture starts";
    // The final is scripted at 640 bytes, so this one frame is enough to bring it. The row has to
    // show although there is no history record to belong to.
    queueOn("test-mic")->deliver(QByteArray(640, '\1'));
    EXPECT_TRUE(waitUntil([&] { return meeting().mineListView()->items().size() == 1; }));
}

TEST_F(MeetingSessionFixture, ShareOpensOnlyWhileRunningWithALinkAndClosesWithTheMeeting) {
    meeting().shareSubtitles();
    EXPECT_EQ(toast(), "请先开始翻译功能");
    ASSERT_TRUE(startAndWaitReady());
    // The meeting runs, but the room has not yet given a channel, so there is no link to share.
    // openRoom() below sends the channel and waits until the share tool has its URL.
    meeting().shareSubtitles(); // no link yet: nothing opens
    EXPECT_FALSE(meeting().subtitleShareWindow());
    openRoom("R-9");
    meeting().handleOptionItem(MeetingOptionView::shareIndex);
    ASSERT_TRUE(meeting().subtitleShareWindow());
    // A QPointer turns null when the window is deleted, so the last check can accept both outcomes
    // of the stop: a window that is gone and one that is merely hidden.
    QPointer<ui::Window> window = meeting().subtitleShareWindow();
    meeting().shareSubtitles();
    // Sharing again while the window is open must bring back the same window and not a second one.
    EXPECT_EQ(meeting().subtitleShareWindow(), window.data());
    meeting().stopMeeting(true);
    EXPECT_FALSE(meeting().subtitleShareWindow());
    EXPECT_TRUE(!window || !window->isVisible());
}

TEST_F(MeetingSessionFixture, ClosingTheWindowMidMeetingUndoesEverything) {
    ASSERT_TRUE(startAndWaitReady());
    openRoom("R-1");
    // Read before the controller is destroyed, because the recorder is asked about this file
    // afterwards. Recorder and store belong to the fixture and live on.
    const QString fileName = meeting().fileName();
    // Destroying the controller while a meeting runs has to do the work of a stop: put the route
    // back, end capture, drop the shared session and release the claim.
    vc.reset(); // the home window drops the controller with its window
    EXPECT_EQ(devices->defaultOutputUID, "speakers");
    EXPECT_FALSE(queueOn("test-mic"));
    EXPECT_FALSE(WRSDKManager::shared().meetingSession());
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    // Once the stopped meeting's recognisers have answered the end of the
    // audio with nothing: a meeting without rows keeps no recording.
    EXPECT_TRUE(waitUntil([&] { return recorder->recordingPath(fileName).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return room.lastConnection().closed; }));
    EXPECT_EQ(room.lastConnection().closeCode, 1000);
}

TEST_F(MeetingSessionFixture, SigningOutEndsTheMeetingAndClosesItsWindow) {
    std::unique_ptr<ui::Window> window(makeMeetingWindow(&meeting()));
    window->orderFront();
    ASSERT_TRUE(startAndWaitReady());
    openRoom("R-3");
    // Runs the hooks that a sign-out triggers. The meeting has to end and its window has to close
    // without any call to the controller from the test.
    SignOutHooks::shared().run();
    EXPECT_FALSE(meeting().isPlaying());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(devices->defaultOutputUID, "speakers");
    EXPECT_TRUE(LiveAudioClaim::shared().isFree());
    EXPECT_TRUE(waitUntil([&] { return room.lastConnection().closed; }));
    // Until here the fixture's pointer and the window both hold the controller. Letting go of it
    // leaves the deletion to the window, which is destroyed when this scope ends.
    vc.release(); // the window owns the controller
}

TEST_F(MeetingSessionFixture, ClockTicksOnceASecondFromReady) {
    ASSERT_TRUE(startAndWaitReady());
    // The clock reads zero at ready and must show the next second within 3 s, which leaves room
    // for a slow machine.
    ASSERT_TRUE(waitUntil([&] { return meeting().optionView()->timeLab()->stringValue() == "00:00:00s"; }));
    EXPECT_TRUE(waitUntil([&] { return meeting().optionView()->timeLab()->stringValue() == "00:00:01s"; }, 3000));
    meeting().stopMeeting(true);
    const QString last = meeting().optionView()->timeLab()->stringValue();
    // Longer than one tick of a second, so a clock still running after the stop would have changed
    // the label.
    runEventLoopFor(1200);
    EXPECT_EQ(meeting().optionView()->timeLab()->stringValue(), last);
}

// A meeting whose start the speech service never answers (its connection
// refused or taken and left unanswered, the key request hanging, a key that
// cannot be used): the window shows that it connects, not a running clock,
// until it tells the cause, once, in its own window until read; then it is
// back at its start and nothing more is fetched for it. A network failure
// is named as one, never as a sign-in gone.
TEST_F(MeetingSessionFixture, AStartTheServiceNeverAnsweredIsToldInTheMeetingWindow) {
    // The bound is shared by all live sessions. It is shortened so that the cases finish quickly,
    // and set back to 8000 at the end of the test.
    LiveSession::setServiceAnswerBoundMs(3000);
    // Listens on the local host but has no code that answers, so a client can connect and then
    // waits in vain.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // Builds a key reply for a given area, so that a case can vary the area while key and lifetime
    // stay usable.
    const auto keyFor = [](const QString& area) {
        return ScriptedReply::success(
            {{"key", AESCode::encrypt("tok").toStdString()}, {"area", area.toStdString()}, {"expires", 600}});
    };
    const ScriptedReply goodKey = keyFor(QStringLiteral("southeastasia"));
    const std::vector<StartFault> cases = startFaults(service, keyFor, silent.serverPort());
    realNotices = true;
    std::unique_ptr<ui::Window> window(makeMeetingWindow(&meeting()));
    window->orderFront();
    QList<QPointer<ui::Window>> shownOver;
    QStringList alerts;
    // Stands in for the modal alert: it notes the text and the window it belongs to and answers
    // with the first button at once. A real alert would hold up the loop until somebody clicked.
    ui::Alert::setPresenter([&](const ui::Alert& alert) {
        alerts << alert.messageText;
        shownOver << QPointer<ui::Window>(alert.shownOver());
        return ui::AlertResponse::firstButtonReturn;
    });
    for (const StartFault& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have replaced the key reply, so the good one is put back before this
        // case arranges its own fault.
        service.setReply("/api/SecretKey/GetTokenV2", goodKey);
        SpeechFaultCase fault{c.name, c.arrange, nullptr, c.told};
        auto faulty = installFaultyService(fault);
        ASSERT_TRUE(faulty);
        // Cleared for each case, so that the count of key requests at the end covers this start
        // alone.
        service.clearRequests();
        alerts.clear();
        shownOver.clear();
        notices.clear();
        meeting().handleOptionItem(MeetingOptionView::startIndex);
        // Checked right after the click, before the event loop turns: the label must say that it
        // is connecting and show no time.
        EXPECT_EQ(meeting().optionView()->timeLab()->stringValue(), "连接中…");
        bool clockRan = false;
        waitUntil([&] {
            // Looked at in every round of the wait, because a clock that ran for a moment and was
            // cancelled again would not be seen at the end.
            if (MCGCDTimer::shared().hasTimer(MCGCDTimer::sessionClockName)) clockRan = true;
            for (const char* uid : {"test-mic", "loopback"})
                if (auto* queue = queueOn(uid)) queue->deliver(QByteArray(1280, '\x11'));
            return !alerts.isEmpty() || !notices.isEmpty();
        }, 10000);
        // Time for a second alert or another key request, both of which the checks below would
        // reveal.
        runEventLoopFor(300);
        EXPECT_EQ(alerts, QStringList{c.told});
        EXPECT_TRUE(notices.isEmpty());
        EXPECT_EQ(shownOver.size(), 1);
        EXPECT_TRUE(!shownOver.isEmpty() && shownOver[0].data() == window.get()) << "told in the meeting window";
        EXPECT_FALSE(clockRan) << "a clock ran before the service answered";
        EXPECT_FALSE(meeting().isPlaying());
        EXPECT_EQ(meeting().optionView()->timeLab()->stringValue(), "00:00:00s");
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
        EXPECT_EQ(service.requestsTo("/api/SecretKey/GetTokenV2").size(), 1) << "nothing fetched after it was told";
        // Lets go of replies that a hanging case left open, so they do not reach into the next
        // case.
        service.releaseHeld();
        WRSDKManager::shared().setMeetingSession(nullptr);
        QThreadPool::globalInstance()->waitForDone();
    }
    ui::Alert::setPresenter(nullptr);
    LiveSession::setServiceAnswerBoundMs(8000);
    // The controller is deleted before its window, because the fixture and the window both hold it
    // and the window must not find it still there.
    vc.reset();
    window.reset();
    speech::SpeechBackend::setCurrent(backend);
}

// A sign-out while the meeting's key is being fetched ends the fetch at
// once: its reply (a failure here) is never heard, nothing is fetched again,
// and nothing is told.
TEST_F(MeetingSessionFixture, SigningOutWhileTheKeyIsFetchedEndsEveryFetch) {
    std::unique_ptr<ui::Window> window(makeMeetingWindow(&meeting()));
    window->orderFront();
    // A failure that is prepared but held back, so that the sign-out falls while the request is
    // open.
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::serverErrorHtml().held());
    service.clearRequests();
    meeting().handleOptionItem(MeetingOptionView::startIndex);
    // One held request proves that the fetch has reached the service, so the sign-out really
    // interrupts it.
    ASSERT_TRUE(waitUntil([&] { return service.heldCount() == 1; }));
    // Kept in a pointer of its own, so that the token manager can still be asked after the
    // sign-out has made the meeting drop its session.
    auto session = WRSDKManager::shared().meetingSession();
    ASSERT_TRUE(session);
    session->tokenManager().minimumRefreshInterval = 0.01; // a try after the failure would come at once
    SignOutHooks::shared().run();
    EXPECT_FALSE(meeting().isPlaying());
    EXPECT_FALSE(session->tokenManager().isFetching());
    service.releaseHeld();
    // With a refresh interval of 0.01 s, 300 ms would be ample for another try. The count staying
    // at 1 therefore means that the fetch was ended and not merely delayed.
    runEventLoopFor(300);
    EXPECT_EQ(service.requestsTo("/api/SecretKey/GetTokenV2").size(), 1);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(", ").toStdString();
    // The test's own hold on the session is dropped before the window takes the controller down
    // with it.
    session.reset();
    vc.release(); // the window owns the controller
}

// --- the window's look ------------------------------------------------------

class MeetingWindowLookTest : public MeetingSessionFixture {
protected:
    // Waits until the window is really on screen, which the tests need for grabbing pixels and for
    // mouse moves.
    void show() {
        window.reset(makeMeetingWindow(&meeting()));
        window->orderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
    }
    std::unique_ptr<ui::Window> window;
    // The controller goes before its window, since both this fixture and the window hold it, and
    // both go before the base class clears the session and backend they used.
    void TearDown() override {
        vc.reset();
        window.reset();
        MeetingSessionFixture::TearDown();
    }
};

TEST_F(MeetingWindowLookTest, DarkBackgroundIsTranslucentWithClearContentAndLightIsOpaque) {
    show();
    MeetingSettingsModel model;
    model.backgroundColor = "#4a4a4a";
    // Applies the look directly, without storing it, so the colour is tested apart from the saved
    // settings.
    meeting().applySettings(model);
    EXPECT_DOUBLE_EQ(window->backgroundColor().alpha(), 0.7);
    EXPECT_EQ(meeting().view()->layer()->backgroundColor(), ui::Color::clear());
    {
        meeting().view()->layoutSubtreeIfNeeded();
        QCoreApplication::processEvents();
        const QImage whole = window->widget()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The middle of the 1000 x 600 window. The grab is converted to a format with an alpha
        // channel, as the translucency is what is measured.
        const QColor pixel = whole.pixelColor(500, 300);
        // 70 % of 255 is 178.5, and the tolerance of 2 takes up rounding in the painting.
        EXPECT_NEAR(pixel.alpha(), 178, 2) << "the dark window shows through at 70 %";
        EXPECT_NEAR(pixel.red(), 0x4A, 2);
    }
    // The content has to stay clear: a second layer of the dark colour over the window's own would
    // make the result less translucent than 70 %.
    EXPECT_EQ(meeting().contentContainer()->layer()->backgroundColor(), ui::Color::clear());

    model.backgroundColor = "#E8E8E8";
    meeting().applySettings(model);
    EXPECT_DOUBLE_EQ(window->backgroundColor().alpha(), 1.0);
    const QImage grab = grabView(meeting().view());
    const QColor pixel = pixelAt(grab, meeting().view(), ui::Point(500, 300));
    EXPECT_EQ(pixel, QColor(0xE8, 0xE8, 0xE8));

    model.backgroundColor = "not a colour";
    meeting().applySettings(model);
    // Text that is no colour gives the same translucent look as the dark setting and not the
    // opaque one.
    EXPECT_DOUBLE_EQ(window->backgroundColor().alpha(), 0.7);
}

TEST_F(MeetingWindowLookTest, DividerOnlyInVerticalLayoutWithTheHintHidden) {
    show();
    MeetingSettingsModel model;
    model.layout = MeetingSubtitleLayout::vertical;
    meeting().viewModel()->saveSettings(model);
    // Vertical layout alone does not bring the divider: as long as the hint is shown, with no rows
    // in the lists, it stays hidden.
    EXPECT_FALSE(meeting().tipStrLab()->isHidden());
    EXPECT_TRUE(meeting().dividerView()->isHidden());
    meeting().viewModel()->appendItem({MeetingSide::mine, "a", "b"}, true);
    // The row was added to the view model directly, so the lists are reloaded by hand. That hides
    // the hint and with it fulfils the second condition for the divider.
    meeting().reloadSubtitleLists();
    EXPECT_TRUE(meeting().tipStrLab()->isHidden());
    EXPECT_FALSE(meeting().dividerView()->isHidden());
    meeting().view()->layoutSubtreeIfNeeded();
    const ui::Rect divider = meeting().dividerView()->frame();
    EXPECT_EQ(divider.size.height, 1);
    EXPECT_EQ(divider.size.width, meeting().contentContainer()->frame().size.width);
    model.layout = MeetingSubtitleLayout::horizontal;
    meeting().viewModel()->saveSettings(model);
    // Back in horizontal layout the divider goes although the rows are still there, so both
    // conditions are needed.
    EXPECT_TRUE(meeting().dividerView()->isHidden());
}

TEST_F(MeetingWindowLookTest, HidingTheBarMovesTheListsUpAndHidesTheLabels) {
    show();
    meeting().view()->layoutSubtreeIfNeeded();
    const ui::View* root = meeting().view();
    auto topGap = [&] {
        const ui::Rect r = meeting().contentContainer()->frame();
        // Views count y from the bottom, so the upper edge is origin plus height, and the gap is
        // what remains up to the root's height.
        return root->frame().size.height - (r.origin.y + r.size.height);
    };
    // Written as the sum of its parts, 14 + 76 + 20 = 110, the same gap that has to be back after
    // the second toggle. With the bar hidden 10 remain.
    EXPECT_DOUBLE_EQ(topGap(), 14 + 76 + 20);
    meeting().toggleOptionView();
    meeting().view()->layoutSubtreeIfNeeded();
    EXPECT_DOUBLE_EQ(topGap(), 10);
    EXPECT_TRUE(meeting().tipStrLab()->isHidden());
    EXPECT_TRUE(meeting().versionLab()->isHidden());
    EXPECT_TRUE(meeting().tokenAreaLab()->isHidden());
    meeting().toggleOptionView();
    meeting().view()->layoutSubtreeIfNeeded();
    EXPECT_DOUBLE_EQ(topGap(), 110);
    const ui::Rect box = meeting().contentContainer()->frame();
    // The lower edge, 10 + 30 + 4 = 44 above the bottom, is where the corner labels have their
    // room.
    EXPECT_DOUBLE_EQ(box.origin.y, 10 + 30 + 4);
}

TEST_F(MeetingWindowLookTest, HoverTipsNameTheIconsAndSitAboveThem) {
    show();
    meeting().view()->layoutSubtreeIfNeeded();
    QWindow* handle = window->widget()->windowHandle();
    // Moves the pointer to an icon's centre and returns the icon's frame in the page's
    // coordinates. toQt() turns the point counted from the bottom into Qt's, counted from the top.
    auto hover = [&](ui::View* icon) {
        const ui::Rect r = icon->convertRectToView(icon->bounds(), meeting().view());
        const QPointF centre = meeting().view()->toQt(ui::Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2));
        // The pointer first goes to a far corner, so that the next move enters the icon anew even
        // if the pointer was already over it.
        QTest::mouseMove(handle, QPoint(5, 590));
        QTest::mouseMove(handle, centre.toPoint());
        QCoreApplication::processEvents();
        return r;
    };
    const ui::Rect settings = hover(meeting().optionView()->settingImg());
    ASSERT_TRUE(waitUntil([&] { return !meeting().tipLab()->isHidden(); }, 2000));
    EXPECT_EQ(meeting().tipLab()->stringValue(), "会议设置");
    const ui::Rect tip = meeting().tipLab()->frame();
    // With y counted from the bottom, sitting above the icon means starting at its upper edge,
    // here with a gap of 2.
    EXPECT_DOUBLE_EQ(tip.origin.y, settings.origin.y + settings.size.height + 2);
    EXPECT_NEAR(tip.origin.x + tip.size.width / 2, settings.origin.x + settings.size.width / 2, 0.5);
    hover(meeting().optionView()->topImg());
    EXPECT_TRUE(waitUntil([&] { return meeting().tipLab()->stringValue() == "置顶"; }, 2000));
    hover(meeting().openImg());
    EXPECT_TRUE(waitUntil([&] { return meeting().tipLab()->stringValue() == "收起"; }, 2000));
    // An empty spot in the middle of the page: leaving the icon has to hide the tip again.
    QTest::mouseMove(handle, QPoint(500, 400));
    EXPECT_TRUE(waitUntil([&] { return meeting().tipLab()->isHidden(); }, 2000));
}

TEST_F(MeetingWindowLookTest, ClicksOnTheCornerLabelsReachWhatLiesBehind) {
    show();
    meeting().view()->layoutSubtreeIfNeeded();
    for (ui::View* label : {static_cast<ui::View*>(meeting().versionLab()),
                            static_cast<ui::View*>(meeting().tokenAreaLab()),
                            static_cast<ui::View*>(meeting().currentChannelView())}) {
        // hitTest() takes a point in the coordinates of the parent view, so it is built from the
        // label's frame and not from its bounds. Null means that the label lets the click through.
        const ui::Rect frame = label->frame();
        EXPECT_EQ(label->hitTest(ui::Point(frame.origin.x + 1, frame.origin.y + 1)), nullptr);
    }
}

TEST_F(MeetingWindowLookTest, PinTogglesTheWindowLevelAndSettingsWindowIsReused) {
    show();
    // Starts above the normal level, so the first toggle has to lower the window and the second
    // has to raise it again.
    window->setLevel(5);
    meeting().handleOptionItem(MeetingOptionView::topIndex);
    EXPECT_EQ(window->level(), ui::WindowLevel::normal);
    meeting().handleOptionItem(MeetingOptionView::topIndex);
    EXPECT_GT(window->level(), ui::WindowLevel::normal);
    meeting().openSettingWindow();
    QPointer<ui::Window> settings = meeting().settingWindow();
    // While the settings window is open, a second request returns the same one. Once closed it is
    // forgotten, and the next request makes a new one.
    ASSERT_TRUE(settings);
    meeting().openSettingWindow();
    EXPECT_EQ(meeting().settingWindow(), settings.data());
    settings->performClose();
    EXPECT_FALSE(meeting().settingWindow());
    meeting().openSettingWindow();
    EXPECT_TRUE(meeting().settingWindow());
    EXPECT_NE(meeting().settingWindow(), settings.data());
}

TEST_F(MeetingWindowLookTest, LanguageMenusFollowTheListsAndStoredChoices) {
    show();
    // The language lists come from the service after the page is shown, so the menus are read only
    // once both have their two entries.
    ASSERT_TRUE(waitUntil(
        [&] {
            return meeting().optionView()->targetBtn()->numberOfItems() == 2 &&
                   meeting().optionView()->sourceBtn()->numberOfItems() == 2;
        },
        10000));
    EXPECT_EQ(meeting().optionView()->sourceBtn()->itemTitles(), QStringList({"中文（普通话，简体）", "英语（美国）"}));
    EXPECT_EQ(meeting().optionView()->otherSourceBtn()->indexOfSelectedItem(), 1);
    EXPECT_EQ(meeting().optionView()->otherTargetBtn()->indexOfSelectedItem(), 1);
    meeting().handleOptionItem(MeetingOptionView::mineSwapIndex);
    // An index counts within its own menu, so source and target can both stand at 1 after the
    // swap.
    EXPECT_EQ(meeting().optionView()->sourceBtn()->indexOfSelectedItem(), 1);
    EXPECT_EQ(meeting().optionView()->targetBtn()->indexOfSelectedItem(), 1);
}

} // namespace

namespace {

// A meeting over the network backend and the fake speech service.
class MeetingLateResultsTest : public MeetingSessionFixture {
protected:
    // The base class installs the scripted backend first, and this replaces it. Key, room and
    // devices stay the fakes set up there.
    void SetUp() override {
        MeetingSessionFixture::SetUp();
        ASSERT_TRUE(speechService.listen());
        speechService.script.phrases = {{"你好", {{"en", "hello"}}}, {"谢谢", {{"en", "thanks"}}}};
        // With 640 bytes a frame, a sentence is complete after ten frames. The cases below use
        // that: 15 frames are one and a half sentences and 30 are three.
        speechService.script.bytesPerPhrase = 6400; // ten 20 ms frames
        network = std::make_shared<speech::NetworkSpeechBackend>(networkSpeechOptionsFor(speechService));
        speech::SpeechBackend::setCurrent(network);
    }
    void TearDown() override {
        // The base part has to run first: it finishes meetings still waiting for answers and
        // clears the current backend, and for that the network backend must still exist.
        MeetingSessionFixture::TearDown();
        network.reset();
    }
    // Gives the stored rows as "source|translation" in order of time. The party is left out, as
    // only the microphone speaks in the tests that use it.
    QStringList savedRows(qint64 historyId) const {
        QStringList rows;
        for (const auto& d : store->fetchDetails(historyId, DetailOrder::timeStr))
            rows << d.sourceText + "|" + d.resultText;
        return rows;
    }

    FakeSpeechService speechService;
    std::shared_ptr<speech::NetworkSpeechBackend> network;
};

} // namespace

// The stop ends the audio; each party's recogniser answers it after the
// stop: the last sentence whole, what a resend on a new connection heard,
// or a failure that the user is told of, with where the recording stays.
// Those answers join the stopped meeting's history, also when the user
// closed the window at the stop.
TEST_F(MeetingLateResultsTest, WhatTheServiceAnswersAfterTheStopJoinsTheMeeting) {
    // 15 frames are 9600 bytes: the first sentence is answered at 6400, and the 3200 left over are
    // answered after the stop. 30 frames are 19200 bytes, so three sentences, and the two scripted
    // phrases repeat: 你好, 谢谢, 你好. Two deaf connections use up the parties' first ones, so the
    // resend is heard; four use up the resends as well.
    const struct {
        const char* name;
        int deafConnections; // both parties' first connections, then their resends
        int frames;
        int savedAtTheStop; // sentences answered before the stop
        QStringList saved;
        bool failed;
        bool closeAtStop = false;
    } cases[] = {
        {"the last sentence, half said at the stop", 0, 15, 1, {"你好|hello", "谢谢|thanks"}, false},
        {"the last sentence, the window closed at the stop", 0, 15, 1, {"你好|hello", "谢谢|thanks"}, false, true},
        {"what the resend heard", 2, 30, 0, {"你好|hello", "谢谢|thanks", "你好|hello"}, false},
        {"the resend not answered either", 4, 30, 0, {}, true},
        {"the resend not answered either, the window closed at the stop", 4, 30, 0, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the start, because the connections that the start opens already count against
        // it.
        speechService.faults.deafConnections = c.deafConnections;
        speechService.faults.deafCloseAfterEndMs = 100;
        // The service lives through all the cases and its counters keep growing, so each case
        // compares with the value at its beginning.
        const std::size_t connectionsBefore = speechService.connectionCount();
        toasts.clear();
        notices.clear();
        noticeDetails.clear();
        ASSERT_TRUE(startAndWaitReady());
        ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() == connectionsBefore + 2; }));
        const qint64 historyId = meeting().viewModel()->historyId;
        const QString fileName = meeting().fileName();
        const qint64 heardBefore = speechService.audioBytes();
        auto* mic = queueOn("test-mic");
        ASSERT_TRUE(mic);
        for (int i = 0; i < c.frames; ++i) mic->deliver(QByteArray(640, char(i)));
        // All the audio must have reached the service before the stop, even where it stays
        // unanswered. Otherwise the amounts and sentences expected below would depend on timing.
        ASSERT_TRUE(waitUntil([&] { return speechService.audioBytes() == heardBefore + c.frames * 640; }));
        ASSERT_TRUE(waitUntil([&] { return savedRows(historyId).size() == c.savedAtTheStop; }));

        meeting().handleOptionItem(MeetingOptionView::startIndex); // the stop
        // The stop takes effect on the page at once, although the service still owes its answers.
        ASSERT_FALSE(meeting().isPlaying());
        if (c.closeAtStop)
            vc.reset(); // the home window drops the controller with its window
        if (c.failed) {
            // None of the 0.6 s the user said was heard.
            const QString told =
                QStringLiteral("语音服务没有响应：本次会话共 0.6 秒语音，全部没有得到识别，已保存的记录不完整");
            EXPECT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 10000));
            // Each party ends with a failure of its own, so this leaves time for a second notice.
            // The joined text would then differ from the expected one.
            runEventLoopFor(300);
            EXPECT_EQ(notices.join('\n').toStdString(), told.toStdString()) << "once for the two parties";
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
            EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty()) << "the audio never heard stays";
            EXPECT_EQ(noticeDetails.join('\n').toStdString(),
                      ("录音已保留在：\n" + QDir::toNativeSeparators(recorder->recordingPath(fileName))).toStdString())
                << "says where the recording stays";
        } else {
            EXPECT_TRUE(waitUntil([&] { return savedRows(historyId) == c.saved; }, 10000))
                << savedRows(historyId).join(" / ").toStdString();
            EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
            // With the window closed there is no list left to look at, and calling meeting() would
            // make a new controller. The history above is then the only proof.
            if (!c.closeAtStop) {
                EXPECT_EQ(meeting().viewModel()->mineItems.size(), std::size_t(c.saved.size())) << "shown too";
            }
            // Stopped meetings are kept here until their last answers are in. Once it is empty,
            // the decision about the recording has been taken.
            EXPECT_TRUE(waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 10000));
            EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty()) << "the recording stays with its sentences";
        }
        EXPECT_EQ(savedRows(historyId).join(" / ").toStdString(), c.saved.join(" / ").toStdString());
        vc.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
}

// The user deletes the stopped meeting in 历史记录 (its delete is the
// store's deleteHistory) while the service still owes the last sentence:
// the answer that comes after the delete is dropped, never saved under the
// deleted id, where nothing would list or delete it.
TEST_F(MeetingLateResultsTest, ALateAnswerOfAMeetingDeletedInTheHistoryIsDropped) {
    const std::size_t connectionsBefore = speechService.connectionCount();
    ASSERT_TRUE(startAndWaitReady());
    ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() == connectionsBefore + 2; }));
    const qint64 historyId = meeting().viewModel()->historyId;
    ASSERT_GT(historyId, 0);
    // Taken before any audio goes out, so the count further down can tell that the late sentence
    // was really answered.
    const int phrasesBefore = speechService.phrasesSent();
    const qint64 heardBefore = speechService.audioBytes();
    auto* mic = queueOn("test-mic");
    ASSERT_TRUE(mic);
    for (int i = 0; i < 15; ++i) mic->deliver(QByteArray(640, char(i))); // a sentence and a half
    ASSERT_TRUE(waitUntil([&] { return speechService.audioBytes() == heardBefore + 15 * 640; }));
    // The sentence finished before the stop is stored first, so the delete below has a row to
    // remove.
    ASSERT_TRUE(waitUntil([&] { return savedRows(historyId) == QStringList{"你好|hello"}; }));

    meeting().handleOptionItem(MeetingOptionView::startIndex); // the stop
    ASSERT_FALSE(meeting().isPlaying());
    // In the same turn as the stop: the end of the audio has not even gone out.
    store->deleteHistory(historyId);
    // The count is taken from the database file by the meeting's id, so a row would be found even
    // if no history record listed it any more.
    ASSERT_EQ(sentenceRowsOnDisk(store->path(), historyId), 0);
    // One sentence before the stop and one after it make two. Without this check the zero below
    // could simply mean that the late answer never came.
    ASSERT_TRUE(waitUntil([&] { return speechService.phrasesSent() == phrasesBefore + 2; })) << "the last sentence is answered";
    EXPECT_TRUE(waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 10000)) << "the meeting ends with the engine's end";
    EXPECT_EQ(sentenceRowsOnDisk(store->path(), historyId), 0) << "no row under the deleted meeting's id";
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
}

// Both parties spoke, and neither party's end is answered (their first
// connections and their resends take the audio and answer nothing): the
// meeting's one notice, the app's box in the meeting window, gives both
// parties' amounts.
TEST_F(MeetingLateResultsTest, WhenBothPartiesEndsFailTheNoticeGivesBothAmounts) {
    realNotices = true;
    // Two parties with a first connection and a resend each make four, so no audio of either side
    // is ever answered.
    speechService.faults.deafConnections = 4;
    speechService.faults.deafCloseAfterEndMs = 100;
    ASSERT_TRUE(startAndWaitReady());
    ASSERT_TRUE(waitUntil([&] { return speechService.connectionCount() == 2; }));
    const QString fileName = meeting().fileName();
    const qint64 heardBefore = speechService.audioBytes();
    auto* mic = queueOn("test-mic");
    auto* loopback = queueOn("loopback");
    ASSERT_TRUE(mic && loopback);
    for (int i = 0; i < 30; ++i) mic->deliver(QByteArray(640, char(i)));      // 0.6 s
    for (int i = 0; i < 20; ++i) loopback->deliver(QByteArray(640, char(i))); // 0.4 s
    // 30 and 20 frames are 50 x 640 = 32000 bytes, one second in all. At 20 ms a frame that is 0.6
    // s for the user and 0.4 s for the other party.
    ASSERT_TRUE(waitUntil([&] { return speechService.audioBytes() == heardBefore + 50 * 640; }));
    meeting().handleOptionItem(MeetingOptionView::startIndex); // the stop

    const QString told = QStringLiteral("语音服务没有响应：我方共 0.6 秒语音，全部没有得到识别；"
                                        "对方共 0.4 秒语音，全部没有得到识别，已保存的记录不完整");
    const auto boxes = [] {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) texts << box->text();
        return texts;
    };
    // The wait is long because the first connections and then the resends have to fail on both
    // sides before both amounts are known.
    EXPECT_TRUE(waitUntil([&] { return boxes() == QStringList{told}; }, 15000)) << boxes().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 10000));
    // Asked again after the meeting has finished completely, when neither party can add another
    // box.
    EXPECT_EQ(boxes().join('\n').toStdString(), told.toStdString()) << "one notice, both amounts";
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join('\n').toStdString();
    EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty()) << "the audio never heard stays";
    // Boxes are top-level widgets and would stay visible, and other tests look through all of
    // those.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget)) widget->close();
    vc.reset();
    QThreadPool::globalInstance()->waitForDone();
}

// A party's sentence half said (a partial on screen) when the meeting ends:
// the speech service drops or fails, the user clicks 结束 and the sentence's
// final does not come within the meeting's wait, or the window closes. The
// words are kept as far as they were heard: in the party's list and saved
// with the meeting, as the partial showed them, each party's. A sentence
// whose final still comes is saved as the final alone, never with its
// partial besides; so is every sentence finished before.
TEST_F(MeetingLateResultsTest, ASentenceHalfSaidWhenTheMeetingEndsIsKeptOnce) {
    enum class Ending { dropped, serviceError, stopped, windowClosed };
    using Side = MeetingSide;
    // Ten frames complete a sentence. With 15, 你好 is final and 谢谢 is half said, so its partial 谢
    // is shown. With 5, even the first sentence is a partial, 你. The two row lists differ only
    // where the final still comes: there 谢 becomes 谢谢 in the saved rows.
    const struct {
        const char* name;
        std::vector<Side> speaking;
        int frames; // each speaking party's; ten are a sentence
        Ending ending;
        bool finalComes;   // the service answers the end of the audio with the sentences' finals
        QStringList shown; // "party|source|translation" before the end, each party's in order
        QStringList saved; // the same, as saved at the end
    } cases[] = {
        {"the connection drops, mine half said", {Side::mine}, 15, Ending::dropped, false,
         {"0|你好|hello", "0|谢|th"}, {"0|你好|hello", "0|谢|th"}},
        {"the connection drops, the other party's half said", {Side::other}, 15, Ending::dropped, false,
         {"1|你好|您好", "1|谢|多"}, {"1|你好|您好", "1|谢|多"}},
        {"the connection drops, both parties half said", {Side::mine, Side::other}, 5, Ending::dropped, false,
         {"0|你|he", "1|你|您"}, {"0|你|he", "1|你|您"}},
        {"the service fails, mine half said", {Side::mine}, 15, Ending::serviceError, false,
         {"0|你好|hello", "0|谢|th"}, {"0|你好|hello", "0|谢|th"}},
        {"the service fails, the other party's half said", {Side::other}, 15, Ending::serviceError, false,
         {"1|你好|您好", "1|谢|多"}, {"1|你好|您好", "1|谢|多"}},
        {"结束, mine half said, its final never comes", {Side::mine}, 15, Ending::stopped, false,
         {"0|你好|hello", "0|谢|th"}, {"0|你好|hello", "0|谢|th"}},
        {"结束, the other party's half said, its final comes", {Side::other}, 15, Ending::stopped, true,
         {"1|你好|您好", "1|谢|多"}, {"1|你好|您好", "1|谢谢|多谢"}},
        {"the window closes, the other party's half said, its final never comes", {Side::other}, 15,
         Ending::windowClosed, false, {"1|你好|您好", "1|谢|多"}, {"1|你好|您好", "1|谢|多"}},
        {"the window closes, the other party's half said, its final comes", {Side::other}, 15,
         Ending::windowClosed, true, {"1|你好|您好", "1|谢|多"}, {"1|你好|您好", "1|谢谢|多谢"}},
    };
    // The same 0 and 1 that the history uses as stream numbers, so shown and saved rows can be
    // compared as text.
    const auto partyOf = [](Side side) { return QString(side == Side::mine ? "0|" : "1|"); };
    // A party's rows of `rows`, without the party.
    const auto rowsOf = [&](const QStringList& rows, Side side) {
        QStringList out;
        for (const QString& row : rows)
            if (row.startsWith(partyOf(side))) out << row.mid(2);
        return out;
    };
    // Sorted before comparing, because rows of two parties speaking at once may be stored in
    // either order.
    const auto sorted = [](QStringList rows) {
        rows.sort();
        return rows.join(" / ").toStdString();
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A service of its own for the case: its sentences count from the first.
        auto arrange = [&c](FakeSpeechService& s, speech::NetworkSpeechOptions&) {
            // Both translations are given for each phrase, since the user's side is translated
            // into English and the other party's into Chinese.
            s.script.phrases = {{"你好", {{"en", "hello"}, {"zh-Hans", "您好"}}},
                                {"谢谢", {{"en", "thanks"}, {"zh-Hans", "多谢"}}}};
            if (!c.finalComes)
                s.arrangeConnection = [](std::size_t, FakeSpeechService::Connection& connection) {
                    connection.behaviour = std::make_unique<FakeSpeechService::Behaviour>();
                    // A minute against the bound of 1000 ms set below, so in these cases the
                    // meeting has to give up waiting and keep the partial.
                    connection.behaviour->lastFinalsDelayMs = 60000; // long after the meeting's wait
                };
        };
        // This local name hides the fixture's fake service for the rest of the loop body.
        // service->service is the fake speech service of this case.
        auto service = installFaultyService({c.name, arrange, nullptr, {}});
        ASSERT_TRUE(service);
        // Set on a controller made anew for each case, as the one before was reset at the end of
        // its iteration.
        meeting().setLateAnswerBoundMs(1000);
        ASSERT_TRUE(startAndWaitReady());
        ASSERT_TRUE(waitUntil([&] { return service->service.connectionCount() == 2; }));
        const qint64 historyId = meeting().viewModel()->historyId;
        // Reads the lists through meeting(), which would make a new controller after a reset. It
        // is therefore used only while the page exists.
        auto shown = [&](Side side) {
            QStringList rows;
            for (const auto& item : meeting().viewModel()->items(side))
                rows << item.sourceText + "|" + item.resultText;
            return rows;
        };
        // Reads by the stored id and not through the page, so it also works after the window has
        // been closed.
        auto saved = [&] {
            QStringList rows;
            for (const auto& d : store->fetchDetails(historyId, DetailOrder::timeStr))
                rows << QString::number(d.streamID) + "|" + d.sourceText + "|" + d.resultText;
            return rows;
        };

        for (const Side side : c.speaking) {
            auto* queue = queueOn(side == Side::mine ? "test-mic" : "loopback");
            ASSERT_TRUE(queue);
            for (int i = 0; i < c.frames; ++i) queue->deliver(QByteArray(640, char(i)));
        }
        for (const Side side : c.speaking)
            ASSERT_TRUE(waitUntil([&] { return shown(side) == rowsOf(c.shown, side); }, 10000))
                << shown(side).join(" / ").toStdString();
        // A partial is not stored while its sentence is open. With one party speaking 15 frames, 2
        // shown rows less 1 partial leave 1 saved; with both half said, 2 - 2 = 0.
        ASSERT_EQ(saved().size(), c.shown.size() - c.speaking.size()) << "the partials wait for their finals";

        switch (c.ending) {
        case Ending::dropped:
            // Listening has to end before the connections are dropped, or a quick reconnect could
            // still get through and carry on with the sentence.
            service->service.stopListening(); // the reconnect finds nobody
            service->service.dropAll();
            break;
        case Ending::serviceError:
            // 1011 is the WebSocket code for an internal error on the server, so the client sees a
            // reported failure and not a lost line.
            service->service.closeAll(1011, QStringLiteral("internal error"));
            break;
        case Ending::stopped:
            meeting().handleOptionItem(MeetingOptionView::startIndex);
            break;
        case Ending::windowClosed:
            vc.reset(); // the home window drops the controller with its window
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return sorted(saved()) == sorted(c.saved); }, 10000))
            << saved().join(" / ").toStdString();
        EXPECT_TRUE(waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 10000)) << "the meeting ended";
        // Checked again after the meeting has ended: a partial saved and then followed by its
        // final would show up here as an extra row.
        EXPECT_EQ(sorted(saved()), sorted(c.saved)) << "each sentence once";
        // Empty after the case that closes the window. Where the page still exists, its lists must
        // agree with what was saved, the partials that were kept included.
        if (vc) {
            EXPECT_FALSE(meeting().isPlaying());
            for (const Side side : {Side::mine, Side::other})
                EXPECT_EQ(shown(side), rowsOf(c.saved, side)) << "what the user sees";
        }
        vc.reset();
        WRSDKManager::shared().setMeetingSession(nullptr);
        QThreadPool::globalInstance()->waitForDone();
        // The speech service of this case dies with the iteration, so its backend must not stay
        // the current one. The next case installs its own.
        speech::SpeechBackend::setCurrent(nullptr);
    }
}
