/*
 * Runs whole meetings through a real sound server, with the recognisers, the room and the history
 * store supplied by the meeting fixture. A test starts a meeting, plays tones into the microphone
 * feed or the speakers, and then checks the stored lines, the room messages, the sound route and
 * the recording file. The default devices belong to the server and outlive a test, so the fixture
 * sets them back before it builds the router and again after it destroys it. Without a configured
 * server the tests are skipped.
 */
#include "meeting/meeting_test_support.h"

#include "api/vt_global_option_manager.h"
#include "meeting/meeting_option_view.h"
#include "platform/audio/audio_device_system.h"
#include "platform/audio/audio_input_queue.h"
#include "platform/audio/audio_player.h"
#include "support/audio_test_support.h"
#include "support/pulse_fixture.h"
#include "voice/meeting_audio_capture_manager.h"
#include "voice/recording_tool.h"
#include "voice/vt_audio_device_manager.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace {

// A meeting on the test sound server: the real router, capture and recorder.
class MeetingPulseTest : public MeetingRoomFixture {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so neither the base fixture nor the three audio
        // objects exist in a skipped test.
        if (!testsupport::testSoundServerConfigured())
            GTEST_SKIP() << "no test sound server (scripts/test-services)";
        MeetingRoomFixture::SetUp();
        restore();
        router = std::make_unique<VtAudioDeviceManager>(audio::makeSystemAudioDeviceSystem());
        capture = std::make_unique<MeetingAudioCaptureManager>();
        recorder = std::make_unique<RecordingTool>(recordings.path(), audio::systemInputQueueFactory(),
                                                   audio::systemAudioPlayerFactory());
    }
    void TearDown() override {
        // GoogleTest calls TearDown even after a skip in SetUp. The same condition is tested again
        // because there is then nothing to take down.
        if (!testsupport::testSoundServerConfigured())
            return;
        vc.reset();
        // services() hands out raw pointers to capture and router, so both must outlive whatever
        // was built from it. The router goes before restore(), which then has the last word on the
        // default devices.
        capture.reset();
        router.reset();
        restore();
        MeetingRoomFixture::TearDown();
    }
    static void restore() {
        for (const auto& line : testsupport::pactl({"list", "short", "modules"}).split('\n'))
            if (line.contains("module-combine-sink"))
                testsupport::pactl({"unload-module", line.section('\t', 0, 0)});
        testsupport::pactl({"set-default-sink", "test_speakers"});
        testsupport::pactl({"set-default-source", "test_microphone"});
    }
    // Returns the value behind a label of "pactl info": "Default Sink: " on the line "Default
    // Sink: test_speakers" gives "test_speakers". A label that is not found gives a null string,
    // so a comparison with a device name fails.
    static QString info(const QString& prefix) {
        for (const auto& line : testsupport::pactl({"info"}).split('\n'))
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
        return {};
    }
    MeetingServices services() override {
        // The pointers are borrowed and ownership stays with the fixture. The callback collects
        // the toasts in a list instead of showing them.
        return {router.get(), capture.get(), recorder.get(), &sharing, &tool, store.get(),
                [this](const QString& text) { toasts << text; }, nullptr};
    }

    std::unique_ptr<VtAudioDeviceManager> router;
    std::unique_ptr<MeetingAudioCaptureManager> capture;
    std::unique_ptr<RecordingTool> recorder;
};

TEST_F(MeetingPulseTest, BothPartiesAreHeardInterpretedStoredAndShared) {
    // Each channel answers once it has heard a second of its own audio.
    const qint64 second = 32000;
    backend->scriptNextRecognizer({Step::recognized("我们开始吧", {{"en", "let us begin"}}, second)});
    ASSERT_TRUE(startAndWaitReady());
    MeetingVC& vc = meeting();
    EXPECT_EQ(info("Default Source: "), "test_microphone");
    EXPECT_EQ(info("Default Sink: "), "Vt-Multi-Output_UID");
    openRoom("R-100");

    // The user speaks into the microphone...
    auto voice = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 300, 1.5, 0.8), 16000, 1,
                                              "test_voice_feed");
    ASSERT_TRUE(voice->waitForFinished(8000));
    ASSERT_TRUE(waitUntil([&] { return vc.viewModel()->mineItems.size() == 1; }, 8000));
    // ...and the other party is played by the computer.
    auto party = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 600, 1.5, 0.8), 16000, 1);
    ASSERT_TRUE(party->waitForFinished(8000));
    deliver(1, Step::recognized("good morning", {{"zh-Hans", "早上好"}}));
    ASSERT_TRUE(waitUntil([&] { return vc.viewModel()->otherItems.size() == 1; }, 8000));

    // Sorting by stream makes the indexes predictable: the user's line comes first and the other
    // party's, stream 1, second, whichever was stored first.
    const auto details = store->fetchDetails(vc.viewModel()->historyId, DetailOrder::streamID);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].resultText, "let us begin");
    EXPECT_EQ(details[1].streamID, 1);
    ASSERT_TRUE(waitUntil([&] { return roomMessages().size() == 2; }));
    EXPECT_EQ(roomMessages()[0]["messageType"], 1);
    EXPECT_EQ(roomMessages()[1]["messageType"], 2);
    // Kept before the meeting ends, since the recording is looked up by this name afterwards.
    const QString fileName = vc.fileName();

    // The option that starts a meeting ends it when one is running. The route is checked without
    // waiting, so it must be back when this call returns; the closing of the connection may take
    // longer.
    vc.handleOptionItem(MeetingOptionView::startIndex);
    EXPECT_EQ(info("Default Source: "), "test_microphone");
    EXPECT_EQ(info("Default Sink: "), "test_speakers");
    EXPECT_FALSE(testsupport::pactl({"list", "short", "modules"}).contains("module-combine-sink"));
    EXPECT_FALSE(VtGlobalOptionManager::shared().isTranslate);
    EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty());
    EXPECT_GT(QFileInfo(recorder->recordingPath(fileName)).size(), 1000);
    EXPECT_TRUE(waitUntil([&] { return room.lastConnection().closed; }));
    EXPECT_EQ(room.lastConnection().closeCode, 1000);
}

TEST_F(MeetingPulseTest, AMeetingWithoutWordsRestoresTheRouteAndDeletesItsRecording) {
    ASSERT_TRUE(startAndWaitReady());
    const QString fileName = meeting().fileName();
    QTest::qWait(300);
    // Shows that a recording was there, so that its absence at the end proves a deletion.
    EXPECT_FALSE(recorder->recordingPath(fileName).isEmpty());
    meeting().stopMeeting(true);
    EXPECT_EQ(info("Default Sink: "), "test_speakers");
    // Once the recognisers have answered the end of the audio with nothing.
    EXPECT_TRUE(waitUntil([&] { return recorder->recordingPath(fileName).isEmpty(); }));
}

} // namespace
