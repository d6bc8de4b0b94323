#include "ai/ai_interview_cell_mac.h"
#include "ai/ai_interview_vc.h"
#include "ai/streaming_client.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/streaming_post.h"
#include "api/vt_global_option_manager.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/button.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/audio/fake_audio_device_system.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "shell/finishing_sessions.h"
#include "session/live_session.h"
#include "shell/mcgcd_timer.h"
#include "shell/progress_hud.h"
#include "shell/sign_out_hooks.h"
#include "shell/test_window.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/speech_failure.h"
#include "voice/speech_test_fixture.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"

#include "platform/speechsdk/network_speech_backend.h"
#include "support/history_rows_on_disk.h"
#include "support/speech_test_support.h"
#include "support/start_faults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QTcpServer>
#include <QThreadPool>
#include <QTest>
#include <QTextEdit>

#include <chrono>
#include <future>
#include <utility>

namespace {

using Step = speech::ScriptedSpeechBackend;

QByteArray piece(const QString& text) {
    const nlohmann::json object = {{"data", {{"content", text.toStdString()}}}};
    return "data: " + QByteArray::fromStdString(object.dump()) + "\n";
}

// A whole interview window against the scripted speech engine, fake audio
// devices and capture, a real SQLite file and answers streamed by the TLS fake.
class AiInterviewTest : public SpeechSessionTest {
protected:
    void expectOneAlertAndTheInterviewStops(const QString& details, const QString& alert, int expectedSignOuts);
    void SetUp() override {
        SpeechSessionTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        speechManager = std::make_unique<WRSDKManager>();
        speechManager->azTokenManager.setNetworkTool(&tool);
        auto devices = std::make_unique<audio::FakeAudioDeviceSystem>();
        devices->addDevice("speakers", "Speakers", false, true);
        devices->addDevice("builtin-mic", "Built-in Microphone", true, false);
        devices->addDevice("loopback", "tolkaOutput 2ch", true, true);
        devices->defaultOutputUID = "speakers";
        devices->defaultInputUID = "builtin-mic";
        router = std::make_unique<VtAudioDeviceManager>(std::move(devices));
        recorderManager = std::make_unique<VtRecorderManager>(queues);
        recording = std::make_unique<RecordingTool>(temp.filePath("rec"), recordingQueues, players);
        QDir().mkpath(temp.filePath("rec"));
        QString failure;
        store = SQLiteDataManager::setup(temp.filePath("db"), failure);
        ASSERT_TRUE(store) << failure.toStdString();
        ui::Alert::setPresenter([this](const ui::Alert& alert) {
            alerts.append(alert.messageText + "/" + alert.informativeText);
            alertWindows.push_back(alert.shownOver());
            return ui::AlertResponse::firstButtonReturn;
        });
        service.setHandler("/api/ai/stream", [](const RecordedRequest& request) {
            const QString question = QString::fromStdString(request.json ? request.json->value("txt", std::string()) : std::string());
            return ScriptedReply::streamed({StreamStep::chunk(piece("答:")), StreamStep::chunk(piece(question.trimmed()), 10),
                                            StreamStep::chunk(piece("@@"))});
        });
        VtGlobalOptionManager::shared().setIsMicRelay(true);
        replyToken("tok");
    }

    void TearDown() override {
        backend->holdStops(false); // a test that failed while it held them
        if (vc) vc->stopTranslate();
        window.reset();
        delete vc.data();
        service.releaseStreams();
        service.releaseHeld();
        runEventLoopFor(50);
        // A stopped interview still waiting for its last answers ends here,
        // with this test's store, not in the next test.
        FinishingSessions::shared().finishAll();
        speechManager->stopTranslation();
        speechManager->stopRecognition();
        QThreadPool::globalInstance()->waitForDone();
        ui::Alert::setPresenter(nullptr);
        SpeechSessionTest::TearDown();
    }

    AiInterviewServices services() {
        return {speechManager.get(), router.get(), recorderManager.get(), recording.get(), store.get()};
    }

    // Opens the window the way the home window does and waits for the engine.
    void open(std::optional<AIInterviewModel> model, bool waitForEngine = true) {
        vc = new AiInterviewVC(model, services());
        window = std::make_unique<ui::Window>(ui::Rect(0, 0, 1000, 600), ui::StyleMask::titled |
                                                                              ui::StyleMask::closable |
                                                                              ui::StyleMask::resizable);
        window->setReleasedWhenClosed(false);
        window->setLevel(ui::WindowLevel::floating);
        window->setContentViewController(vc);
        window->makeKeyAndOrderFront();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
        if (waitForEngine) {
            ASSERT_TRUE(waitUntil([&] { return backend->isRunning(0) && vc->isTranslating(); }));
            // The clock runs once the service has answered.
            ASSERT_TRUE(waitUntil([&] { return vc->useTimeCount().has_value(); }));
            runEventLoopFor(20);
        }
    }

    void final(const QString& text) {
        ASSERT_TRUE(backend->emitEvent(0, Step::recognized(text)));
        backend->waitUntilIdle();
        ASSERT_TRUE(waitUntil([&] { return int(vc->topArr().size()) > 0 && vc->topArr().back().sourceText == text; }));
    }

    std::vector<TranslationDetailRecord> details() const {
        return store->fetchDetails(vc->historyId(), DetailOrder::timeStr);
    }

    bool answersStored(int count) {
        return waitUntil([&] {
            int done = 0;
            for (const auto& d : details()) done += d.aiResultText.isEmpty() ? 0 : 1;
            return done >= count;
        });
    }

    QString answerCellText(int row) const {
        auto* cell = qobject_cast<AiInterviewAiCellMac*>(vc->bottomTableView()->viewAtColumn(0, row, false));
        return cell ? cell->sourceLab()->stringValue() : QString();
    }

    QTemporaryDir temp;
    audio::FakeInputQueueFactory queues;           // capture
    audio::FakeInputQueueFactory recordingQueues;  // session recording
    audio::FakeAudioPlayerFactory players;
    std::unique_ptr<WRSDKManager> speechManager;
    std::unique_ptr<VtAudioDeviceManager> router;
    std::unique_ptr<VtRecorderManager> recorderManager;
    std::unique_ptr<RecordingTool> recording;
    std::unique_ptr<SQLiteDataManager> store;
    QPointer<AiInterviewVC> vc;
    std::unique_ptr<ui::Window> window;
    QStringList alerts;
    std::vector<ui::Window*> alertWindows; // the window each was told over, if any
};

const AIInterviewModel kAutomatic{"产品经理", 1, 0, 1};
const AIInterviewModel kManual{"", 1, 1, 0};

TEST_F(AiInterviewTest, AutomaticModeAnswersEachSentenceIntoItsOwnRow) {
    open(kAutomatic);
    EXPECT_EQ(vc->timeLabel()->stringValue(), "00:00:00");
    EXPECT_EQ(vc->useTimeCount(), 0);
    EXPECT_EQ(queues.created, 1);  // capture started when the engine was ready
    EXPECT_EQ(recordingQueues.created, 1);
    EXPECT_TRUE(LiveAudioClaim::shared().isHeldBy(AiInterviewVC::claimHolder));
    EXPECT_TRUE(VtGlobalOptionManager::shared().isTranslate);

    ASSERT_TRUE(backend->emitEvent(0, Step::recognizing("Wh")));
    ASSERT_TRUE(waitUntil([&] { return vc->topTableView()->numberOfRows() == 1; }));
    final("What is your name?");
    final("Why us?");
    final("When can you start?");
    ASSERT_TRUE(answersStored(3));

    EXPECT_EQ(vc->topArr().size(), 3u);
    EXPECT_FALSE(vc->centerModel().has_value());
    ASSERT_EQ(vc->streamModels().size(), 3u);
    const auto rows = details();
    ASSERT_EQ(rows.size(), 3u);
    QSet<int> ids;
    for (const auto& row : rows) {
        ids.insert(row.streamID);
        EXPECT_EQ(row.aiResultText, "答:" + row.sourceText) << row.sourceText.toStdString();
        EXPECT_EQ(row.historyId, vc->historyId());
    }
    EXPECT_EQ(ids.size(), 3);

    const QList<RecordedRequest> asked = service.requestsTo("/api/ai/stream");
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0].json->at("type"), 2);
    EXPECT_EQ(asked[0].json->at("role"), "产品经理");
    EXPECT_EQ(asked[0].json->at("trans_language"), "");

    const auto history = store->fetchHistories();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].title, "面试翻译");
    EXPECT_EQ(history[0].type, 19);
    EXPECT_EQ(history[0].billType, 19);
    EXPECT_TRUE(RecordingTool::isValidRecordingName(vc->fileName()));
    // An answer is stored from the stream's thread as its stream ends; its
    // row is redrawn on the main thread, as the pieces' reports come in.
    // Each row ends with its own answer, whichever stream ends last.
    ASSERT_TRUE(waitUntil([&] {
        return answerCellText(0) == "1:答:What is your name?" && answerCellText(1) == "2:答:Why us?" &&
               answerCellText(2) == "3:答:When can you start?";
    })) << answerCellText(0).toStdString() << " | " << answerCellText(1).toStdString() << " | "
        << answerCellText(2).toStdString();
}

// The first answer's stream ends after the later ones: each answer still
// lands in its own row and its own question's stored row.
TEST_F(AiInterviewTest, AnAnswerThatEndsLastLandsInItsOwnRow) {
    service.setHandler("/api/ai/stream", [](const RecordedRequest& request) {
        const QString question = QString::fromStdString(request.json ? request.json->value("txt", std::string()) : std::string());
        if (question == "First") {
            return ScriptedReply::streamed({StreamStep::chunk(piece("答:")), StreamStep::holdPoint(),
                                            StreamStep::chunk(piece(question)), StreamStep::chunk(piece("@@"))});
        }
        return ScriptedReply::streamed({StreamStep::chunk(piece("答:" + question)), StreamStep::chunk(piece("@@"))});
    });
    open(kAutomatic);
    final("First");
    ASSERT_TRUE(waitUntil([&] { return service.streamsAtHoldPoint() == 1; }));
    final("Second");
    final("Third");
    ASSERT_TRUE(answersStored(2));
    ASSERT_TRUE(waitUntil([&] { return answerCellText(2) == "3:答:Third"; }));
    EXPECT_EQ(answerCellText(0), "1:答:");
    service.releaseStreams();
    ASSERT_TRUE(answersStored(3));
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:答:First"; })) << answerCellText(0).toStdString();
    EXPECT_EQ(answerCellText(1), "2:答:Second");
    EXPECT_EQ(answerCellText(2), "3:答:Third");
    for (const auto& row : details()) EXPECT_EQ(row.aiResultText, "答:" + row.sourceText);
}

TEST_F(AiInterviewTest, ManualModeSendsTheWholeBoxAsOneQuestion) {
    open(kManual);
    EXPECT_TRUE(vc->textView()->isEditable());
    vc->aiResponseTapped();  // empty box: the toast shows over the interview
    EXPECT_EQ(ProgressHUD::shared().statusText(), "请输入文本");
    EXPECT_EQ(ProgressHUD::shared().superview(), vc->view());
    EXPECT_EQ(ProgressHUD::shared().containerView, nullptr);
    ProgressHUD::shared().hide(false);
    EXPECT_TRUE(service.requestsTo("/api/ai/stream").isEmpty());

    final("A1");
    final("B2");
    final("C3");
    EXPECT_EQ(vc->textView()->string(), "\nA1\nB2\nC3");
    EXPECT_TRUE(vc->streamModels().empty());
    vc->aiResponseTapped();
    EXPECT_EQ(vc->textView()->string(), "");
    ASSERT_TRUE(answersStored(3));
    ASSERT_EQ(vc->streamModels().size(), 1u);
    const auto rows = details();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_EQ(row.aiResultText, "答:A1\nB2\nC3");
    EXPECT_EQ(service.requestsTo("/api/ai/stream").value(0).json->at("txt"), "\nA1\nB2\nC3");

    // A second answer replaces the first in the table.
    final("D4");
    vc->aiResponseTapped();
    ASSERT_TRUE(answersStored(4));
    EXPECT_EQ(vc->streamModels().size(), 1u);
    EXPECT_EQ(vc->bottomTableView()->numberOfRows(), 1);
}

TEST_F(AiInterviewTest, SentencesJoinTheBoxAtItsEndWhileTheUserTypesInIt) {
    open(kManual);
    QTextEdit* editor = vc->textView()->editor();
    QTest::keyClicks(editor, "abc");
    QTest::keyClick(editor, Qt::Key_Left);
    final("S1");
    QTest::keyClicks(editor, "X");
    EXPECT_EQ(vc->textView()->string(), "abXc\nS1") << "the user's keys stay where the user types";

    // Typing at the end of the user's own line, before the sentences.
    QTest::keyClick(editor, Qt::Key_End);
    final("S2");
    QTest::keyClicks(editor, "?");
    EXPECT_EQ(vc->textView()->string(), "abXc?\nS1\nS2");
    EXPECT_EQ(vc->topArr().size(), 2u) << "each sentence is one question row";
}

// What stands in the box when the user asks is the question: typed text,
// recognised sentences appended while the user types, and the user's edits
// of them, exactly as shown; the answer button and Ctrl+K alike.
TEST_F(AiInterviewTest, TheAnswerAsksWhatStandsInTheBox) {
    open(kManual);
    QTextEdit* editor = vc->textView()->editor();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window->widget(), 5000));
    struct Case {
        const char* name;
        bool byShortcut;
    };
    for (const Case& c : {Case{"the answer button", false}, Case{"Ctrl+K", true}}) {
        SCOPED_TRACE(c.name);
        editor->setFocus();
        QTest::keyClicks(editor, "What ");
        final("S1");
        QTest::keyClicks(editor, "salary");
        final("S2");
        QTest::keyClicks(editor, "?");
        // The user edits a recognised sentence: S1 becomes S1x.
        QTextCursor cursor = editor->textCursor();
        const int s1 = vc->textView()->string().indexOf("S1");
        ASSERT_GE(s1, 0);
        cursor.setPosition(s1 + 2);
        editor->setTextCursor(cursor);
        QTest::keyClicks(editor, "x");
        final("S3");
        const QString shown = vc->textView()->string();
        EXPECT_EQ(shown, "What salary?\nS1x\nS2\nS3");

        const qsizetype asked = service.requestsTo("/api/ai/stream").size();
        if (c.byShortcut) {
            QTest::keyClick(editor, Qt::Key_K, Qt::ControlModifier);
        } else {
            QTest::mouseClick(vc->aiResponseButton(), Qt::LeftButton);
        }
        EXPECT_EQ(vc->textView()->string(), "");
        // What the user types right after asking is the next question's start.
        QTest::keyClicks(editor, "next");
        ASSERT_TRUE(waitUntil([&] { return service.requestsTo("/api/ai/stream").size() == asked + 1; }));
        EXPECT_EQ(service.requestsTo("/api/ai/stream").last().json->at("txt"), shown.toStdString());
        ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:答:" + shown.trimmed(); }));
        EXPECT_EQ(vc->textView()->string(), "next");
        editor->clear();
    }
}

TEST_F(AiInterviewTest, CommandKAnswersOnlyInTheInterviewWindow) {
    open(kManual);
    final("Hello");
    ASSERT_TRUE(vc->hasKeyMonitor());
    if (!QTest::qWaitForWindowActive(window->widget(), 1000)) GTEST_SKIP() << "no active window on this platform";
    QTest::keyClick(window->widget(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(service.waitForRequests(int(service.requests().size()) + 1));
    EXPECT_EQ(service.requestsTo("/api/ai/stream").size(), 1);

    ui::Window other(ui::Rect(0, 0, 200, 100), ui::StyleMask::titled);
    other.setReleasedWhenClosed(false);
    other.makeKeyAndOrderFront();
    if (QTest::qWaitForWindowActive(other.widget(), 1000)) {
        vc->addFinal("Again", "");
        QTest::keyClick(other.widget(), Qt::Key_K, Qt::ControlModifier);
        runEventLoopFor(100);
        EXPECT_EQ(service.requestsTo("/api/ai/stream").size(), 1);
    }
}

TEST_F(AiInterviewTest, TheFirstPieceShowsBeforeTheRestIsSent) {
    service.setReply("/api/ai/stream", ScriptedReply::streamed({StreamStep::chunk(piece("First")),
                                                                StreamStep::holdPoint(),
                                                                StreamStep::chunk(piece(" and the rest"))}));
    open(kAutomatic);
    final("Q");
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:First"; }));
    EXPECT_EQ(service.streamsAtHoldPoint(), 1);
    service.releaseStreams();
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:First and the rest"; }));
    ASSERT_TRUE(answersStored(1));
}

TEST_F(AiInterviewTest, StopWhileAnswersAreHeldCancelsThemAndKeepsTheirText) {
    service.setReply("/api/ai/stream", ScriptedReply::streamed({StreamStep::chunk(piece("Half")),
                                                                StreamStep::holdPoint(),
                                                                StreamStep::chunk(piece(" more"))}));
    open(kManual);
    final("Q1");
    vc->aiResponseTapped();
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:Half"; }));
    final("Q2");
    vc->aiResponseTapped();  // the first answer leaves the list, still streaming
    ASSERT_TRUE(waitUntil([&] { return service.streamsAtHoldPoint() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:Half"; }));
    vc->stopTranslate();
    service.releaseStreams();
    ASSERT_TRUE(answersStored(2));
    runEventLoopFor(100);
    for (const auto& row : details()) EXPECT_EQ(row.aiResultText, "Half");
    EXPECT_EQ(answerCellText(0), "1:Half");
    EXPECT_FALSE(vc->isTranslating());
    EXPECT_FALSE(LiveAudioClaim::shared().isHeldBy(AiInterviewVC::claimHolder));
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_FALSE(MCGCDTimer::shared().timerNames().contains(AiInterviewVC::clockTimerName));
    ASSERT_TRUE(waitUntil([&] { return !vc->textView()->isEditable(); }));
}

// The service answers the end of the audio after the stop: the last question
// is kept with the interview (its row and its stored detail) but no answer
// is asked for an interview that has ended; a failure to answer it says the
// saved interview lacks its end.
// Audio the backend let go unheard while the interview goes on: told with
// how much, in the interview's window, holding nothing back.
TEST_F(AiInterviewTest, AudioLetGoDuringTheInterviewIsToldInItsWindowWithHowMuch) {
    open(kAutomatic);
    ASSERT_TRUE(backend->emitEvent(0, Step::audioLost(2.5, 30)));
    backend->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("语音服务出现异常：有 2.5 秒语音没有得到识别，已保存的记录不完整；识别仍在继续") +
                                  "/录音已保留在：\n" + QDir::toNativeSeparators(recording->recordingPath(vc->fileName()))});
    ASSERT_EQ(alertWindows.size(), 1u);
    EXPECT_EQ(alertWindows[0], window.get());
    EXPECT_TRUE(vc->isTranslating()) << "the interview goes on";
}

// Each loss is told with all the interview lost so far: the newer notice
// takes the place of the interview's earlier one, so the boxes do not pile
// up; the user closes the one left with 确定.
TEST_F(AiInterviewTest, AGrowingAccountOfLostAudioKeepsOneNoticeOfTheInterview) {
    ui::Alert::setPresenter(nullptr); // the real boxes
    const auto shown = [] {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) texts << box->text();
        return texts;
    };
    open(kAutomatic);
    ASSERT_TRUE(backend->emitEvent(0, Step::audioLost(1.5, 10)));
    backend->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return shown().size() == 1; }));
    ASSERT_TRUE(backend->emitEvent(0, Step::audioLost(0.5, 10)));
    backend->waitUntilIdle();
    const QString total = QStringLiteral("语音服务出现异常：有 2.0 秒语音没有得到识别，已保存的记录不完整；识别仍在继续");
    EXPECT_TRUE(waitUntil([&] { return shown() == QStringList{total}; })) << shown().join('\n').toStdString();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->buttons().front()->click();
    EXPECT_TRUE(waitUntil([&] { return shown().isEmpty(); }));
}

TEST_F(AiInterviewTest, TheLastQuestionHeardAfterTheStopIsKeptWithoutAnAnswer) {
    open(kAutomatic);
    final("Q1");
    ASSERT_TRUE(answersStored(1));
    backend->holdStops(true); // the engine is still answering the end of the audio
    vc->stopTranslate();
    ASSERT_TRUE(waitUntil([&] { return backend->heldStops() == 1; }));
    const auto asked = service.requestsTo("/api/ai/stream").size();
    ASSERT_TRUE(backend->emitEvent(0, Step::recognized("Q2")));
    ASSERT_TRUE(backend->emitEvent(0, Step::canceled(QStringLiteral("与语音服务的连接已断开"))));
    backend->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return details().size() == 2 && !alerts.isEmpty(); }));
    runEventLoopFor(200);
    EXPECT_EQ(details()[1].sourceText, "Q2");
    EXPECT_EQ(vc->topArr().back().sourceText, "Q2");
    EXPECT_EQ(service.requestsTo("/api/ai/stream").size(), asked) << "no answer is asked after the stop";
    EXPECT_EQ(alerts.join('\n').toStdString(),
              (speechFailureAfterStopMessage({QStringLiteral("与语音服务的连接已断开")}) + "/录音已保留在：\n" +
               QDir::toNativeSeparators(recording->recordingPath(vc->fileName())))
                  .toStdString());
    ASSERT_EQ(alertWindows.size(), 1u);
    EXPECT_EQ(alertWindows[0], window.get()) << "told in the interview's window";
    backend->holdStops(false);
}

// A device system that, armed, runs `whileGivingBack` at the first change
// back to the user's devices: a moment inside the interview's stop, after it
// cancelled the answers.
class DevicesWithAMomentInTheStop : public audio::FakeAudioDeviceSystem {
public:
    bool setDefaultInputDevice(const audio::AudioDevice& device) override {
        moment();
        return FakeAudioDeviceSystem::setDefaultInputDevice(device);
    }
    bool setDefaultOutputDevice(const audio::AudioDevice& device) override {
        moment();
        return FakeAudioDeviceSystem::setDefaultOutputDevice(device);
    }
    bool destroyAggregateDevice(audio::AudioObjectID objectID) override {
        moment();
        return FakeAudioDeviceSystem::destroyAggregateDevice(objectID);
    }
    std::function<void()> whileGivingBack;

private:
    void moment() {
        if (auto once = std::exchange(whileGivingBack, nullptr)) once();
    }
};

// Closing the interview while an answer streams: the page's destruction
// stops it, and the cancelled answer's end runs on the stream's thread while
// the destruction goes on. That end reads nothing of the page (under the
// sanitizers a page read half destroyed is an error) and stores nothing once
// the page began to go.
TEST_F(AiInterviewTest, ClosingTheInterviewWhileAnAnswerStreamsStoresNothingOnceThePageGoes) {
    auto devices = std::make_unique<DevicesWithAMomentInTheStop>();
    devices->addDevice("speakers", "Speakers", false, true);
    devices->addDevice("builtin-mic", "Built-in Microphone", true, false);
    devices->addDevice("loopback", "tolkaOutput 2ch", true, true);
    devices->defaultOutputUID = "speakers";
    devices->defaultInputUID = "builtin-mic";
    DevicesWithAMomentInTheStop* stopping = devices.get();
    router = std::make_unique<VtAudioDeviceManager>(std::move(devices));
    // System audio: the page changes the devices, and its stop gives them back.
    VtGlobalOptionManager::shared().setIsMicRelay(false);
    service.setReply("/api/ai/stream",
                     ScriptedReply::streamed({StreamStep::chunk(piece("Half")), StreamStep::holdPoint()}));
    open(kAutomatic);
    final("Q1");
    ASSERT_TRUE(waitUntil([&] { return service.streamsAtHoldPoint() == 1 && answerCellText(0) == "1:Half"; }));
    const qint64 historyId = vc->historyId();
    bool endRan = false;
    stopping->whileGivingBack = [&endRan] {
        // The answer was cancelled just before: its end is on the stream
        // queue, ahead of this job.
        auto after = std::make_shared<std::promise<void>>();
        std::future<void> done = after->get_future();
        StreamingPost::runOnQueue([after] { after->set_value(); });
        endRan = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    };
    window.reset();
    delete vc.data();
    EXPECT_FALSE(stopping->whileGivingBack) << "the stop gave the devices back";
    EXPECT_TRUE(endRan) << "the answer's end ran while the page was being destroyed";
    const auto rows = store->fetchDetails(historyId, DetailOrder::timeStr);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].aiResultText, "") << "stored once the page began to go";
}

TEST_F(AiInterviewTest, StopBeforeTheEngineIsReadyStartsNothingLater) {
    service.setReply("/api/SecretKey/GetTokenV2", ScriptedReply::success(tokenResult("tok", "southeastasia", 600)).held());
    open(kAutomatic, false);
    ASSERT_TRUE(waitUntil([&] { return vc->isTranslating(); }));
    vc->stopTranslate();
    service.releaseHeld();
    runEventLoopFor(300);
    EXPECT_EQ(queues.created, 0);
    EXPECT_EQ(recordingQueues.created, 0);
    EXPECT_FALSE(vc->useTimeCount().has_value());
    EXPECT_TRUE(details().empty());
    EXPECT_EQ(store->fetchHistories().size(), 1u);
}

// One alert per failure, and the interview stops. A failure that names its
// cause (the service, the network, a quota) says so and keeps the user signed
// in; one that names none means the speech token is no longer valid, and the
// user is signed out through the one forced sign-out road, once.
void AiInterviewTest::expectOneAlertAndTheInterviewStops(const QString& details, const QString& alert,
                                                         int expectedSignOuts) {
    AiInterviewTest& t = *this;
    int signOuts = 0;
    FNetworkToolHandlers handlers;
    handlers.showLoginAfterSignOut = [&signOuts] { ++signOuts; };
    FNetworkTool::shared().setHandlers(handlers);
    loginSession::setLoginToken(QStringLiteral("interview-token"));
    t.open(kAutomatic);
    ASSERT_TRUE(t.backend->emitEvent(0, Step::canceled(details)));
    t.backend->waitUntilIdle();
    ASSERT_TRUE(waitUntil([&] { return !t.alerts.isEmpty() && signOuts == expectedSignOuts; }));
    ASSERT_TRUE(t.backend->emitEvent(0, Step::canceled(QString("again"))));
    t.backend->waitUntilIdle();
    runEventLoopFor(100);
    FNetworkTool::shared().setHandlers({});
    EXPECT_EQ(t.alerts, QStringList{alert});
    EXPECT_EQ(signOuts, expectedSignOuts);
    EXPECT_EQ(loginSession::hasSignedInUser(), expectedSignOuts == 0);
    EXPECT_FALSE(t.vc->isTranslating());
    EXPECT_FALSE(MCGCDTimer::shared().timerNames().contains(AiInterviewVC::clockTimerName));
    EXPECT_TRUE(LiveAudioClaim::shared().isFree()) << "the next interview may start";
}

TEST_F(AiInterviewTest, AFailureThatNamesItsCauseSaysSoAndKeepsTheUserSignedIn) {
    expectOneAlertAndTheInterviewStops(QStringLiteral("quota"), QStringLiteral("quota/"), 0);
}

TEST_F(AiInterviewTest, AFailureWithoutACauseSignsOutOnce) {
    expectOneAlertAndTheInterviewStops(QString(), QStringLiteral("token已失效，请重新开始/"), 1);
}

TEST_F(AiInterviewTest, TheSpeechServiceEndingTheInterviewNamesTheCause) {
    for (const SpeechFaultCase& c : speechFaultCases()) {
        SCOPED_TRACE(c.name);
        auto faulty = installFaultyService(c);
        ASSERT_TRUE(faulty);
        alerts.clear();
        alertWindows.clear();
        // Some causes end the interview before its capture has started.
        open(kAutomatic, false);
        const qint64 took = runUntilTold(
            faulty->service, c, [&] { if (queues.last()) queues.last()->deliver(QByteArray(1280, '\x11')); },
            [&] { return !alerts.isEmpty(); });
        EXPECT_LE(took, 5000);
        runEventLoopFor(200);
        ASSERT_EQ(alerts.size(), 1) << alerts.join('\n').toStdString();
        const QString told = alerts[0].left(alerts[0].indexOf(QLatin1Char('/')));
        const QString detail = alerts[0].mid(alerts[0].indexOf(QLatin1Char('/')) + 1);
        EXPECT_TRUE(c.isTold(told)) << alerts[0].toStdString();
        // An end that lost audio names where the recording that holds it stays.
        if (c.losesAudio) {
            EXPECT_TRUE(detail.startsWith(QStringLiteral("录音已保留在："))) << detail.toStdString();
        }
        ASSERT_EQ(alertWindows.size(), 1u);
        EXPECT_EQ(alertWindows[0], window.get()) << "told in the interview's own window";
        EXPECT_FALSE(vc->isTranslating());
        EXPECT_FALSE(MCGCDTimer::shared().timerNames().contains(AiInterviewVC::clockTimerName));
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
        window.reset();
        delete vc.data();
        speechManager->stopTranslation();
        speechManager->stopRecognition();
        QThreadPool::globalInstance()->waitForDone();
        speech::SpeechBackend::setCurrent(backend);
    }
}

// An interview whose start the speech service never answers (its
// connection refused or taken and left unanswered, the key request hanging
// or failing, a key that cannot be used): the window shows that it
// connects, not a running clock, until it tells the cause once in its own
// window until read; the interview then stops, the user stays signed in,
// and nothing more is fetched for it.
TEST_F(AiInterviewTest, AStartTheServiceNeverAnsweredIsToldInTheInterviewWindow) {
    LiveSession::setServiceAnswerBoundMs(3000);
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const std::vector<StartFault> cases = startFaults(
        service, [](const QString& area) { return ScriptedReply::success(tokenResult("tok", area, 600)); },
        silent.serverPort());
    int signOuts = 0;
    FNetworkToolHandlers handlers;
    handlers.showLoginAfterSignOut = [&signOuts] { ++signOuts; };
    FNetworkTool::shared().setHandlers(handlers);
    loginSession::setLoginToken(QStringLiteral("interview-token"));
    for (const StartFault& c : cases) {
        SCOPED_TRACE(c.name);
        replyToken("tok", "local");
        SpeechFaultCase fault{c.name, c.arrange, nullptr, c.told};
        auto faulty = installFaultyService(fault);
        ASSERT_TRUE(faulty);
        service.clearRequests();
        alerts.clear();
        alertWindows.clear();
        open(kAutomatic, false);
        ASSERT_TRUE(waitUntil([&] { return vc->isTranslating() || !alerts.isEmpty(); }));
        bool clockRan = false;
        bool connectingShown = false;
        waitUntil([&] {
            if (vc->useTimeCount().has_value()) clockRan = true;
            if (vc->timeLabel()->stringValue() == LiveSession::kConnectingText) connectingShown = true;
            if (queues.last()) queues.last()->deliver(QByteArray(1280, '\x11'));
            return !alerts.isEmpty();
        }, 10000);
        runEventLoopFor(300);
        EXPECT_EQ(alerts, QStringList{c.told + "/"});
        ASSERT_EQ(alertWindows.size(), 1u);
        EXPECT_EQ(alertWindows[0], window.get()) << "told in the interview's own window";
        EXPECT_TRUE(connectingShown);
        EXPECT_FALSE(clockRan) << "a clock ran before the service answered";
        EXPECT_EQ(vc->timeLabel()->stringValue(), "00:00:00");
        EXPECT_FALSE(vc->isTranslating());
        EXPECT_FALSE(MCGCDTimer::shared().timerNames().contains(AiInterviewVC::clockTimerName));
        EXPECT_TRUE(LiveAudioClaim::shared().isFree());
        EXPECT_EQ(service.requestsTo("/api/SecretKey/GetTokenV2").size(), 1) << "nothing fetched after it was told";
        EXPECT_EQ(signOuts, 0) << "a network failure is not a sign-in gone";
        service.releaseHeld();
        window.reset();
        delete vc.data();
        speechManager->stopTranslation();
        speechManager->stopRecognition();
        QThreadPool::globalInstance()->waitForDone();
        speech::SpeechBackend::setCurrent(backend);
    }
    FNetworkTool::shared().setHandlers({});
    LiveSession::setServiceAnswerBoundMs(8000);
}

TEST_F(AiInterviewTest, AnotherLivePageKeepsTheInterviewIdle) {
    ASSERT_TRUE(LiveAudioClaim::shared().tryClaim("floating"));
    open(kAutomatic, false);
    runEventLoopFor(200);
    EXPECT_FALSE(vc->isTranslating());
    EXPECT_EQ(backend->recognizersCreated(), 0);
    EXPECT_EQ(ProgressHUD::shared().statusText(), LiveAudioClaim::busyMessage());
    EXPECT_EQ(ProgressHUD::shared().superview(), vc->view());
    ProgressHUD::shared().hide(false);
    vc->stopTranslate();
    EXPECT_TRUE(LiveAudioClaim::shared().isHeldBy("floating"));
    LiveAudioClaim::shared().release("floating");
}


}  // namespace

namespace {

// Pixels of `image` inside `rect` (Qt coordinates) close to `colour`.
int pixelsNear(const QImage& image, const QRect& rect, QColor colour, int tolerance = 40) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <=
                tolerance) {
                ++count;
            }
        }
    }
    return count;
}

QImage grab(ui::Window& window, const QString& name) {
    const QImage image = window.widget()->grab().toImage();
    if (qEnvironmentVariableIsSet("TOLKARO_GRAB_DIR")) image.save(qEnvironmentVariable("TOLKARO_GRAB_DIR") + "/" + name);
    return image;
}

TEST_F(AiInterviewTest, AQuestionRowDrawsItsNumberInTheAccentAndItsTextInWhite) {
    open(kAutomatic);
    window->setBackgroundColor(ui::Color::rgb(0x1D / 255.0, 0x1E / 255.0, 0x1F / 255.0, 0.7));
    final("What is your name?");
    ASSERT_TRUE(answersStored(1));
    runEventLoopFor(100);
    const QImage image = grab(*window, "ai_interview_automatic.png");
    // The first question row: the top of the question pane, left part.
    const QRect row(16, 40, 300, 40);
    EXPECT_GT(pixelsNear(image, row, QColor(0x19, 0xCF, 0xAE)), 5);
    EXPECT_GT(pixelsNear(image, row, QColor(255, 255, 255)), 20);
}

TEST_F(AiInterviewTest, ManualModeStacksQuestionsTextBoxAndAnswers) {
    open(kManual);
    window->setBackgroundColor(ui::Color::rgb(0x1D / 255.0, 0x1E / 255.0, 0x1F / 255.0, 0.7));
    final("Tell me about yourself");
    runEventLoopFor(100);
    const QImage image = grab(*window, "ai_interview_manual.png");
    ui::View* root = vc->view();
    const auto qtRect = [&](ui::View* v) { return root->convertRectFromView(v->bounds(), v); };
    const ui::Rect top = qtRect(vc->topView());
    const ui::Rect box = qtRect(vc->textView()->superview());
    const ui::Rect bottom = qtRect(vc->bottomView());
    EXPECT_NEAR(top.size.height, 150, 1);
    EXPECT_NEAR(box.size.height, 150, 1);
    EXPECT_NEAR(top.origin.y - (box.origin.y + box.size.height), 23, 1);
    EXPECT_NEAR(box.origin.y - (bottom.origin.y + bottom.size.height), 23, 1);
    EXPECT_NEAR(bottom.origin.y, 16, 1);
    EXPECT_FALSE(vc->commonkLab()->isHidden());
    EXPECT_EQ(vc->commonkLab()->stringValue(), "Ctrl+K");
    // The hint sits in the box's lower right corner, in the accent colour.
    const ui::Rect hint = qtRect(vc->commonkLab());
    EXPECT_NEAR(root->frame().size.width - (hint.origin.x + hint.size.width), 23, 1);
    const QRect hintQt(int(hint.origin.x), int(600 - hint.origin.y - hint.size.height), int(hint.size.width),
                       int(hint.size.height));
    EXPECT_GT(pixelsNear(image, hintQt, QColor(0x19, 0xCF, 0xAE)), 5);
}

}  // namespace

namespace {

QString questionCellText(AiInterviewVC& vc, int row) {
    auto* cell = qobject_cast<AiInterviewCellMac*>(vc.topTableView()->viewAtColumn(0, row, false));
    return cell ? cell->sourceLab()->stringValue() : QString();
}

TEST_F(AiInterviewTest, TheLiveRowFollowsTheSentenceBeingSpoken) {
    open(kAutomatic);
    EXPECT_EQ(vc->topTableView()->numberOfRows(), 0);
    ASSERT_TRUE(backend->emitEvent(0, Step::recognizing("Wh")));
    ASSERT_TRUE(waitUntil([&] { return questionCellText(*vc, 0) == "1:Wh"; }));
    ASSERT_TRUE(backend->emitEvent(0, Step::recognizing("What")));
    ASSERT_TRUE(waitUntil([&] { return questionCellText(*vc, 0) == "1:What"; }));
    final("What?");
    ASSERT_TRUE(backend->emitEvent(0, Step::recognizing("And")));
    ASSERT_TRUE(waitUntil([&] { return questionCellText(*vc, 1) == "2:And"; }));
    EXPECT_EQ(questionCellText(*vc, 0), "1:What?");
    EXPECT_EQ(vc->topCellHeight().size(), 1u);
}

// A question the service ends with nothing recognised: the live row it
// showed goes, and nothing is kept, asked or stored for it.
TEST_F(AiInterviewTest, AQuestionEndedWithNothingRecognisedLeavesNoRowAndAsksNothing) {
    open(kAutomatic);
    ASSERT_TRUE(backend->emitEvent(0, Step::recognizing("Um")));
    ASSERT_TRUE(waitUntil([&] { return questionCellText(*vc, 0) == "1:Um"; }));
    ASSERT_TRUE(backend->emitEvent(0, Step::recognized("")));
    ASSERT_TRUE(waitUntil([&] { return vc->topTableView()->numberOfRows() == 0; }));
    runEventLoopFor(200);
    EXPECT_FALSE(vc->centerModel().has_value());
    EXPECT_TRUE(vc->topArr().empty());
    EXPECT_TRUE(service.requestsTo("/api/ai/stream").isEmpty());
    EXPECT_TRUE(details().empty());
}

TEST_F(AiInterviewTest, RowHeightsForNarrowTablesAndBadCaches) {
    open(kAutomatic);
    VtTranslationHistoryDetailsModel plain;
    plain.sourceText = "Hello";
    VtTranslationHistoryDetailsModel translated = plain;
    translated.resultText = "你好";
    EXPECT_EQ(vc->questionRowHeight(plain, 22), 8);
    EXPECT_EQ(vc->questionRowHeight(translated, 22), 16);
    EXPECT_EQ(vc->questionRowHeight(plain, 0), 8);
    EXPECT_EQ(vc->answerRowHeight(0, "answer", 42), 52);
    EXPECT_GT(vc->answerRowHeight(0, "answer", 43), 24);
    const double one = vc->questionRowHeight(plain, 500);
    EXPECT_GT(vc->questionRowHeight(translated, 500), one + 8);
    VtTranslationHistoryDetailsModel longer = plain;
    longer.sourceText = QString("word ").repeated(60);
    EXPECT_GT(vc->questionRowHeight(longer, 300), one);

    for (int i = 0; i < 5; ++i) final(QString("Q%1").arg(i));
    ASSERT_TRUE(answersStored(5));
    vc->bottomCellHeight() = {0, -3, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()};
    for (int row = 0; row < 5; ++row) EXPECT_EQ(vc->tableViewHeightOfRow(vc->bottomTableView(), row), 44) << row;
    vc->topCellHeight()[1] = 0;
    EXPECT_EQ(vc->tableViewHeightOfRow(vc->topTableView(), 1), 44);
    EXPECT_EQ(vc->tableViewHeightOfRow(vc->topTableView(), 7), 44);  // beyond the rows, no live row
}

TEST_F(AiInterviewTest, TheDividerStopsAt100And500) {
    open(kAutomatic);
    ui::SplitView* split = vc->splitView();
    ASSERT_NE(split, nullptr);
    EXPECT_NEAR(split->positionOfDivider(0), 200, 1);
    EXPECT_EQ(vc->splitViewConstrainMinCoordinate(split, 40, 0), 100);
    EXPECT_EQ(vc->splitViewConstrainMinCoordinate(split, 250, 0), 250);
    EXPECT_EQ(vc->splitViewConstrainMaxCoordinate(split, 560, 0), 500);
    EXPECT_EQ(vc->splitViewConstrainMaxCoordinate(split, 250, 0), 250);
}

TEST_F(AiInterviewTest, TheScrollButtonShowsMoreThan120PointsFromTheEnd) {
    open(kAutomatic);
    service.setReply("/api/ai/stream", ScriptedReply::streamed({StreamStep::chunk(piece("@@"))}));
    for (int i = 0; i < 20; ++i) vc->addFinal(QString("Question %1").arg(i), QString());
    runEventLoopFor(100);
    ui::ClipView* clip = vc->topTableViewScrollView()->contentView();
    const double document = vc->topTableView()->frame().size.height;
    const double visible = clip->bounds().size.height;
    ASSERT_GT(document - visible, 200);
    EXPECT_NEAR(clip->bounds().origin.y, document - visible, 1);  // it follows the end
    EXPECT_TRUE(vc->topScrollToBottomButton()->isHidden());

    clip->scrollToPoint(ui::Point(0, 0));
    runEventLoopFor(20);
    EXPECT_FALSE(vc->topScrollToBottomButton()->isHidden());
    vc->addFinal("One more", QString());
    runEventLoopFor(50);
    EXPECT_NEAR(clip->bounds().origin.y, 0, 1);  // the reader's place is kept

    const double end = vc->topTableView()->frame().size.height - visible;
    clip->scrollToPoint(ui::Point(0, end - 100));
    runEventLoopFor(20);
    EXPECT_TRUE(vc->topScrollToBottomButton()->isHidden());
    clip->scrollToPoint(ui::Point(0, end - 200));
    runEventLoopFor(20);
    EXPECT_FALSE(vc->topScrollToBottomButton()->isHidden());
    vc->scrollTopTableToBottom();
    EXPECT_TRUE(vc->topScrollToBottomButton()->isHidden());
    EXPECT_NEAR(clip->bounds().origin.y, end, 1);
}

TEST_F(AiInterviewTest, ThePinTogglesTheWindowLevelAndItsTip) {
    open(kAutomatic);
    EXPECT_TRUE(vc->isTop());
    vc->showPinTip(true);
    EXPECT_FALSE(vc->tipLab()->isHidden());
    EXPECT_EQ(vc->tipLab()->stringValue(), "取消置顶");
    vc->pinDidTap();
    EXPECT_EQ(window->level(), ui::WindowLevel::normal);
    vc->showPinTip(true);
    EXPECT_EQ(vc->tipLab()->stringValue(), "置顶");
    vc->showPinTip(false);
    EXPECT_TRUE(vc->tipLab()->isHidden());
    vc->pinDidTap();
    EXPECT_EQ(window->level(), ui::WindowLevel::floating);
    EXPECT_TRUE(vc->isTop());
}

// The rows on their own.
class AiInterviewRowsTest : public ::testing::Test {};

TEST_F(AiInterviewRowsTest, TheNumberIsAccentedAndTheFontCoversTheWholeText) {
    for (const QString& text : {QString("Hello"), QString("Hi 😀 there 👩‍💻")}) {
        VtTranslationHistoryDetailsModel model;
        model.index = 3;
        model.sourceText = text;
        model.font = 20;
        const ui::AttributedString styled = questionText(model);
        EXPECT_EQ(styled.string(), "3:" + text);
        EXPECT_EQ(styled.attributesAt(0).foregroundColor, aiInterviewAccentColor());
        EXPECT_EQ(styled.attributesAt(1).foregroundColor, aiInterviewAccentColor());
        EXPECT_FALSE(styled.attributesAt(2).foregroundColor.has_value());
        EXPECT_FALSE(styled.attributesAt(styled.length() - 1).foregroundColor.has_value());
        EXPECT_EQ(styled.attributesAt(styled.length() - 1).font->pointSize(), 20);
        EXPECT_EQ(styled.attributesAt(0).font->pointSize(), 20);
    }
    const ui::AttributedString answer = answerText(0, "Yes", 14);
    EXPECT_EQ(answer.string(), "1:Yes");
    EXPECT_EQ(answer.attributesAt(1).foregroundColor, aiInterviewAccentColor());
}

TEST_F(AiInterviewRowsTest, AReusedRowTakesTheRightForm) {
    ui::Window window(ui::Rect(0, 0, 400, 120), ui::StyleMask::titled);
    auto* cell = new AiInterviewCellMac(ui::Rect(0, 0, 400, 120));
    window.contentView()->addSubview(cell);
    const auto margins = [&] {
        cell->layoutSubtreeIfNeeded();
        const ui::Rect source = cell->sourceLab()->frame();
        const ui::Rect result = cell->resultLab()->frame();
        return std::tuple{120 - (source.origin.y + source.size.height), source.origin.y - (result.origin.y + result.size.height),
                          result.origin.y, source.origin.y};
    };
    VtTranslationHistoryDetailsModel model;
    model.index = 3;
    model.sourceText = "Hello";
    cell->setModel(model);
    EXPECT_TRUE(cell->resultLab()->isHidden());
    EXPECT_EQ(cell->sourceLab()->stringValue(), "3:Hello");
    EXPECT_NEAR(std::get<0>(margins()), 4, 0.5);
    EXPECT_NEAR(std::get<3>(margins()), 4, 0.5);

    model.resultText = "你好";
    cell->setModel(model);
    EXPECT_FALSE(cell->resultLab()->isHidden());
    auto [top, gap, bottom, sourceBottom] = margins();
    EXPECT_NEAR(top, 4, 0.5);
    EXPECT_NEAR(gap, 4, 0.5);
    EXPECT_NEAR(bottom, 8, 0.5);

    model.resultText.clear();
    cell->setModel(model);
    EXPECT_TRUE(cell->resultLab()->isHidden());
    EXPECT_NEAR(std::get<3>(margins()), 4, 0.5);
    cell->setModel(std::nullopt);
    EXPECT_EQ(cell->sourceLab()->stringValue(), "3:Hello");

    auto* answer = new AiInterviewAiCellMac;
    window.contentView()->addSubview(answer);
    answer->setFrame(ui::Rect(0, 0, 400, 60));
    answer->setNumberedText("1:", "Yes", 14);
    EXPECT_EQ(answer->sourceLab()->frame(), ui::Rect(11, 4, 378, 52));
    answer->setFrame(ui::Rect(0, 0, 300, 100));
    EXPECT_EQ(answer->sourceLab()->frame(), ui::Rect(11, 4, 278, 92));
}

}  // namespace

namespace {

TEST_F(AiInterviewTest, AnAnswerNoLongerListedLeavesTheNewRowAlone) {
    service.setHandler("/api/ai/stream", [](const RecordedRequest& request) {
        const std::string question = request.json ? request.json->value("txt", std::string()) : std::string();
        if (QString::fromStdString(question).contains("Q1")) {
            return ScriptedReply::streamed({StreamStep::chunk(piece("Old")), StreamStep::holdPoint(),
                                            StreamStep::chunk(piece(QString(" stale").repeated(80)))});
        }
        return ScriptedReply::streamed({StreamStep::chunk(piece("New")), StreamStep::holdPoint(),
                                        StreamStep::holdPoint(), StreamStep::chunk(piece(" answer"))});
    });
    open(kManual);
    final("Q1");
    vc->aiResponseTapped();
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:Old"; }));
    final("Q2");
    vc->aiResponseTapped();
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:New" && service.streamsAtHoldPoint() == 2; }));
    service.releaseStreams();  // the old answer ends, the new one waits again
    ASSERT_TRUE(answersStored(1));
    runEventLoopFor(100);
    EXPECT_EQ(answerCellText(0), "1:New");
    const double width = vc->bottomTableView()->frame().size.width;
    EXPECT_EQ(vc->bottomCellHeight().at(0), vc->answerRowHeight(0, "New", width));
    service.releaseStreams();
    ASSERT_TRUE(answersStored(2));
    ASSERT_TRUE(waitUntil([&] { return answerCellText(0) == "1:New answer"; }));
    runEventLoopFor(100);
    EXPECT_EQ(answerCellText(0), "1:New answer");
    const auto rows = details();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].aiResultText, "Old" + QString(" stale").repeated(80));
    EXPECT_EQ(rows[1].aiResultText, "New answer");
}

}  // namespace

namespace {

// One sentence is 0.2 s of audio (ten 20 ms frames).
constexpr int kFramesPerSentence = 10;

// The interview over the network backend and the fake speech service: the
// stop ends the audio, and the service answers its end (the last sentence,
// or what a resend on a new connection hears) after it, or fails it.
class AiInterviewEndTest : public AiInterviewTest {
protected:
    void SetUp() override {
        AiInterviewTest::SetUp();
        ASSERT_TRUE(speechService.listen());
        speechService.script.phrases = {{"What is your name", {}}, {"Why this job", {}}};
        speechService.script.bytesPerPhrase = kFramesPerSentence * 640;
        network = std::make_shared<speech::NetworkSpeechBackend>(networkSpeechOptionsFor(speechService));
        speech::SpeechBackend::setCurrent(network);
    }
    void TearDown() override {
        AiInterviewTest::TearDown();
        network.reset();
    }

    // Opens the interview and waits until the service hears its audio.
    void openAndListen(const AIInterviewModel& model) {
        ASSERT_NO_FATAL_FAILURE(open(model, false));
        ASSERT_TRUE(waitUntil([&] {
            return queues.last() && speechService.connectionCount() > 0 && speechService.lastConnection().riffSeen;
        }));
        historyId = vc->historyId();
        fileName = vc->fileName();
    }
    // Audio as the capture delivers it, until the service has all of it.
    void speak(int frames) {
        audio::FakeInputQueue* capture = queues.last();
        ASSERT_TRUE(capture) << "no capture runs";
        const qint64 before = speechService.audioBytes();
        for (int i = 0; i < frames; ++i) capture->deliver(QByteArray(640, char(i)));
        ASSERT_TRUE(waitUntil([&] { return speechService.audioBytes() == before + frames * 640; }));
    }
    // The user closes the window: its stop, then the page goes.
    void closeWindow() {
        vc->stopTranslate();
        window.reset();
        delete vc.data();
    }
    QStringList savedRows() const {
        QStringList rows;
        for (const auto& d : store->fetchDetails(historyId, DetailOrder::timeStr)) rows << d.sourceText + "|" + d.resultText;
        return rows;
    }
    bool entryKept() const {
        for (const auto& h : store->fetchHistories())
            if (h.id == historyId && h.title == QStringLiteral("面试翻译") && h.fileName == fileName) return true;
        return false;
    }
    QString recordingKept() const {
        const QString path = recording->recordingPath(fileName);
        return path.isEmpty() ? QString() : QStringLiteral("录音已保留在：\n") + QDir::toNativeSeparators(path);
    }
    static bool finishedAll() { return waitUntil([] { return FinishingSessions::shared().isEmpty(); }, 10000); }

    FakeSpeechService speechService;
    std::shared_ptr<speech::NetworkSpeechBackend> network;
    qint64 historyId = 0;
    QString fileName;
};

// None of the 0.6 s said was heard, by the first connection or the resend.
const QString kNoneHeard =
    QStringLiteral("语音服务没有响应：本次会话共 0.6 秒语音，全部没有得到识别，已保存的记录不完整");

} // namespace

// The user closes the window right after the last words: the service
// answers them after the page has gone, and the interview keeps them.
TEST_F(AiInterviewEndTest, TheLastSentenceAnsweredAfterTheWindowClosedIsSaved) {
    for (const AIInterviewModel& model : {kManual, kAutomatic}) {
        SCOPED_TRACE(model.antoAnswerType == 0 ? "automatic answers" : "answers on demand");
        ASSERT_NO_FATAL_FAILURE(openAndListen(model));
        ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSentence));     // the first sentence, answered while it runs
        ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSentence / 2)); // half the next: answered at the end of the audio
        ASSERT_TRUE(waitUntil([&] { return savedRows() == QStringList{"What is your name|"}; })) << savedRows().join(" / ").toStdString();

        closeWindow();
        EXPECT_TRUE(waitUntil([&] { return savedRows() == QStringList({"What is your name|", "Why this job|"}); }))
            << savedRows().join(" / ").toStdString();
        EXPECT_TRUE(finishedAll()) << "the stopped interview ends with the engine's end";
        EXPECT_EQ(savedRows().join(" / ").toStdString(), "What is your name| / Why this job|");
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('\n').toStdString();
        EXPECT_TRUE(entryKept());
        EXPECT_FALSE(recordingKept().isEmpty()) << "the recording stays with its sentences";
        for (const RecordedRequest& request : service.requestsTo("/api/ai/stream"))
            EXPECT_NE(request.json->value("txt", std::string()), "Why this job") << "no answer is asked after the stop";
        alerts.clear();
        alertWindows.clear();
    }
}

// The user deletes the stopped interview in 历史记录 (its delete is the
// store's deleteHistory) while the service still owes the last sentence:
// the answer that comes after the delete is dropped, never saved under the
// deleted id, where nothing would list or delete it.
TEST_F(AiInterviewEndTest, ALateAnswerOfAnInterviewDeletedInTheHistoryIsDropped) {
    ASSERT_NO_FATAL_FAILURE(openAndListen(kManual));
    const int phrasesBefore = speechService.phrasesSent();
    ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSentence));     // the first sentence, answered while it runs
    ASSERT_NO_FATAL_FAILURE(speak(kFramesPerSentence / 2)); // half the next: answered at the end of the audio
    ASSERT_TRUE(waitUntil([&] { return savedRows() == QStringList{"What is your name|"}; })) << savedRows().join(" / ").toStdString();

    vc->stopTranslate();
    // In the same turn as the stop: the end of the audio has not even gone out.
    store->deleteHistory(historyId);
    ASSERT_EQ(sentenceRowsOnDisk(store->path(), historyId), 0);
    ASSERT_TRUE(waitUntil([&] { return speechService.phrasesSent() == phrasesBefore + 2; })) << "the last sentence is answered";
    EXPECT_TRUE(finishedAll()) << "the stopped interview ends with the engine's end";
    EXPECT_EQ(sentenceRowsOnDisk(store->path(), historyId), 0) << "no row under the deleted interview's id";
    EXPECT_FALSE(entryKept());
}

// The first connection takes the audio and answers nothing; the resend after
// the stop answers nothing either. The user is told how much was never
// heard and where the recording stays: in the interview's window while it
// is open, over the window in front once it has closed. The entry and the
// recording stay.
TEST_F(AiInterviewEndTest, AResendThatFailsAfterTheStopIsToldAndTheEntryAndRecordingStay) {
    speechService.faults.deafCloseAfterEndMs = 100;
    for (const bool closeAtStop : {false, true}) {
        SCOPED_TRACE(closeAtStop ? "the window closed at the stop" : "the window stays open");
        speechService.faults.deafConnections = 2;
        ASSERT_NO_FATAL_FAILURE(openAndListen(kManual));
        ui::Window* interviewWindow = window.get();
        ASSERT_NO_FATAL_FAILURE(speak(3 * kFramesPerSentence));
        const std::size_t connections = speechService.connectionCount();

        if (closeAtStop)
            closeWindow();
        else
            vc->stopTranslate();
        ASSERT_TRUE(waitUntil([&] {
            return speechService.connectionCount() == connections + 1 && speechService.lastConnection().closed;
        }, 10000)) << "the resend, on a connection of its own";
        EXPECT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }, 10000));
        EXPECT_TRUE(finishedAll());
        runEventLoopFor(100);
        EXPECT_EQ(alerts.join('\n').toStdString(), (kNoneHeard + "/" + recordingKept()).toStdString()) << "told once";
        ASSERT_EQ(alertWindows.size(), 1u);
        EXPECT_EQ(alertWindows[0], closeAtStop ? nullptr : interviewWindow);
        EXPECT_TRUE(entryKept());
        EXPECT_EQ(savedRows().join(" / ").toStdString(), "");
        EXPECT_FALSE(recordingKept().isEmpty()) << "the audio the service never heard stays";
        if (!closeAtStop) closeWindow();
        alerts.clear();
        alertWindows.clear();
    }
}

// A sign-out closes the interview's window while the resend is still under
// way; it fails once the login page shows. The user reads it there, with
// the recording's place, for as long as they need: it stays over the login
// page until 确定, past the moment the stopped interview has finished.
TEST_F(AiInterviewEndTest, AFailureAfterASignOutStaysOnTheLoginPageWithTheRecordingsPlace) {
    ui::Alert::setPresenter(nullptr); // the real boxes
    speechService.faults.deafConnections = 2;
    speechService.faults.deafCloseAfterEndMs = 300;
    TestWindow loginWindow(800, 550); // the main window, where the login page shows after the sign-out
    ASSERT_NO_FATAL_FAILURE(openAndListen(kManual));
    ASSERT_NO_FATAL_FAILURE(speak(3 * kFramesPerSentence));
    QObject home;
    SignOutHooks::shared().add(&home, [this] { closeWindow(); });

    SignOutHooks::shared().run();
    loginSession::clearSignedInUser();
    loginWindow.window->makeKeyAndOrderFront();
    const auto shown = [] {
        std::vector<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes.push_back(box);
        return boxes;
    };
    EXPECT_TRUE(waitUntil([&] { return !shown().empty(); }, 10000));
    EXPECT_TRUE(finishedAll());
    runEventLoopFor(100);
    const auto boxes = shown();
    ASSERT_EQ(boxes.size(), 1u) << "told once";
    QMessageBox* box = boxes.front();
    EXPECT_EQ(box->text(), kNoneHeard);
    EXPECT_EQ(box->informativeText(), recordingKept());
    EXPECT_FALSE(recordingKept().isEmpty());
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("确定"));
    EXPECT_TRUE(entryKept());

    box->buttons().front()->click();
    EXPECT_TRUE(waitUntil([&] { return shown().empty(); })) << "only 确定 takes it away";
}
