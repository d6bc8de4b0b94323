#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "voice/recording_tool.h"
#include "voice_test_support.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A clock the test moves: the recorders space their header updates by it.
struct SteppedClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>();
    audio::AudioFileRecorder::Clock clock() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::milliseconds by) const { *now += by; }
};

class RecordingToolTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    VoiceLogCapture log;
    RecordingTool tool{dir.path(), queues, players};

    QString file(const QString& name) { return dir.path() + "/" + name + ".caf"; }

    // The recorders' clock moves 20 ms with each block delivered.
    SteppedClock time;
    void deliverBlock(const QByteArray& block) {
        time.advance(std::chrono::milliseconds(20));
        queues.last()->deliver(block);
    }
    void startOnTheTestsClock(const QString& name) {
        tool.setRecorderClock(time.clock());
        tool.startRecording(name);
    }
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

// A recording of the program's own, from this run or an earlier one, is
// opened as one: an earlier version wrote its samples in another order than
// its header says, and only the program's own recordings are read so.
TEST_F(RecordingToolTest, RecordingsAreOpenedAsTheProgramsOwn) {
    players.existing = {dir.path() + "/5.caf", dir.path() + "/6.aac"};
    tool.play("5", "caf");
    tool.play("6", "aac");
    EXPECT_EQ(players.opened, (QStringList{dir.path() + "/5.caf", dir.path() + "/6.aac"}));
    EXPECT_EQ(players.origins, (QList<audio::SoundFileOrigin>{audio::SoundFileOrigin::ownRecording,
                                                              audio::SoundFileOrigin::ownRecording}));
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

constexpr int kBlockFrames = 882;  // 20 ms at 44.1 kHz
constexpr qint64 kBlockBytes = kBlockFrames * 4;

// The samples of block `mark`, as numbers and as the capture delivers them
// (16-bit little-endian).
std::vector<short> markedSamples(int mark) {
    std::vector<short> samples(std::size_t(kBlockFrames) * 2);
    for (std::size_t s = 0; s < samples.size(); ++s) samples[s] = short(mark * 16 + int(s % 7) - 3);
    return samples;
}
QByteArray markedBlock(int mark) {
    QByteArray block(kBlockBytes, Qt::Uninitialized);
    const std::vector<short> samples = markedSamples(mark);
    for (std::size_t s = 0; s < samples.size(); ++s) qToLittleEndian<qint16>(samples[s], block.data() + 2 * s);
    return block;
}

// A program killed while it records (SIGKILL: no stop, no close) leaves a
// recording that reads as what its header last claimed (brought up to date
// once a second), with the marker that names it as cut short and its account.
TEST_F(RecordingToolTest, ARecordingKilledMidwayReadsAsWhatItsHeaderLastClaimed) {
    const int blocks = 125;  // 2.5 s: the header last followed the sound at 2 s
    const QByteArray block(kBlockBytes, '\x05');
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordingTool recorder(dir.path(), queues, players);
        recorder.setOwnerSource([] { return QStringLiteral("42"); });
        recorder.setRecorderClock(time.clock());
        recorder.startRecording("1700000000");
        for (int i = 0; i < blocks && queues.last(); ++i) deliverBlock(block);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    EXPECT_EQ(framesIn(file("1700000000")), kBlockFrames * 100LL);
    EXPECT_EQ(tool.unfinishedRecordings("42"), QStringList({"1700000000"}));
    EXPECT_TRUE(tool.unfinishedRecordings("7").isEmpty()) << "another account's recording";
    tool.settleUnfinished("1700000000");
    EXPECT_TRUE(tool.unfinishedRecordings("42").isEmpty());
    EXPECT_EQ(framesIn(file("1700000000")), kBlockFrames * 100LL) << "settling keeps the recording";
}

// The file as it stands between any two blocks is what a kill would leave
// (each write goes straight to the file): it reads, never claims more than
// was written nor lags more than a second (and a block) behind, and holds
// the sound as it came.
TEST_F(RecordingToolTest, ARecordingCutBetweenAnyTwoBlocksReadsAsFarAsItsHeaderClaims) {
    startOnTheTestsClock("1700000000");
    ASSERT_NE(queues.last(), nullptr);
    const QString snapshot = dir.path() + "/cut.caf";
    long long claimedBefore = 0;
    for (int i = 1; i <= 200; ++i) {
        SCOPED_TRACE(i);
        deliverBlock(markedBlock(i));
        QFile::remove(snapshot);
        ASSERT_TRUE(QFile::copy(file("1700000000"), snapshot));
        SF_INFO info{};
        SNDFILE* cut = sf_open(QFile::encodeName(snapshot).constData(), SFM_READ, &info);
        ASSERT_NE(cut, nullptr) << sf_strerror(nullptr);
        const long long written = kBlockFrames * i;
        EXPECT_LE(info.frames, written);
        EXPECT_GE(info.frames, written - 44100 - kBlockFrames);
        EXPECT_GE(info.frames, claimedBefore);
        claimedBefore = info.frames;
        // The last block the header claims reads as the samples captured.
        if (info.frames >= kBlockFrames) {
            std::vector<short> samples(std::size_t(kBlockFrames) * 2);
            ASSERT_EQ(sf_seek(cut, info.frames - kBlockFrames, SEEK_SET), info.frames - kBlockFrames);
            ASSERT_EQ(sf_readf_short(cut, samples.data(), kBlockFrames), kBlockFrames);
            EXPECT_EQ(samples, markedSamples(int(info.frames / kBlockFrames)));
        }
        sf_close(cut);
    }
    tool.stopRecording();
    EXPECT_EQ(framesIn(file("1700000000")), kBlockFrames * 200LL) << "the stop brings the header up to date";
}

// Whoever asks for the running recording's path (an export, the player)
// reads all it holds so far, between the header's own updates too.
TEST_F(RecordingToolTest, TheRunningRecordingsPathReadsAllItHoldsSoFar) {
    startOnTheTestsClock("1700000000");
    ASSERT_NE(queues.last(), nullptr);
    for (int i = 1; i <= 5; ++i) deliverBlock(markedBlock(i));  // 0.1 s
    EXPECT_EQ(framesIn(file("1700000000")), 0) << "the header's own update is due in a second";
    EXPECT_EQ(framesIn(tool.recordingPath("1700000000")), kBlockFrames * 5LL);
    deliverBlock(markedBlock(6));
    EXPECT_EQ(framesIn(tool.recordingPath("1700000000")), kBlockFrames * 6LL);
    tool.stopRecording();
}

// A minute of recording writes each block once and its 4 KiB header about
// once a second: the bytes written come near the file's size instead of
// more than twice it.
TEST_F(RecordingToolTest, AMinuteOfRecordingWritesEachBlockOnceAndItsHeaderOnceASecond) {
    startOnTheTestsClock("1700000000");
    ASSERT_NE(queues.last(), nullptr);
    audio::AudioFileRecorder* recorder = tool.recorder();
    ASSERT_NE(recorder, nullptr);
    const QByteArray block(kBlockBytes, '\x03');
    for (int i = 0; i < 3000; ++i) deliverBlock(block);
    // Counted before stop: the recorder goes with it.
    const audio::AudioFileRecorder::WriteCounts running = recorder->writeCounts();
    tool.stopRecording();
    const qint64 size = QFile(file("1700000000")).size();
    EXPECT_GE(size, 3000 * kBlockBytes);
    // Made, first block, once a second.
    EXPECT_LE(running.headerWrites, 2 + 60);
    EXPECT_LE(running.bytes, size + (2 + 60) * 4096);
    EXPECT_EQ(framesIn(file("1700000000")), kBlockFrames * 3000LL);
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
