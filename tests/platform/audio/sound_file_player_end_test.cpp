#include "platform/audio/audio_player.h"
#include "platform/audio/sound_file_export.h"
#include "platform/audio/sound_file_player.h"
#include "platform/audio/sound_file_reader.h"
#include "support/audio_test_support.h"
#include "support/pulse_fixture.h"
#include "support/wait_until.h"

#include <sndfile.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using SoundFilePlayerEndTest = PulseTest;

// A short recording as the session recorder writes it.
QString writeCaf(const QString& path, int frames) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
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
    auto player = audio::systemAudioPlayerFactory().open(path, QString("test_speakers"), &error,
                                                         audio::SoundFileOrigin::anyFile);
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

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A second of stereo sound whose header gives its length as 0, "unknown",
// as a streaming encoder writes it.
QByteArray flacOfUnknownLength() {
    testsupport::FlacStream stream;
    stream.channels = 2;
    stream.framesPerBlock = 4410;
    stream.blocks = 10;
    stream.constant = 1000;
    stream.declaredFrames = 0;
    return testsupport::flacBytes(stream);
}

// A FLAC stream of eight frames whose second lost its body: libsndfile
// gives it a different number of frames for each size of read.
QByteArray damagedFlacStream() {
    testsupport::FlacStream stream;
    stream.verbatim = true;
    stream.framesPerBlock = 1152;
    stream.blocks = 8;
    QByteArray bytes = testsupport::flacBytes(stream);
    const std::vector<qsizetype> frames = testsupport::flacFrameOffsets(stream);
    const qsizetype header = 7;  // sync, codes, frame number 1, block size: the rest goes
    bytes.remove(frames[1] + header, frames[2] - frames[1] - header);
    return bytes;
}

// What the player says it plays of a file: its duration once counted, in
// frames; -1 when it does not open the file.
long long playerFrames(const QString& path, int sampleRate) {
    QString error;
    auto player = audio::SoundFilePlayer::open(path, std::nullopt, &error);
    if (!player) return -1;
    EXPECT_TRUE(waitUntil([&] { return player->durationKnown(); }, 30000)) << "the count never ended";
    return std::llround(player->duration() * sampleRate);
}

// Playing and exporting read a file the same way: what the player counts and
// plays is what the export writes, a stream of unknown length is read to its
// end by both, and a damaged stream gives both the same sound up to its
// damage, whatever the size of read either would choose.
TEST(SoundFileReading, ThePlayerPlaysTheFramesTheExportWrites) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        int sampleRate;
        long long frames;  // -1: as many as the export writes, fewer than the header claims
    };
    const Case cases[] = {
        {"an intact recording", fileBytes(writeCaf(dir.filePath("intact.caf"), 30000)), 44100, 30000},
        {"a FLAC stream of unknown length", flacOfUnknownLength(), 44100, 44100},
        {"a damaged FLAC stream", damagedFlacStream(), 44100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBytes(dir.filePath("source.snd"), c.bytes);
        const QString target = dir.filePath("out.wav");
        QString error;
        ASSERT_TRUE(audio::exportAsWav(path, target, &error)) << error.toStdString();
        SF_INFO info{};
        SNDFILE* wav = sf_open(QFile::encodeName(target).constData(), SFM_READ, &info);
        ASSERT_TRUE(wav);
        sf_close(wav);
        EXPECT_EQ(info.samplerate, c.sampleRate);
        if (c.frames >= 0) {
            EXPECT_EQ(info.frames, c.frames);
        } else {
            EXPECT_GT(info.frames, 0);
            EXPECT_LT(info.frames, 8 * 1152);
        }
        EXPECT_EQ(playerFrames(path, c.sampleRate), info.frames);
    }
}

// The player never asks for memory in proportion to the length of a sound:
// each file is opened, counted to its end and (with the test sound server)
// played through its end by a probe whose address space is limited to a
// gigabyte more than it holds at the start, so that a reservation fails
// there even when its memory would never be touched. A damaged recording
// may claim 2^31 frames in 42 bytes; a FLAC stream of silence really holds
// 2^31 samples (4 GiB as 16-bit sound) in 145 KB. A file that gives no
// sound at all is not played.
TEST(SoundFilePlayerOpen, KeepsOnlyTheSoundAFileHoldsAndRefusesOneWithNone) {
    QTemporaryDir dir;
    const testsupport::FlacStream silence = testsupport::longSilence();
    struct Case {
        const char* name;
        QByteArray bytes;
        double seconds;  // 0: refused
    };
    const Case cases[] = {
        {"a header claiming 2^31 frames", testsupport::damagedRecordingBytes(), 0},
        {"a header claiming 2^35 frames", testsupport::damagedRecordingBytes(quint64(1) << 35), 0},
        {"a header claiming 1000 frames", testsupport::damagedRecordingBytes(1000), 0},
        {"an intact second", fileBytes(writeCaf(dir.filePath("whole.caf"), 44100)), 1.0},
        {"2^31 samples of silence", testsupport::flacBytes(silence),
         double(silence.framesPerBlock) * silence.blocks / silence.sampleRate},
    };
    const bool withSound = testsupport::testSoundServerConfigured();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = writeBytes(dir.filePath("1.caf"), c.bytes);
        QProcess probe;
        QStringList arguments{path, QStringLiteral("1024")};
        if (withSound) arguments << QStringLiteral("test_speakers");
        probe.start(QStringLiteral(TOLKARO_PLAYER_PROBE), arguments);
        ASSERT_TRUE(probe.waitForFinished(90000));
        const QString output = QString::fromUtf8(probe.readAllStandardOutput());
        ASSERT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString()
                                                           << probe.readAllStandardError().toStdString();
        ASSERT_EQ(probe.exitCode(), 0) << output.toStdString() << probe.readAllStandardError().toStdString();
        const QStringList lines = output.split('\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        if (c.seconds == 0) {
            EXPECT_EQ(lines, QStringList{"refused"});
            continue;
        }
        ASSERT_TRUE(lines[0].startsWith("seconds ")) << output.toStdString();
        EXPECT_NEAR(lines[0].mid(8).toDouble(), c.seconds, 1e-6);
        if (withSound) {
            EXPECT_EQ(lines.value(1), "ended");
        }
    }
}

}  // namespace

namespace {

// A short mono WAV at any rate its header may give.
QString writeWav(const QString& path, int sampleRate, int frames) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    const std::vector<short> sound(size_t(frames), 1000);
    sf_writef_short(file, sound.data(), frames);
    sf_close(file);
    return path;
}

// A header's length is passed on only when it gives one: libsndfile reports
// "unknown" (a FLAC stream's 0) as the largest count it has, which is no
// length, and the player must not show it as one while it counts.
TEST(SoundFileReader, ClaimsOnlyALengthTheHeaderGives) {
    QTemporaryDir dir;
    testsupport::FlacStream declared;
    declared.blocks = 3;
    declared.declaredFrames = 3 * 4096;
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<int64_t> claim;
    };
    const Case cases[] = {
        {"an intact recording", fileBytes(writeCaf(dir.filePath("intact.caf"), 30000)), 30000},
        {"a FLAC stream that gives its length", testsupport::flacBytes(declared), 3 * 4096},
        {"a FLAC stream of unknown length", flacOfUnknownLength(), std::nullopt},
        {"a damaged header claiming 1000 frames", testsupport::damagedRecordingBytes(1000), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto reader = audio::SoundFileReader::open(writeBytes(dir.filePath("claim.snd"), c.bytes), &error);
        ASSERT_TRUE(reader) << error.toStdString();
        EXPECT_EQ(reader->claimedFrames(), c.claim);
    }

    // 2^31 samples of silence whose header does not say so: until the count
    // ends, the player's length is at most the sound's.
    testsupport::FlacStream silence = testsupport::longSilence();
    const double seconds = double(silence.framesPerBlock) * silence.blocks / silence.sampleRate;
    silence.declaredFrames = 0;
    QString error;
    const auto player = audio::SoundFilePlayer::open(writeBytes(dir.filePath("silence.flac"), testsupport::flacBytes(silence)),
                                                     std::nullopt, &error);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_LE(player->duration(), seconds);
    ASSERT_TRUE(waitUntil([&] { return player->durationKnown(); }, 60000)) << "the count never ended";
    EXPECT_NEAR(player->duration(), seconds, 1e-6);
}

// A seek lands within the sound whatever time it is asked for, at any rate a
// header gives (a damaged one may say 2 GHz): past the end is the end, and
// NaN or a time before the start is the start.
TEST(SoundFilePlayer, ASeekLandsWithinTheSound) {
    QTemporaryDir dir;
    constexpr int frames = 5000;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const int rate : {44100, 2000000000}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        QString error;
        const auto player = audio::SoundFilePlayer::open(writeWav(dir.filePath("seek.wav"), rate, frames), std::nullopt,
                                                         &error);
        ASSERT_TRUE(player) << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return player->durationKnown(); }, 30000));
        const std::pair<double, double> seeks[] = {
            // seconds asked for, frame it lands on
            {1e300, frames}, {infinity, frames}, {1e11, frames},      {1e6, frames},
            {nan, 0},        {-3, 0},            {2500.0 / rate, 2500}, {double(frames) / rate, frames},
        };
        for (const auto& [asked, frame] : seeks) {
            SCOPED_TRACE(testing::Message() << "to " << asked << " s");
            player->setCurrentTime(asked);
            EXPECT_NEAR(player->currentTime() * rate, frame, 1e-3);
        }
    }
}

}  // namespace
