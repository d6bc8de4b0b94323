#pragma once

#include "api/api_client_fixture.h"
#include "history/sqlite_data_manager.h"

#include <QTemporaryDir>

// The preferences in a temporary store, the REST client on the fake service
// and a real history database in a temporary folder.
class MeetingFixture : public ApiClientTest {
protected:
    void SetUp() override {
        ApiClientTest::SetUp();
        ASSERT_TRUE(storeDir.isValid());
        QString failure;
        store = SQLiteDataManager::setup(storeDir.path(), failure);
        ASSERT_TRUE(store) << failure.toStdString();
    }

    static nlohmann::json language(const char* letters, const char* name, const char* original,
                                   const char* translation) {
        return {{"firstLetters", letters}, {"name", name}, {"originalKey", original}, {"translationKey", translation}};
    }

    QTemporaryDir storeDir;
    std::unique_ptr<SQLiteDataManager> store;
};

#include "api/aes_code.h"
#include "api/preference_keys.h"
#include "meeting/meeting_option_view.h"
#include "meeting/meeting_vc.h"
#include "shell/finishing_sessions.h"
#include "platform/speechsdk/scripted_speech_backend.h"
#include "support/fake_websocket_server.h"
#include "support/test_tls.h"
#include "voice/danmaku_share_tool.h"
#include "voice/live_audio_claim.h"
#include "voice/wr_sdk_manager.h"

#include <QThreadPool>
#include <QWebSocket>

// The meeting window as the home window makes it: 1000 x 600, centred,
// titled, closable and resizable, with the first background colour of the
// stored look. The window owns the controller.
inline ui::Window* makeMeetingWindow(MeetingVC* controller) {
    auto* window = new ui::Window(ui::Rect(0, 0, 1000, 600),
                                  ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::resizable);
    window->setReleasedWhenClosed(false);
    window->setOpaque(false);
    window->setTitlebarAppearsTransparent(true);
    window->setMovableByWindowBackground(true);
    window->setBackgroundColor(
        MeetingVC::windowColor(loadMeetingSettings(Defaults::shared()).backgroundColor));
    window->setContentViewController(controller);
    window->center();
    return window;
}

// A meeting window whose speech key comes from the fake service, whose speech
// runs on the scripted backend and whose sharing room is a fake WebSocket
// server; the four languages are stored. Subclasses give the audio side.
class MeetingRoomFixture : public MeetingFixture {
protected:
    using Step = speech::ScriptedSpeechBackend;

    void SetUp() override {
        MeetingFixture::SetUp();
        defaults().set(DefaultsKeys::aesCodeKey(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        defaults().set(DefaultsKeys::aesCodeIV(), QStringLiteral("abcdef9876543210"));
        backend = std::make_shared<speech::ScriptedSpeechBackend>();
        speech::SpeechBackend::setCurrent(backend);
        service.setReply("/api/SecretKey/GetTokenV2",
                         ScriptedReply::success({{"key", AESCode::encrypt("tok").toStdString()},
                                                 {"area", "southeastasia"},
                                                 {"expires", 600}}));
        service.setReply("/api/language/getlist", ScriptedReply::success(nlohmann::json::array()));
        ASSERT_TRUE(room.listen());
        ServiceEndpoints& endpoints = ServiceEndpoints::shared();
        endpoints.sharingHost = room.host();
        endpoints.shareHost = room.host();
        endpoints.roomHost = QStringLiteral("room.example");
        endpoints.extraCaFile = TestTls::shared().caFilePath();
        ASSERT_TRUE(recordings.isValid());
        defaults().set(DefaultsKeys::meetingLeftLanguage(), MeetingViewModel::defaultMineSource());
        defaults().set(DefaultsKeys::meetingRightLanguage(), MeetingViewModel::defaultMineTarget());
        defaults().set(DefaultsKeys::meetingOtherLeftLanguage(), MeetingViewModel::defaultOtherSource());
        defaults().set(DefaultsKeys::meetingOtherRightLanguage(), MeetingViewModel::defaultOtherTarget());
    }
    void TearDown() override {
        vc.reset();
        // A stopped meeting still waiting for its last answers ends here,
        // with this test's store and recordings, not in the next test.
        FinishingSessions::shared().finishAll();
        WRSDKManager::shared().setMeetingSession(nullptr);
        QThreadPool::globalInstance()->waitForDone();
        LiveAudioClaim::shared().release(QStringLiteral("floating"));
        speech::SpeechBackend::setCurrent(nullptr);
        MeetingFixture::TearDown();
    }
    virtual MeetingServices services() = 0;

    MeetingVC& meeting() {
        if (!vc) {
            vc = std::make_unique<MeetingVC>(services());
            vc->view();
        }
        return *vc;
    }
    bool startAndWaitReady() {
        meeting().handleOptionItem(MeetingOptionView::startIndex);
        return waitUntil([&] { return meeting().hasStartedCapture(); }, 10000);
    }
    void openRoom(const QString& channel) {
        ASSERT_TRUE(waitUntil([&] { return room.connectionCount() == 1 && room.lastConnection().socket; }, 10000));
        room.sendText(room.lastConnection(),
                      QStringLiteral(R"({"sendType":"channelCreated","channelNo":"%1"})").arg(channel));
        ASSERT_TRUE(waitUntil([&] { return sharing.shareURL.has_value(); }));
    }
    std::vector<nlohmann::json> roomMessages() {
        std::vector<nlohmann::json> out;
        if (room.connectionCount() == 0)
            return out;
        for (const QString& text : room.lastConnection().texts)
            out.push_back(nlohmann::json::parse(text.toStdString()));
        return out;
    }
    void deliver(int recognizer, const Step::Step& step) {
        ASSERT_TRUE(backend->emitEvent(recognizer, step));
        backend->waitUntilIdle();
        runEventLoopFor(20);
    }
    QString toast() const { return toasts.isEmpty() ? QString() : toasts.last(); }

    std::shared_ptr<speech::ScriptedSpeechBackend> backend;
    FakeWebSocketServer room;
    QTemporaryDir recordings;
    DanmakuShareTool sharing;
    std::unique_ptr<MeetingVC> vc;
    QStringList toasts;
};
