#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "voice/recording_tool.h"
#include "voice_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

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

// A session whose recorder fails still runs under its name until it stops,
// so that nothing deletes its rows meanwhile.
TEST_F(RecordingToolTest, FailuresArePrintedAndNothingIsRecorded) {
    queues.startStatus = -9;
    tool.startRecording("8");
    EXPECT_EQ(log.count("录音启动失败"), 1);
    EXPECT_TRUE(tool.isRecording("8"));
    tool.stopRecording();
    EXPECT_FALSE(tool.isRecording("8"));

    RecordingTool nowhere("/proc/no-such-folder", queues, players);
    log.clear();
    nowhere.startRecording("9");
    EXPECT_EQ(log.count("录音准备失败"), 1);
    EXPECT_TRUE(nowhere.isRecording("9"));
    EXPECT_TRUE(nowhere.unfinishedRecordings("").isEmpty());
    nowhere.stopRecording();
    EXPECT_FALSE(nowhere.isRecording("9"));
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

// Frames a file reads as through libsndfile; -1 when it cannot be opened.
long long framesIn(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) return -1;
    sf_close(file);
    return info.frames;
}

// A program killed while it records (SIGKILL: no stop, no close) leaves a
// recording that reads as everything written before the kill, with the
// marker that names it as cut short and its account.
TEST_F(RecordingToolTest, ARecordingKilledMidwayReadsAsWhatItHolds) {
    const int blocks = 25;  // 20 ms each at 44.1 kHz stereo
    const QByteArray block(882 * 4, '\x05');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordingTool recorder(dir.path(), queues, players);
        recorder.setOwnerSource([] { return QStringLiteral("42"); });
        recorder.startRecording("1700000000");
        for (int i = 0; i < blocks && queues.last(); ++i) queues.last()->deliver(block);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(framesIn(file("1700000000")), 882LL * blocks);
    EXPECT_EQ(tool.unfinishedRecordings("42"), QStringList({"1700000000"}));
    EXPECT_TRUE(tool.unfinishedRecordings("7").isEmpty()) << "another account's recording";
    tool.settleUnfinished("1700000000");
    EXPECT_TRUE(tool.unfinishedRecordings("42").isEmpty());
    EXPECT_EQ(framesIn(file("1700000000")), 882LL * blocks) << "settling keeps the recording";
}

// A recording that ended normally, or was deleted, leaves no marker; a
// running one is never reported as cut short.
TEST_F(RecordingToolTest, OnlyRecordingsCutShortAreReportedAsUnfinished) {
    tool.setOwnerSource([] { return QStringLiteral("42"); });
    tool.startRecording("1");
    EXPECT_TRUE(tool.isRecording("1"));
    EXPECT_TRUE(tool.unfinishedRecordings("42").isEmpty()) << "still running";
    tool.stopRecording();
    EXPECT_FALSE(tool.isRecording("1"));
    tool.startRecording("2");
    tool.deleteRecording("2");
    tool.stopRecording();
    EXPECT_TRUE(tool.unfinishedRecordings("42").isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"*.recording"}, QDir::Files), QStringList());
}

// A recording cut short while the profile kept its id as "42.0" belongs to
// the account "42"; a marker naming someone else stays hidden.
TEST_F(RecordingToolTest, AMarkerNamingTheIdWithAZeroFractionIsTheIntegerIdsRecording) {
    const std::pair<const char*, const char*> markers[] = {{"5", "42.0"}, {"6", "42.5"}, {"7", "7.0"}};
    for (const auto& [name, owner] : markers) {
        QFile recording(file(name));
        ASSERT_TRUE(recording.open(QIODevice::WriteOnly));
        QFile marker(dir.path() + "/" + name + ".caf.recording");
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        marker.write(QByteArray(R"({"owner":")") + owner + "\"}");
    }
    EXPECT_EQ(tool.unfinishedRecordings("42"), QStringList({"5"}));
    EXPECT_EQ(tool.unfinishedRecordings("7"), QStringList({"7"}));
}

}  // namespace
