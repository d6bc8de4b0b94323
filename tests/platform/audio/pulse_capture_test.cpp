/*
 * Plays known tones into the sinks of a test PulseAudio server and checks what comes back from
 * their monitors, through the capture queue, the file recorder and both ways of opening a player.
 * Captured sound flows from a queue's callback into a Capture, which the test empties with take()
 * to split silence from tone. Each capturing test starts its queue and waits for a first block
 * before it plays, since sound played into a monitor that does not deliver yet would be missed.
 * Levels in decibels, not exact samples, decide whether a tone arrived.
 */
#include "platform/audio/audio_file_recorder.h"
#include "platform/audio/audio_player.h"
#include "platform/audio/microphone_access.h"
#include "platform/audio/pulse_input_queue.h"
#include "support/pulse_fixture.h"

#include <sndfile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

namespace {

// Collects what a queue captures.
struct Capture {
    // Held by the callback, take() and waitForData() while they touch bytes or blocks, so a block
    // may arrive on another thread than the test's.
    std::mutex mutex;
    QByteArray bytes;
    int blocks = 0;
    // The returned function keeps a pointer to this Capture, which therefore has to outlive the
    // queue. The tests declare the Capture first, so the queue is destroyed before it.
    audio::AudioInputQueue::InputCallback callback() {
        return [this](const char* data, std::size_t size) {
            std::lock_guard lock(mutex);
            bytes.append(data, qsizetype(size));
            ++blocks;
        };
    }
    // Hands over the bytes gathered since the last call and leaves the buffer empty. The count of
    // blocks is not reset, so waitForData() stays true once a block has come.
    QByteArray take() {
        std::lock_guard lock(mutex);
        return std::exchange(bytes, {});
    }
    // An idle null sink wakes up only after its long idle block: wait until
    // its monitor delivers before playing.
    bool waitForData(int ms = 4000) {
        return QTest::qWaitFor([this] {
            std::lock_guard lock(mutex);
            return blocks > 0;
        }, ms);
    }
};

using PulseCaptureTest = PulseTest;

TEST_F(PulseCaptureTest, CapturesWhatIsPlayedToASinkThroughItsMonitor) {
    Capture capture;
    audio::AudioStatus status = -1;
    auto queue = audio::systemInputQueueFactory().newInput({16000, 1}, capture.callback(), &status);
    ASSERT_TRUE(queue);
    ASSERT_EQ(queue->setCurrentDevice("test_voice_feed"), audio::kAudioNoError);
    // A refused name has to leave the earlier choice in place: the tone below is still expected
    // from test_voice_feed.
    EXPECT_NE(queue->setCurrentDevice("no_such_device"), audio::kAudioNoError);
    queue->enableLevelMetering(true);
    ASSERT_EQ(queue->start(), audio::kAudioNoError);
    ASSERT_TRUE(capture.waitForData());
    QTest::qWait(200);
    // Taking the silence here empties the buffer, so the later take() holds the tone without this
    // stretch before it.
    QByteArray silence = capture.take();
    ASSERT_FALSE(silence.isEmpty());
    auto player = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 440, 1.0), 16000, 1,
                                               "test_voice_feed");
    ASSERT_TRUE(player->waitForFinished(5000));
    // Gives the end of the tone time to come through the monitor before the level is read and the
    // queue stopped.
    QTest::qWait(100);
    auto level = queue->currentLevel();
    queue->stop();
    QByteArray tone = capture.take();
    EXPECT_LT(testsupport::pcmLevelDb(silence), -60);
    EXPECT_GT(testsupport::pcmLevelDb(tone), -20);
    // 16000 samples of 2 bytes, halved, are 16000 bytes or half a second; the whole one-second
    // tone would be 32000, which leaves room for a late start.
    EXPECT_GT(tone.size(), 16000 * 2 / 2) << "about a second of audio";
    ASSERT_TRUE(level);
    EXPECT_GT(capture.blocks, 10);
    QTest::qWait(100);
    // The buffer was emptied after stop(), so a single byte here would have been delivered by a
    // stopped queue.
    EXPECT_TRUE(capture.take().isEmpty()) << "nothing arrives after stop";
}

// Follows one tone through the whole chain: sink, monitor, recorder, CAF file, player, second sink
// and its monitor. libsndfile reads the file in between, so a fault in writing shows apart from
// one in playing.
TEST_F(PulseCaptureTest, RecorderWritesACafFileAndThePlayerPlaysItToADevice) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/1.caf";
    // Record the feed's monitor as the default input while a tone plays into it.
    testsupport::pactl({"set-default-source", "test_voice_feed.monitor"});
    QString error;
    auto recorder = audio::AudioFileRecorder::create(path, {}, audio::systemInputQueueFactory(), &error);
    ASSERT_TRUE(recorder) << error.toStdString();
    ASSERT_TRUE(recorder->prepareToRecord());
    ASSERT_TRUE(recorder->record());
    auto tone = testsupport::startPlayingPcm(testsupport::makeTonePcm(44100, 2, 440, 1.5), 44100, 2,
                                             "test_voice_feed");
    ASSERT_TRUE(tone->waitForFinished(5000));
    recorder->stop();

    SF_INFO info{};
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // libsndfile packs container and sample type into one number; each mask picks out one of them.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_CAF);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    // A frame is two channels of 2 bytes, hence 4. sf_read_short counts single samples instead,
    // hence twice the frames: 44100 frames are 176400 bytes and 88200 samples.
    QByteArray pcm(qsizetype(info.frames) * 4, 0);
    sf_read_short(file, reinterpret_cast<short*>(pcm.data()), info.frames * 2);
    sf_close(file);
    EXPECT_GT(info.frames, 44100 / 2);
    EXPECT_GT(testsupport::pcmLevelDb(pcm), -30);

    // Play it to the speakers and hear it on their monitor.
    testsupport::pactl({"set-default-source", "test_microphone"});
    auto player = audio::systemAudioPlayerFactory().open(path, QString("test_speakers"), &error,
                                                         audio::SoundFileOrigin::ownRecording);
    ASSERT_TRUE(player) << error.toStdString();
    EXPECT_NEAR(player->duration(), double(info.frames) / 44100.0, 0.01);
    // A volume above the range is held at full volume, so 10 reads back as 1.
    player->setVolume(10.0f);
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    Capture capture;
    audio::AudioStatus status;
    auto queue = audio::systemInputQueueFactory().newInput({16000, 1}, capture.callback(), &status);
    queue->setCurrentDevice("test_speakers");
    ASSERT_EQ(queue->start(), audio::kAudioNoError);
    ASSERT_TRUE(capture.waitForData());
    capture.take();
    ASSERT_TRUE(player->play());
    // The player's position moves and its sound reaches the speakers' monitor;
    // a loaded machine (or a sanitizer) only makes both later.
    bool sawItPlay = false;
    QByteArray heard;
    // Each look takes the new bytes away from the Capture, so they are added up in heard. Having
    // seen the player move is remembered too, because it may already have ended when the level is
    // reached.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        sawItPlay = sawItPlay || (player->isPlaying() && player->currentTime() > 0.0);
        heard += capture.take();
        return sawItPlay && testsupport::pcmLevelDb(heard) > -40;
    }, 10000)) << "seen playing " << sawItPlay << ", level heard " << testsupport::pcmLevelDb(heard);
    player->stop();
    queue->stop();

    EXPECT_FALSE(audio::systemAudioPlayerFactory().open(dir.path() + "/missing.caf", std::nullopt, &error,
                                                        audio::SoundFileOrigin::ownRecording));
}

// Playback and the microphone check speak libpulse like capture does: Qt
// Multimedia's PulseAudio engine, whose teardown could abort the process at
// exit after it had played sound, is not even loaded.
TEST_F(PulseCaptureTest, PlaysPcmThroughThePulseClientWithoutQtMultimedia) {
    Capture capture;
    audio::AudioStatus status;
    auto queue = audio::systemInputQueueFactory().newInput({16000, 1}, capture.callback(), &status);
    queue->setCurrentDevice("test_speakers");
    ASSERT_EQ(queue->start(), audio::kAudioNoError);
    ASSERT_TRUE(capture.waitForData());
    capture.take();

    // Long enough that a loaded machine still sees it mid-way.
    auto player = audio::systemAudioPlayerFactory().openPcm(testsupport::makeTonePcm(16000, 1, 440, 2.0),
                                                            {16000, 1}, QString("test_speakers"));
    ASSERT_TRUE(player);
    EXPECT_NEAR(player->duration(), 2.0, 0.01);
    ASSERT_TRUE(player->play());
    EXPECT_TRUE(player->isPlaying());
    // Waits until playback is under way, so that the pause falls inside the tone and not at
    // position 0, where staying put would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentTime() > 0.1; }, 3000));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const double pausedAt = player->currentTime();
    QTest::qWait(200);
    EXPECT_NEAR(player->currentTime(), pausedAt, 0.05) << "a paused player stays where it is";
    ASSERT_TRUE(player->play());
    // The rest of the two-second tone needs far less than 15 seconds; the margin is for a slow
    // machine.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->isPlaying(); }, 15000)) << "it ends by itself";
    EXPECT_EQ(player->currentTime(), 0.0) << "played to the end, it rewinds";
    QTest::qWait(200);
    queue->stop();
    EXPECT_GT(testsupport::pcmLevelDb(capture.take()), -40) << "the tone reached the chosen device";

    EXPECT_EQ(MicrophoneAccess::shared().authorizationStatus(), AudioAuthorizationStatus::authorized);

    // The maps list each library loaded into the process. They are read last, after playing and
    // the microphone check, so a library that either of them loads on demand would show up.
    QFile maps("/proc/self/maps");
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libQt6Multimedia"));
}

}  // namespace
