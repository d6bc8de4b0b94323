#pragma once

#include "voice/speech_test_fixture.h"

#include "api/preference_keys.h"
#include "api/user_base_model.h"
#include "history/saved_session_list.h"
#include "history/session_history_writer.h"
#include "interpret/translate_option_view.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/window.h"
#include "platform/audio/fake_audio_device_system.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "shell/finishing_sessions.h"
#include "shell/mcgcd_timer.h"
#include "support/fake_websocket_server.h"
#include "support/test_tls.h"
#include "voice/live_audio_claim.h"
#include "voice/recording_tool.h"
#include "voice/subtitle_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"
#include "voice/zeq_tool.h"

#include <QDir>
#include <QTest>
#include <QThreadPool>
#include <QTemporaryDir>

inline const LanguageListModel kZhHans{"J", "简体中文", "zh-CN", "zh-Hans"};
inline const LanguageListModel kEnUs{"Y", "英语（美国）", "en-US", "en"};
inline const LanguageListModel kJa{"R", "日语", "ja-JP", "ja"};

// The floating subtitle page against real parts: the fake service over TLS
// (language lists, speech keys, translation, polish), the scripted speech
// backend, fake capture queues, a fake machine's audio devices, recordings in
// a temporary folder and the page's own engine and sockets. A user is signed
// in.
class PageTest : public SpeechSessionTest {
protected:
    using Step = speech::ScriptedSpeechBackend;

    void SetUp() override {
        SpeechSessionTest::SetUp();
        UserBaseModel user;
        user.userId = QStringLiteral("u42");
        defaults().set(DefaultsKeys::userInfo<UserBaseModel>(), user);
        replyToken("tok");
        setLanguages({kZhHans, kEnUs, kJa}, {kEnUs, kZhHans, kJa});

        devices = new audio::FakeAudioDeviceSystem;
        devices->addDevice("speakers", "Speakers", false, true);
        devices->addDevice("builtin-mic", "Built-in Microphone", true, false);
        devices->addDevice("loopback", "tolkaOutput 2ch", true, true);
        devices->defaultInputUID = "builtin-mic";
        devices->defaultOutputUID = "speakers";
        router = std::make_unique<VtAudioDeviceManager>(std::unique_ptr<audio::AudioDeviceSystem>(devices));
        engine = std::make_unique<WRSDKManager>();
        engine->azTokenManager.setNetworkTool(&tool);
        recorder = std::make_unique<VtRecorderManager>(captureQueues);
        recording = std::make_unique<RecordingTool>(recordings.path(), recordingQueues, players);
    }

    void TearDown() override {
        backend->holdStops(false); // a test that failed while it held them
        closePage();
        engine->stopTranslation();
        engine->stopRecognition();
        QThreadPool::globalInstance()->waitForDone();
        // A stopped session still waiting for late answers ends here, with
        // this test's parts and store, not in the next test.
        FinishingSessions::shared().finishAll();
        MCGCDTimer::shared().cancelTimer(MCGCDTimer::sessionClockName);
        LiveAudioClaim::shared().release(VtTranslatePagerVC::kClaimHolder);
        VtGlobalOptionManager::shared().isTranslate = false;
        SpeechSessionTest::TearDown();
    }

    void setLanguages(const std::vector<LanguageListModel>& sources, const std::vector<LanguageListModel>& targets) {
        service.setHandler("/api/language/getlist", [sources, targets](const RecordedRequest& request) {
            const auto& list = request.query.queryItemValue("isOriginal") == "1" ? sources : targets;
            nlohmann::json result = nlohmann::json::array();
            for (const auto& l : list) result.push_back(l);
            return ScriptedReply::success(result);
        });
    }

    // The language lists are held until the test releases them: a slow service.
    void holdLanguages() {
        const auto reply = ScriptedReply::success(nlohmann::json::array());
        service.setHandler("/api/language/getlist", [reply](const RecordedRequest&) { return reply.held(); });
    }

    // A click on the middle of `target` given to its window, which finds what
    // lies at that spot as it does for the user's pointer.
    static void clickThroughWindow(QWidget* target) {
        QWidget* top = target->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
    }

    VtTranslatePagerVC::Services services() {
        VtTranslatePagerVC::Services s;
        s.engine = engine.get();
        s.recorder = recorder.get();
        s.router = router.get();
        s.recording = recording.get();
        s.recognitionSocket = &zeq;
        s.sharing = &sharing;
        s.network = &tool;
        s.toast = [this](const QString& text) { toasts << text; };
        s.toastIn = [this](const QString& text, ui::View* where) { placedToasts.emplace_back(text, where); };
        s.noticeIn = [this](const QString& text, const QString& detail, ui::View* where) {
            notices.push_back({text, detail, where});
        };
        return s;
    }

    // A floating window with a new page, its languages loaded.
    VtTranslatePagerVC* openPage(bool waitForLanguages = true) {
        window = std::make_unique<ui::Window>(ui::Rect{0, 0, 900, 200}, ui::StyleMask::borderless);
        page = new VtTranslatePagerVC(services());
        window->setContentViewController(page);
        window->orderFront();
        if (waitForLanguages) {
            EXPECT_TRUE(waitUntil([&] { return page->leftModel() && page->rightModel(); }));
        }
        return page;
    }

    void closePage() {
        if (page) page->teardown();
        QThreadPool::globalInstance()->waitForDone();
        window.reset();
        page = nullptr;
    }

    void pressStart() { page->handleOptionBarItem(TranslateOptionView::kStartTag); }

    // Pushes 20 ms frames into the capture, as the capture thread would; a
    // failure when none runs (a start whose wait ran out).
    void pushAudio(int frames = 1) {
        audio::FakeInputQueue* capture = captureQueues.last();
        ASSERT_TRUE(capture) << "no capture runs";
        for (int i = 0; i < frames; ++i) capture->deliver(QByteArray(640, char(i)));
    }

    bool waitCapturing() {
        return waitUntil([&] { return page->saveModel().has_value() && captureQueues.last(); });
    }

    // Delivers an event of the running recogniser and lets the page take it.
    void deliver(int recognizer, const Step::Step& step) {
        ASSERT_TRUE(waitUntil([&] { return backend->isRunning(recognizer); }));
        ASSERT_TRUE(backend->emitEvent(recognizer, step));
        backend->waitUntilIdle();
        drain();
    }
    static void drain() { runEventLoopFor(30); }

    QStringList rowTexts() const {
        QStringList texts;
        for (const auto& row : page->dataArr()) texts << QStringLiteral("%1:%2|%3").arg(row.index).arg(row.sourceText, row.resultText);
        return texts;
    }

    std::vector<VtHistoryListModel> savedSessions(const QString& key = QStringLiteral("historysu42")) {
        return SavedSessionList::load(key).sessions;
    }

    audio::FakeAudioDeviceSystem* devices = nullptr;
    std::unique_ptr<VtAudioDeviceManager> router;
    std::unique_ptr<WRSDKManager> engine;
    audio::FakeInputQueueFactory captureQueues;
    audio::FakeInputQueueFactory recordingQueues;
    audio::FakeAudioPlayerFactory players;
    std::unique_ptr<VtRecorderManager> recorder;
    QTemporaryDir recordings;
    std::unique_ptr<RecordingTool> recording;
    ZeqTool zeq;
    SubtitleTool sharing;
    QStringList toasts;
    std::vector<std::pair<QString, ui::View*>> placedToasts;  // toasts with the view they were shown in
    // Notices kept until read, with the view whose window they were told in.
    struct Notice {
        QString text;
        QString detail;
        QPointer<ui::View> where;
    };
    std::vector<Notice> notices;
    QStringList noticeTexts() const {
        QStringList texts;
        for (const Notice& n : notices) texts << n.text;
        return texts;
    }
    std::unique_ptr<ui::Window> window;
    VtTranslatePagerVC* page = nullptr;
};
