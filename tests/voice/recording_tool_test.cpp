#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "voice/recording_tool.h"
#include "voice_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class RecordingToolTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    VoiceLogCapture log;
    RecordingTool tool{dir.path(), queues, players};

    QString file(const QString& name) { return dir.path() + "/" + name + ".caf"; }
};

TEST_F(RecordingToolTest, RecordsTheDefaultInputAsStereoLinearPcmInCaf) {
    tool.startRecording("1700000000");
    ASSERT_NE(queues.last(), nullptr);
    EXPECT_EQ(queues.last()->format, (audio::AudioStreamFormat{44100, 2}));
    EXPECT_TRUE(queues.last()->currentDevice.isEmpty());
    queues.last()->deliver(QByteArray(44100 * 4 / 10, '\x01'));  // 0.1 s
    tool.stopRecording();
    EXPECT_EQ(log.count("录音文件地址：" + file("1700000000")), 1);
    EXPECT_EQ(log.count("开始录音。。。"), 1);
    EXPECT_EQ(log.count("AudioServices - 停止录音---"), 1);
    QFile caf(file("1700000000"));
    ASSERT_TRUE(caf.open(QIODevice::ReadOnly));
    EXPECT_EQ(caf.read(4), QByteArray("caff"));
    EXPECT_GT(caf.size(), 44100 * 4 / 10);
    EXPECT_EQ(tool.recordingPath("1700000000"), file("1700000000"));
}

TEST_F(RecordingToolTest, NamesOtherThanDigitsAreRefused) {
    const QStringList names = {"", "../1700000000", "1700000000/..", "17.5", "abc", "１２３", "-1", "1 2",
                               "12345678901234567890"};
    for (const auto& name : names) {
        log.clear();
        tool.startRecording(name);
        EXPECT_EQ(queues.created, 0) << name.toStdString();
        EXPECT_EQ(log.count("录音文件名无效：" + name), 1) << name.toStdString();
        EXPECT_EQ(tool.recordingPath(name), QString()) << name.toStdString();
        tool.play(name, "caf");
        EXPECT_TRUE(players.opened.isEmpty()) << name.toStdString();
    }
    tool.deleteRecording("../keep");
    EXPECT_FALSE(tool.aacPath());
}

TEST_F(RecordingToolTest, StartingAnExistingNameOverwritesIt) {
    QFile old(file("42"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'o'));
    old.close();
    tool.startRecording("42");
    tool.stopRecording();
    EXPECT_LT(QFile(file("42")).size(), 100000);
}

TEST_F(RecordingToolTest, SessionsStartedInTheSameSecondGetTheirOwnNames) {
    QString first = tool.newRecordingName(1700000000);
    QString second = tool.newRecordingName(1700000000);
    EXPECT_EQ(first, "1700000000");
    EXPECT_EQ(second, "1700000001");
    EXPECT_TRUE(RecordingTool::isValidRecordingName(second));
    QFile(file("1800000000")).open(QIODevice::WriteOnly);
    EXPECT_EQ(tool.newRecordingName(1800000000), "1800000001") << "an existing file is never reused";
}

TEST_F(RecordingToolTest, DeletedRecordingHasNoPath) {
    tool.startRecording("7");
    tool.stopRecording();
    ASSERT_FALSE(tool.recordingPath("7").isEmpty());
    tool.deleteRecording("7");
    EXPECT_FALSE(QFile::exists(file("7")));
    EXPECT_EQ(tool.recordingPath("7"), QString());
    tool.deleteRecording("7");  // a missing file is no error
}

TEST_F(RecordingToolTest, StopWithoutRecorderPrintsOnlyTheFirstLine) {
    tool.stopRecording();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("AudioServices - 停止录音11---"));
}

TEST_F(RecordingToolTest, FailuresArePrintedAndNothingIsRecorded) {
    queues.startStatus = -9;
    tool.startRecording("8");
    EXPECT_EQ(log.count("录音启动失败"), 1);

    RecordingTool nowhere("/proc/no-such-folder", queues, players);
    log.clear();
    nowhere.startRecording("9");
    EXPECT_EQ(log.count("录音准备失败"), 1);
}

TEST_F(RecordingToolTest, PlaybackIsClampedToFullVolume) {
    players.existing = {dir.path() + "/5.caf"};
    tool.play("5", "caf");
    ASSERT_NE(tool.player(), nullptr);
    EXPECT_TRUE(tool.player()->isPlaying());
    EXPECT_FLOAT_EQ(tool.player()->volume(), 1.0f);
    EXPECT_EQ(log.count("AudioServices - 开始---"), 1);
    tool.stopPlaying();
    EXPECT_EQ(tool.player(), nullptr);
    EXPECT_EQ(log.count("AudioServices - 播放结束---"), 1);
}

TEST_F(RecordingToolTest, PlayingAMissingFileLeavesNoPlayer) {
    players.existing = {dir.path() + "/5.caf"};
    tool.play("5", "caf");
    log.clear();
    tool.play("6", "caf");
    EXPECT_EQ(tool.player(), nullptr) << "the earlier player is dropped too";
    EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace
