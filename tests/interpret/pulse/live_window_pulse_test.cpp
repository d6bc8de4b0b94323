#include "../live_window_test_fixture.h"

#include "support/audio_test_support.h"
#include "support/pulse_fixture.h"

#include <QFileInfo>
#include <QProcess>

namespace {

const LanguageListModel kEnglishSpeech{"Y", "英语（美国）", "en-US", "en"};

// The sound server's defaults, as the pulse tests set and read them.
struct SoundServer : PulseTest {
    using PulseTest::defaultSink;
    using PulseTest::defaultSource;
    using PulseTest::restoreServer;
};

// The headphones and speech pages on the test sound server, on the system
// audio route: the real router, capture and session recording.
class LiveWindowPulseTest : public LiveWindowTest {
protected:
    void SetUp() override {
        if (!testsupport::testSoundServerConfigured()) GTEST_SKIP() << "no test sound server (scripts/test-services)";
        LiveWindowTest::SetUp();
        SoundServer::restoreServer();
        router = std::make_unique<VtAudioDeviceManager>(audio::makeSystemAudioDeviceSystem());
        recorder = std::make_unique<VtRecorderManager>(audio::systemInputQueueFactory());
        recording = std::make_unique<RecordingTool>(recordings.path(), audio::systemInputQueueFactory(), players);
    }
    void TearDown() override {
        if (!testsupport::testSoundServerConfigured()) return;
        LiveWindowTest::TearDown();
        router.reset();
        SoundServer::restoreServer();
    }
    void expectSystemRoute() {
        EXPECT_EQ(SoundServer::defaultSource(), "tolkaOutput_2ch.monitor");
        EXPECT_EQ(SoundServer::defaultSink(), "Vt-Multi-Output_UID");
    }
    void expectRestoredRoute() {
        EXPECT_EQ(SoundServer::defaultSource(), "test_microphone");
        EXPECT_EQ(SoundServer::defaultSink(), "test_speakers");
        EXPECT_FALSE(testsupport::pactl({"list", "short", "modules"}).contains("module-combine-sink"))
            << "no aggregate left";
    }
    // Plays a tone where other applications play, for the recording.
    void playTone() {
        auto player = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 440, 1.5), 16000, 1);
        player->waitForFinished(5000);
    }
    void expectRecording(const QString& name) {
        const QString path = recording->recordingPath(name);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_GT(QFileInfo(path).size(), 16000) << "the played audio is in the recording";
    }
};

} // namespace

TEST_F(LiveWindowPulseTest, HeadphonesOnSystemAudioSwitchesTheRouteAndRestoresItWithTheRecordingKept) {
    ejEngine->setSynthesisOutputProvider([this] { return router->synthesisOutputDeviceUID(); });
    auto* page = openHeadphones();
    // The user picks system audio in the voice settings after opening the page.
    VtGlobalOptionManager::shared().setIsMicRelay(false);
    click();
    ASSERT_TRUE(waitUntil([&] { return backend->isRunning(0); }, 8000));
    expectSystemRoute();
    playTone();
    deliver(0, Step::recognized("Good morning.", {{"zh-Hans", "早上好。"}}));
    ejEngine->waitUntilSpoken();
    EXPECT_EQ(spoken(), QStringList({"早上好。"}));
    const QString synthesizer = backend->log().filter("Synthesizer").join('\n');
    EXPECT_TRUE(synthesizer.contains("audio=speaker:test_speakers")) << synthesizer.toStdString()
        << ": spoken translations never reach the loopback capture";
    const QString name = page->fileName();

    click();
    expectRestoredRoute();
    const auto saved = savedSessions();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, "耳机翻译");
    EXPECT_EQ(saved[0].models.size(), 1u);
    expectRecording(name);
}

TEST_F(LiveWindowPulseTest, SpeechRecognitionOfSystemAudioTurnsPlayedAudioIntoRowsAndRestoresTheRoute) {
    setLanguages({kEnglishSpeech}, {});
    // Half a second of captured audio recognises the first sentence, one second the second.
    backend->scriptNextRecognizer({Step::recognizing("Good", {}, 8000), Step::recognized("Good morning.", {}, 16000),
                                   Step::recognized("See you.", {}, 32000)});
    auto* page = openSpeech();
    page->deviceBtn()->selectItemAtIndex(0);
    page->toSelct();
    click();
    ASSERT_TRUE(waitUntil([&] { return recorder->hasAudioDataSubject(); }, 8000));
    expectSystemRoute();
    playTone();
    ASSERT_TRUE(waitUntil([&] { return page->dataArr().size() == 2; }, 10000));
    const QString name = page->fileName();

    click();
    expectRestoredRoute();
    const auto saved = savedSessions();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, "语音识别(系统)");
    ASSERT_EQ(saved[0].models.size(), 2u);
    EXPECT_EQ(saved[0].models[1].sourceText, "See you.");
    expectRecording(name);
}
