#include "platform/audio/audio_file_recorder.h"
#include "platform/audio/fake_input_queue.h"
#include "platform/audio/sound_file_export.h"
#include "platform/audio/sound_file_reader.h"
#include "platform/audio/sound_file_source.h"
#include "support/audio_test_support.h"
#include "support/earlier_recording.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// Every sample the reader gives, block by block as the player reads.
std::vector<qint16> readerSamples(const QString& path, audio::SoundFileOrigin origin) {
    QString error;
    const auto reader = audio::SoundFileReader::open(path, &error, origin);
    EXPECT_TRUE(reader) << error.toStdString();
    if (!reader) return {};
    std::vector<qint16> samples;
    for (;;) {
        int frames = 0;
        const int16_t* block = reader->readBlock(&frames);
        if (frames <= 0) break;
        samples.insert(samples.end(), block, block + size_t(frames) * size_t(reader->channels()));
    }
    EXPECT_FALSE(reader->damaged()) << reader->errorString().toStdString();
    return samples;
}

// Every sample a player's source gives from `frame` on, after it has played
// its first block and was sent there (a seek opens the file again).
std::vector<qint16> playedAfterASeek(const QString& path, audio::SoundFileOrigin origin, int64_t frame) {
    QString error;
    audio::SoundFileSource source(path, origin, audio::SoundFileReader::open(path, &error, origin));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    std::vector<int16_t> block;
    EXPECT_GT(source.read(block), 0);
    const std::atomic<bool> goOn{true};
    EXPECT_TRUE(source.seek(frame, goOn));
    std::vector<qint16> samples;
    while (source.read(block) > 0) samples.insert(samples.end(), block.begin(), block.end());
    return samples;
}

// The samples of a file as libsndfile reads it by its header.
std::vector<qint16> fileSamples(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    if (!file) return {};
    std::vector<qint16> samples(size_t(info.frames) * size_t(info.channels));
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}

// The first sample at which two sounds part, or -1 when they are the same.
long long firstDifference(const std::vector<qint16>& read, const std::vector<qint16>& written) {
    for (size_t i = 0; i < std::min(read.size(), written.size()); ++i)
        if (read[i] != written[i]) return (long long)i;
    return read.size() == written.size() ? -1 : (long long)std::min(read.size(), written.size());
}

QString recordNow(const QString& path, const QByteArray& pcm) {
    audio::FakeInputQueueFactory queues;
    QString error;
    auto recorder = audio::AudioFileRecorder::create(path, {}, queues, &error);
    EXPECT_TRUE(recorder) << error.toStdString();
    EXPECT_TRUE(recorder && recorder->record());
    // In blocks of 20 ms, as the capture hands them over.
    const qsizetype block = kRate / 50 * kChannels * 2;
    for (qsizetype at = 0; queues.last() && at < pcm.size(); at += block) queues.last()->deliver(pcm.mid(at, block));
    recorder->stop();
    return path;
}

QString writeBigEndianWithLibsndfile(const QString& path, const QByteArray& pcm) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    EXPECT_TRUE(file) << sf_strerror(nullptr);
    const std::vector<qint16> samples = testsupport::samplesOf(pcm);
    sf_writef_short(file, samples.data(), sf_count_t(samples.size() / kChannels));
    sf_close(file);
    return path;
}

QString writeBigEndianWithSox(const QString& path, const QByteArray& pcm) {
    QFile raw(path + QStringLiteral(".raw"));
    EXPECT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.write(pcm);
    raw.close();
    QProcess sox;
    sox.start(QStringLiteral("sox"), {"-t", "raw", "-r", QString::number(kRate), "-e", "signed-integer", "-b", "16",
                                      "-c", QString::number(kChannels), "-L", raw.fileName(), "-t", "caf", "-B", path});
    EXPECT_TRUE(sox.waitForFinished(30000));
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    return path;
}

// A recording the program made before it wrote the byte order into the file
// (a CAF header saying big-endian over the capture's little-endian samples)
// reads, plays (after a seek too) and exports as it was captured; so does one it made since;
// and a big-endian CAF from another writer reads as it says, as any file
// that is not a recording of the program's own.
TEST(EarlierRecordings, ReadAndExportAsCapturedWhileABigEndianCafFromElsewhereReadsAsItSays) {
    const unsigned seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QTemporaryDir dir;
    // Two and a half seconds of speech with a 440 Hz tone, as the capture
    // hands it over; an odd number of frames, not a whole read block.
    const QByteArray captured = testsupport::speechLikePcm(kRate, kChannels, 2.5, seed, 0.1);
    const std::vector<qint16> written = testsupport::samplesOf(captured);
    ASSERT_TRUE(testsupport::writeAsTheEarlierRecorder(dir.filePath("1765533600.caf"), captured, kRate, kChannels));

    // The earlier file is as described: its header says big-endian, and
    // read as it says it is other sound.
    SF_INFO info{};
    SNDFILE* earlier = sf_open(QFile::encodeName(dir.filePath("1765533600.caf")).constData(), SFM_READ, &info);
    ASSERT_TRUE(earlier);
    sf_close(earlier);
    ASSERT_NE(info.format & SF_FORMAT_ENDMASK, SF_ENDIAN_LITTLE);
    ASSERT_EQ(info.frames, sf_count_t(written.size() / kChannels));
    ASSERT_NE(firstDifference(fileSamples(dir.filePath("1765533600.caf")), written), -1);

    struct Case {
        const char* name;
        QString path;
        audio::SoundFileOrigin origin;
    };
    const Case cases[] = {
        {"a recording made before the byte order was written", dir.filePath("1765533600.caf"),
         audio::SoundFileOrigin::ownRecording},
        {"a recording made since", recordNow(dir.filePath("1765533601.caf"), captured),
         audio::SoundFileOrigin::ownRecording},
        {"a big-endian CAF written by sox", writeBigEndianWithSox(dir.filePath("sox.caf"), captured),
         audio::SoundFileOrigin::anyFile},
        {"a big-endian CAF written by libsndfile", writeBigEndianWithLibsndfile(dir.filePath("proper.caf"), captured),
         audio::SoundFileOrigin::anyFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(firstDifference(readerSamples(c.path, c.origin), written), -1) << "read";
        // Played from past its first block, as after a click on the bar.
        const int64_t seekTo = kRate * 13 / 10;
        EXPECT_EQ(firstDifference(playedAfterASeek(c.path, c.origin, seekTo),
                                  std::vector<qint16>(written.begin() + seekTo * kChannels, written.end())),
                  -1)
            << "played after a seek";
        const QString target = dir.filePath("out.wav");
        QString error;
        ASSERT_TRUE(audio::exportAsWav(c.path, target, &error, nullptr, c.origin)) << error.toStdString();
        EXPECT_EQ(firstDifference(fileSamples(target), written), -1) << "exported";
    }
}

}  // namespace
