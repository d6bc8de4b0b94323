#include "platform/audio/fake_input_queue.h"
#include "voice/meeting_audio_capture_manager.h"
#include "voice_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MeetingCaptureTest : public ::testing::Test {
protected:
    audio::FakeInputQueueFactory queues;
    VoiceLogCapture log;
    MeetingAudioCaptureManager manager{queues};
};

TEST_F(MeetingCaptureTest, EachSideRecordsItsOwnDevice) {
    queues.knownDevices = {"mic", "loopback"};
    std::vector<QByteArray> mine, other;
    manager.micProxy().setOnData([&](QByteArrayView f) { mine.push_back(f.toByteArray()); });
    manager.systemProxy().setOnData([&](QByteArrayView f) { other.push_back(f.toByteArray()); });
    manager.micRecorder().setDeviceUID(QString("mic"));
    manager.systemRecorder().setDeviceUID(QString("loopback"));
    manager.micRecorder().start();
    auto* micQueue = queues.last();
    manager.systemRecorder().start();
    auto* systemQueue = queues.last();
    EXPECT_EQ(micQueue->currentDevice, "mic");
    EXPECT_EQ(systemQueue->currentDevice, "loopback");
    micQueue->deliver(QByteArray(640, 'm'));
    systemQueue->deliver(QByteArray(1280, 's'));
    EXPECT_EQ(mine.size(), 1u);
    EXPECT_EQ(other.size(), 2u);
    drainMainQueue();
    EXPECT_EQ(log.count("会议录音开始"), 2);
}

TEST_F(MeetingCaptureTest, ABlockOfAThousandBytesWithFourHundredHeldGivesTwoFrames) {
    int frames = 0;
    manager.micProxy().setOnData([&](QByteArrayView f) { frames += f.size() == 640; });
    manager.micRecorder().start();
    queues.last()->deliver(QByteArray(400, 'a'));
    queues.last()->deliver(QByteArray(1000, 'b'));
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(manager.micRecorder().bufferedVoiceData().size(), 120);
}

TEST_F(MeetingCaptureTest, StopAllWithNothingStartedStillClearsEverything) {
    manager.micProxy().setOnData([](QByteArrayView) {});
    manager.systemProxy().setOnError([](const MeetingVoiceRecorderError&) {});
    manager.micRecorder().setDeviceUID(QString("mic"));
    manager.stopAll();
    EXPECT_EQ(manager.micRecorder().state(), MeetingVoiceRecorder::State::initialized);
    EXPECT_FALSE(manager.micProxy().hasOnData());
    EXPECT_FALSE(manager.systemProxy().hasOnError());
    EXPECT_FALSE(manager.micRecorder().deviceUID());
    EXPECT_EQ(log.count("in meeting recorder stop, state has stopped!"), 0);
}

TEST_F(MeetingCaptureTest, StopAllStopsStartedRecordersAndAnnounces) {
    manager.micRecorder().start();
    manager.stopAll();
    EXPECT_EQ(manager.micRecorder().state(), MeetingVoiceRecorder::State::stopped);
    EXPECT_EQ(manager.systemRecorder().state(), MeetingVoiceRecorder::State::initialized);
    drainMainQueue();
    EXPECT_EQ(log.count("会议录音结束"), 1);
}

TEST_F(MeetingCaptureTest, SecondStartMakesNoSecondQueue) {
    manager.micRecorder().start();
    manager.micRecorder().start();
    EXPECT_EQ(queues.created, 1);
    EXPECT_EQ(log.count("in meeting recorder start, state has started!"), 1);
}

TEST_F(MeetingCaptureTest, QueueFailuresReachOnErrorOnTheMainQueue) {
    struct Case {
        audio::AudioStatus newInput, start;
        int code;
        QString message;
    };
    const Case cases[] = {{-3, 0, -3, "AudioQueueNewInput error -3"}, {0, -7, -7, "AudioQueueStart error -7"}};
    for (const auto& c : cases) {
        queues.newInputStatus = c.newInput;
        queues.startStatus = c.start;
        std::vector<MeetingVoiceRecorderError> errors;
        manager.systemProxy().setOnError([&](const MeetingVoiceRecorderError& e) { errors.push_back(e); });
        manager.systemRecorder().start();
        EXPECT_TRUE(errors.empty()) << "reported later, on the main queue";
        drainMainQueue();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].code, c.code);
        EXPECT_EQ(errors[0].localizedDescription, c.message);
        EXPECT_EQ(manager.systemRecorder().state(), MeetingVoiceRecorder::State::initialized);
        EXPECT_FALSE(manager.systemRecorder().hasAudioQueue());
    }
    EXPECT_EQ(log.count("会议录音失败"), 2);
}

TEST_F(MeetingCaptureTest, UnknownDeviceFallsBackToTheDefaultInput) {
    manager.systemRecorder().setDeviceUID(QString("gone"));
    manager.systemRecorder().start();
    EXPECT_EQ(manager.systemRecorder().state(), MeetingVoiceRecorder::State::started);
    EXPECT_EQ(log.count("AudioQueueSetProperty current device error -1"), 1);
}

TEST_F(MeetingCaptureTest, BlocksAfterStopAreDroppedAndLevelIsReadEveryFourthFrame) {
    queues.level = audio::LevelMeterState{-10.0f, 0.0f};
    int frames = 0;
    manager.micProxy().setOnData([&](QByteArrayView) { ++frames; });
    manager.micRecorder().start();
    auto* queue = queues.last();
    queue->deliver(QByteArray(640 * 8, 0));
    EXPECT_EQ(queue->levelReads, 2);
    EXPECT_EQ(manager.micRecorder().currentVoiceVolume(), 80u);
    manager.micRecorder().stop(false);
    manager.micRecorder().meetingRecorderInputCallback(QByteArray(640, 0).constData(), 640);
    EXPECT_EQ(frames, 8);
    EXPECT_EQ(log.count("WARN: - meeting recorder is stopped, ignoring the callback data 640 bytes"), 1);
}

TEST_F(MeetingCaptureTest, FrameCountForTheLevelCarriesOverARestart) {
    queues.level = audio::LevelMeterState{-10.0f, 0.0f};
    manager.micRecorder().start();
    queues.last()->deliver(QByteArray(640 * 2, 0));
    manager.micRecorder().stop(false);
    manager.micRecorder().start();
    auto* queue = queues.last();
    queue->deliver(QByteArray(640 * 2, 0));
    EXPECT_EQ(queue->levelReads, 1);  // the fourth frame since creation
}

}  // namespace
