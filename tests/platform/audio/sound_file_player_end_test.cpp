#include "platform/audio/audio_player.h"
#include "platform/audio/sound_file_export.h"
#include "support/pulse_fixture.h"
#include "support/wait_until.h"

#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <vector>

namespace {

using SoundFilePlayerEndTest = PulseTest;

// A short recording as the session recorder writes it.
QString writeCaf(const QString& path, int frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_TRUE(file);
    QByteArray pcm = testsupport::makeTonePcm(44100, 2, 440, double(frames) / 44100.0);
    sf_writef_short(file, reinterpret_cast<const short*>(pcm.constData()), frames);
    sf_close(file);
    return path;
}

TEST_F(SoundFilePlayerEndTest, ARecordingPlayedToItsEndReportsOnceRewindsAndPlaysAgainFromTheStart) {
    QTemporaryDir dir;
    const QString path = writeCaf(dir.filePath("1.caf"), 44100 / 4);
    QString error;
    auto player = audio::systemAudioPlayerFactory().open(path, QString("test_speakers"), &error);
    ASSERT_TRUE(player) << error.toStdString();
    int ended = 0;
    player->setFinishedHandler([&] { ++ended; });
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(waitUntil([&] { return ended > 0; }, 5000)) << "a quarter second never ended";
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0) << "rewound";
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(waitUntil([&] { return player->isPlaying(); }, 2000));
    EXPECT_LT(player->currentTime(), 0.2) << "from the start";
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }, 5000));
    // A paused player is not at its end.
    ASSERT_TRUE(player->play());
    player->pause();
    runEventLoopFor(400);
    EXPECT_EQ(ended, 2);
    player->stop();
}

TEST(SoundFileExport, WritesAWavWithTheSourcesRateChannelsAndFramesAndKeepsAnOldFileOnFailure) {
    QTemporaryDir dir;
    const QString source = writeCaf(dir.filePath("2.caf"), 10000);
    const QString target = dir.filePath("out.wav");
    QString error;
    ASSERT_TRUE(audio::exportAsWav(source, target, &error)) << error.toStdString();
    SF_INFO info{};
    SNDFILE* wav = sf_open(QFile::encodeName(target).constData(), SFM_READ, &info);
    ASSERT_TRUE(wav);
    sf_close(wav);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.frames, 10000);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    // An unreadable source leaves the earlier export as it was.
    QFile garbage(dir.filePath("bad.caf"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a sound");
    garbage.close();
    EXPECT_FALSE(audio::exportAsWav(garbage.fileName(), target, &error));
    EXPECT_FALSE(error.isEmpty());
    SF_INFO again{};
    wav = sf_open(QFile::encodeName(target).constData(), SFM_READ, &again);
    ASSERT_TRUE(wav);
    sf_close(wav);
    EXPECT_EQ(again.frames, 10000);
}

}  // namespace
