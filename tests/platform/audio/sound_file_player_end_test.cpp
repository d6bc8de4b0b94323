#include "platform/audio/audio_player.h"
#include "platform/audio/sound_file_export.h"
#include "support/audio_test_support.h"
#include "support/pulse_fixture.h"
#include "support/wait_until.h"

#include <sndfile.h>

#include <QDir>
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
    // A source that gives no sound, whether unreadable or a damaged header
    // claiming frames it does not hold, fails as the source's fault: the
    // earlier export stays as it was and a new name gets no file at all.
    const std::pair<const char*, QByteArray> badSources[] = {
        {"not a sound", QByteArray("not a sound")},
        {"a header claiming 2^31 frames", testsupport::damagedRecordingBytes()},
        {"a header claiming 1000 frames", testsupport::damagedRecordingBytes(1000)},
    };
    for (const auto& [name, bytes] : badSources) {
        SCOPED_TRACE(name);
        QFile bad(dir.filePath("bad.caf"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(bytes);
        bad.close();
        error.clear();
        audio::ExportFailure failure = audio::ExportFailure::destination;
        EXPECT_FALSE(audio::exportAsWav(bad.fileName(), target, &error, &failure));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(failure, audio::ExportFailure::source);
        SF_INFO again{};
        wav = sf_open(QFile::encodeName(target).constData(), SFM_READ, &again);
        ASSERT_TRUE(wav);
        sf_close(wav);
        EXPECT_EQ(again.frames, 10000);
        const QString fresh = dir.filePath("fresh.wav");
        EXPECT_FALSE(audio::exportAsWav(bad.fileName(), fresh, &error));
        EXPECT_FALSE(QFile::exists(fresh)) << "no file without sound";
        EXPECT_EQ(QDir(dir.path()).entryList({"*.wav*"}, QDir::Files), QStringList({"out.wav"}))
            << "no temporary file is left either";
    }
}

// A damaged recording may claim far more sound than it holds (2^31 frames
// in 42 bytes): the player reserves by what the file can hold, keeps only
// what it reads, and one that gives no sound at all is not played.
TEST(SoundFilePlayerOpen, KeepsOnlyTheSoundAFileHoldsAndRefusesOneWithNone) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        double shortest, longest;  // seconds of sound played; none: no player
    };
    const QString whole = writeCaf(dir.filePath("whole.caf"), 44100);
    QFile wholeFile(whole);
    ASSERT_TRUE(wholeFile.open(QIODevice::ReadOnly));
    const QByteArray intact = wholeFile.readAll();
    const Case cases[] = {
        {"a header claiming 2^31 frames", testsupport::damagedRecordingBytes(), 0, 0},
        {"a header claiming 2^35 frames", testsupport::damagedRecordingBytes(quint64(1) << 35), 0, 0},
        {"a header claiming 1000 frames", testsupport::damagedRecordingBytes(1000), 0, 0},
        {"an intact second", intact, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("1.caf");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        QString error;
        auto player = audio::systemAudioPlayerFactory().open(path, QString("test_speakers"), &error);
        if (c.longest == 0) {
            EXPECT_FALSE(player);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(player) << error.toStdString();
        EXPECT_GE(player->duration(), c.shortest);
        EXPECT_LE(player->duration(), c.longest);
    }
}

}  // namespace
