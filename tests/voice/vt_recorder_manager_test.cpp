#include "platform/audio/fake_input_queue.h"
#include "voice/vt_recorder_manager.h"
#include "voice_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class RecorderTest : public ::testing::Test {
protected:
    audio::FakeInputQueueFactory queues;
    VoiceLogCapture log;
    VtRecorderManager manager{queues};
    std::vector<QByteArray> frames;

    void collectFrames() {
        manager.setAudioDataSubject([this](QByteArrayView frame) { frames.push_back(frame.toByteArray()); });
    }
};

TEST_F(RecorderTest, StartCapturesTheDefaultInputAtSixteenKilohertzMono) {
    manager.recorder().start();
    ASSERT_NE(queues.last(), nullptr);
    EXPECT_TRUE(manager.recorder().isStarted());
    EXPECT_EQ(queues.last()->format, (audio::AudioStreamFormat{16000, 1}));
    EXPECT_TRUE(queues.last()->running);
    EXPECT_TRUE(queues.last()->metering);
    EXPECT_EQ(queues.last()->volume, 1.0f);
    EXPECT_TRUE(queues.last()->currentDevice.isEmpty());
    EXPECT_EQ(log.count("开始录音"), 0) << "announced only on the main queue";
    drainMainQueue();
    EXPECT_EQ(log.count("开始录音"), 1);
}

TEST_F(RecorderTest, FramesReachTheClosureWhateverTheBlockSize) {
    collectFrames();
    manager.recorder().start();
    auto* queue = queues.last();
    queue->deliver(QByteArray(300, 'a'));
    EXPECT_TRUE(frames.empty());
    queue->deliver(QByteArray(640, 'b'));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], QByteArray(300, 'a') + QByteArray(340, 'b'));
    EXPECT_EQ(manager.recorder().bufferedVoiceData().size(), 300);
    queue->deliver(QByteArray(1000, 'c'));  // more than one frame in a block
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(manager.recorder().bufferedVoiceData().size(), 20);
}

TEST_F(RecorderTest, SecondStartChangesNothing) {
    manager.recorder().start();
    manager.recorder().start();
    EXPECT_EQ(queues.created, 1);
    EXPECT_EQ(log.count("in recorder _start, state has started!"), 1);
}

TEST_F(RecorderTest, StopDropsThePartialFrameAndTheNextStartBeginsEmpty) {
    collectFrames();
    manager.recorder().start();
    queues.last()->deliver(QByteArray(500, 'x'));
    manager.recorder().stop(true);
    EXPECT_EQ(manager.recorder().state(), NlsVoiceRecorder::stateStopped);
    EXPECT_EQ(queues.last(), nullptr) << "the queue is disposed of";
    manager.recorder().start();
    queues.last()->deliver(QByteArray(640, 'y'));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], QByteArray(640, 'y'));
}

TEST_F(RecorderTest, SecondStopAnnouncesNothing) {
    manager.recorder().start();
    manager.recorder().stop(true);
    manager.recorder().stop(true);
    drainMainQueue();
    EXPECT_EQ(log.count("结束录音"), 1);
    EXPECT_EQ(log.count("in recorder stop, state has stopped!"), 1);
}

TEST_F(RecorderTest, StopBeforeAnyStartStillAnnounces) {
    manager.recorder().stop(true);
    drainMainQueue();
    EXPECT_EQ(log.count("结束录音"), 1);
    manager.recorder().stop(false);
    EXPECT_EQ(log.count("in recorder stop, state has stopped!"), 1);
}

TEST_F(RecorderTest, BlocksAfterStopAreDropped) {
    collectFrames();
    manager.recorder().start();
    auto* queue = queues.last();
    manager.recorder().recorderInputCallback(QByteArray(640, 'z').constData(), 640);
    manager.recorder().stop(false);
    manager.recorder().recorderInputCallback(QByteArray(640, 'z').constData(), 640);
    (void)queue;
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_EQ(log.count("WARN: - recorder is stopped, ignoring the callback data 640 bytes"), 1);
}

TEST_F(RecorderTest, FailuresLeaveTheRecorderAsItWas) {
    queues.startStatus = -5;
    manager.recorder().start();
    EXPECT_EQ(manager.recorder().state(), NlsVoiceRecorder::stateIdle);
    EXPECT_EQ(log.count("AudioQueueStart error -5"), 1);
    EXPECT_EQ(queues.last(), nullptr);

    queues.startStatus = 0;
    queues.newInputStatus = -3;
    log.clear();
    manager.recorder().start();
    EXPECT_EQ(manager.recorder().state(), NlsVoiceRecorder::stateIdle);
    EXPECT_TRUE(log.lines().isEmpty()) << "a queue that cannot be made ends the start silently";
    drainMainQueue();
    EXPECT_EQ(log.count("开始录音"), 0);
}

TEST_F(RecorderTest, DeviceUIDPicksTheDeviceOrFallsBackToTheDefault) {
    queues.knownDevices = {"loopback"};
    manager.recorder().setDeviceUID(QString("loopback"));
    manager.recorder().start();
    EXPECT_EQ(queues.last()->currentDevice, "loopback");
    manager.recorder().stop(false);

    manager.recorder().setDeviceUID(QString("gone"));
    manager.recorder().start();
    EXPECT_TRUE(manager.recorder().isStarted());
    EXPECT_TRUE(queues.last()->currentDevice.isEmpty());
    EXPECT_EQ(log.count("AudioQueueSetProperty current device error -1"), 1);
}

TEST_F(RecorderTest, LevelIsReadOnEveryFourthFrame) {
    queues.level = audio::LevelMeterState{-20.0f, -10.0f};
    manager.recorder().start();
    auto* queue = queues.last();
    int before = queue->levelReads;
    for (int i = 0; i < 8; ++i) queue->deliver(QByteArray(640, 0));
    EXPECT_EQ(queue->levelReads - before, 2);
    EXPECT_EQ(manager.recorder().currentVoiceVolume(), 60u);
}

TEST_F(RecorderTest, ClosureCanBeReplacedWhileFramesFlow) {
    manager.recorder().start();
    auto* queue = queues.last();
    std::atomic<int> delivered{0};
    std::atomic<bool> done{false};
    // One closure is in place before the first frame, so frames are counted
    // even when the capture thread is done before the loop below first runs.
    manager.setAudioDataSubject([&](QByteArrayView frame) { delivered += int(frame.size() / 640); });
    std::thread capture([&] {
        QByteArray block(640, 'q');
        for (int i = 0; i < 20000; ++i) queue->deliver(block);
        done = true;
    });
    while (!done) manager.setAudioDataSubject([&](QByteArrayView frame) { delivered += int(frame.size() / 640); });
    capture.join();
    EXPECT_GT(delivered.load(), 0);
}

}  // namespace
