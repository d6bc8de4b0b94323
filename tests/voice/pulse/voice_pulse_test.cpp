#include "platform/audio/audio_player.h"
#include "support/pulse_fixture.h"
#include "voice/meeting_audio_capture_manager.h"
#include "voice/recording_tool.h"
#include "voice/vt_audio_device_manager.h"
#include "voice/vt_recorder_manager.h"

#include <sndfile.h>
#include <sys/types.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// Frames as a closure receives them, on the capture thread.
struct FrameLog {
    std::mutex mutex;
    std::vector<QByteArray> frames;
    std::function<void(QByteArrayView)> handler() {
        return [this](QByteArrayView frame) {
            std::lock_guard lock(mutex);
            frames.push_back(frame.toByteArray());
        };
    }
    std::vector<QByteArray> take() {
        std::lock_guard lock(mutex);
        return std::exchange(frames, {});
    }
    bool waitForFrames(int ms = 4000) {
        return QTest::qWaitFor([this] {
            std::lock_guard lock(mutex);
            return !frames.empty();
        }, ms);
    }
    static QByteArray joined(const std::vector<QByteArray>& frames) {
        QByteArray all;
        for (const auto& f : frames) all += f;
        return all;
    }
};

int combineSinks() {
    return int(testsupport::pactl({"list", "short", "sinks"}).count("module-combine-sink"));
}

class VoicePulseTest : public PulseTest {
protected:
    std::unique_ptr<VtAudioDeviceManager> router =
        std::make_unique<VtAudioDeviceManager>(audio::makeSystemAudioDeviceSystem());
};

TEST_F(VoicePulseTest, SystemAudioRouteCapturesWhatOtherApplicationsPlay) {
    router->switchToSystemAudio();
    EXPECT_EQ(defaultSource(), "tolkaOutput_2ch.monitor");
    EXPECT_EQ(defaultSink(), "Vt-Multi-Output_UID");

    VtRecorderManager manager;
    FrameLog log;
    manager.recorder().start();
    manager.setAudioDataSubject(log.handler());
    ASSERT_TRUE(log.waitForFrames());
    QTest::qWait(300);
    auto before = log.take();
    // Another application plays a tone to the default output (the aggregate).
    auto player = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 440, 1.0), 16000, 1);
    ASSERT_TRUE(player->waitForFinished(5000));
    QTest::qWait(300);
    manager.recorder().stop(true);
    auto during = log.take();

    for (const auto& f : before) ASSERT_EQ(f.size(), 640);
    for (const auto& f : during) ASSERT_EQ(f.size(), 640);
    EXPECT_LT(testsupport::pcmLevelDb(FrameLog::joined(before)), -60);
    // About 1.3 s passed: some 65 frames, at least the second of tone.
    EXPECT_GE(during.size(), 50u);
    EXPECT_LE(during.size(), 120u);
    int loud = 0;
    for (const auto& f : during) loud += testsupport::pcmLevelDb(f) > -20;
    EXPECT_GE(loud, 40) << "the tone is heard through the loopback";

    router->switchToMicrophone();
}

TEST_F(VoicePulseTest, SwitchingTwiceMakesOneAggregateAndTheMicrophoneRouteRemovesIt) {
    const QString sink = defaultSink(), source = defaultSource();
    router->switchToSystemAudio();
    router->switchToSystemAudio();
    EXPECT_EQ(combineSinks(), 1);
    router->switchToMicrophone();
    EXPECT_EQ(combineSinks(), 0);
    EXPECT_EQ(defaultSource(), source);
    EXPECT_EQ(defaultSink(), sink) << "the real output is the default again";
    QTest::qWait(VtAudioDeviceManager::microphoneVolumeDelayMs + 200);
    EXPECT_TRUE(testsupport::pactl({"get-source-volume", "test_microphone"}).contains("100%"));
}

TEST_F(VoicePulseTest, TheAggregateGoesAwayWithTheProgram) {
    router->switchToSystemAudio();
    EXPECT_EQ(combineSinks(), 1);
    router.reset();
    EXPECT_EQ(combineSinks(), 0);
}

// Every way a session can end gives back the sinks and both defaults as they
// were before the program took the system-audio route.
TEST_F(PulseTest, EveryWayOfEndingGivesTheDevicesBack) {
    struct Case {
        const char* name;
        std::function<void(QProcess&)> end;
        bool startAgain;  // the clean-up is left to the next start
    };
    const Case cases[] = {
        {"quit", [](QProcess& p) { p.write("quit\n"); }, false},
        {"SIGTERM", [](QProcess& p) { ::kill(pid_t(p.processId()), SIGTERM); }, false},
        {"SIGINT", [](QProcess& p) { ::kill(pid_t(p.processId()), SIGINT); }, false},
        {"SIGHUP", [](QProcess& p) { ::kill(pid_t(p.processId()), SIGHUP); }, false},
        {"SIGKILL, then a new start", [](QProcess& p) { p.kill(); }, true},
    };
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data.path());
    auto sinks = [] { return testsupport::pactl({"list", "short", "sinks"}).section('\n', 0, -1); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sinksBefore = sinks();
        const QString sinkBefore = defaultSink();
        const QString sourceBefore = defaultSource();

        QProcess holder;
        holder.setProcessEnvironment(environment);
        holder.start(TOLKARO_ROUTE_HOLDER, {"route"});
        ASSERT_TRUE(holder.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("ready"); }, 10000));
        EXPECT_EQ(defaultSink(), "Vt-Multi-Output_UID");
        EXPECT_EQ(defaultSource(), "tolkaOutput_2ch.monitor");

        c.end(holder);
        ASSERT_TRUE(holder.waitForFinished(10000));
        if (c.startAgain) {
            QProcess next;
            next.setProcessEnvironment(environment);
            next.start(TOLKARO_ROUTE_HOLDER, {"start"});
            ASSERT_TRUE(next.waitForFinished(10000));
            EXPECT_EQ(next.exitCode(), 0);
        } else {
            EXPECT_EQ(holder.exitStatus(), QProcess::NormalExit) << "an orderly quit, not death by the signal";
        }
        // The server unloads a module a moment after it answers.
        (void)QTest::qWaitFor([&] { return sinks() == sinksBefore; }, 3000);
        EXPECT_EQ(sinks(), sinksBefore);
        EXPECT_EQ(defaultSink(), sinkBefore);
        EXPECT_EQ(defaultSource(), sourceBefore);
        restoreServer();
    }
}

TEST_F(VoicePulseTest, MeetingRouteRecordsBothSidesAndRestoresTheDevices) {
    const QString sink = defaultSink(), source = defaultSource();
    auto uids = router->prepareMeetingRoute();
    ASSERT_TRUE(uids);
    EXPECT_EQ(uids->first, "test_microphone");
    EXPECT_EQ(uids->second, "tolkaOutput_2ch");
    EXPECT_EQ(defaultSource(), "test_microphone");
    EXPECT_EQ(defaultSink(), "Vt-Multi-Output_UID");

    MeetingAudioCaptureManager capture;
    FrameLog mine, other;
    capture.micProxy().setOnData(mine.handler());
    capture.systemProxy().setOnData(other.handler());
    capture.micRecorder().setDeviceUID(uids->first);
    capture.systemRecorder().setDeviceUID(uids->second);
    capture.micRecorder().start();
    capture.systemRecorder().start();
    ASSERT_TRUE(mine.waitForFrames());
    ASSERT_TRUE(other.waitForFrames());
    QTest::qWait(200);
    mine.take();
    other.take();

    // The user speaks: only the microphone side hears it.
    auto voice = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 300, 0.8), 16000, 1,
                                              "test_voice_feed");
    ASSERT_TRUE(voice->waitForFinished(5000));
    QTest::qWait(300);
    EXPECT_GT(testsupport::pcmLevelDb(FrameLog::joined(mine.take())), -30);
    EXPECT_LT(testsupport::pcmLevelDb(FrameLog::joined(other.take())), -60);

    // The other party, played by the computer: only the system side hears it.
    auto party = testsupport::startPlayingPcm(testsupport::makeTonePcm(16000, 1, 600, 0.8), 16000, 1);
    ASSERT_TRUE(party->waitForFinished(5000));
    QTest::qWait(300);
    EXPECT_LT(testsupport::pcmLevelDb(FrameLog::joined(mine.take())), -60);
    EXPECT_GT(testsupport::pcmLevelDb(FrameLog::joined(other.take())), -30);

    capture.stopAll();
    router->restoreMeetingRoute();
    EXPECT_EQ(defaultSource(), source);
    EXPECT_EQ(defaultSink(), sink);
    EXPECT_EQ(combineSinks(), 0);
    EXPECT_FALSE(router->meetingOriginalInputUID());
}

// What a synthesised translation does on the system-audio route: played to
// the default output it goes through the aggregate into the loopback and back
// into capture; played to the device the router names, it does not.
TEST_F(VoicePulseTest, SynthesisedSpeechIsNotFedBackIntoSystemAudioCapture) {
    QTemporaryDir dir;
    const QString wav = dir.path() + "/sentence.wav";
    QProcess espeak;
    espeak.start("espeak-ng", {"-w", wav, "This is the translated sentence, spoken aloud."});
    ASSERT_TRUE(espeak.waitForFinished(10000));
    ASSERT_EQ(espeak.exitCode(), 0);

    router->switchToSystemAudio();
    auto synthesisDevice = router->synthesisOutputDeviceUID();
    ASSERT_EQ(synthesisDevice, QString("test_speakers"));

    VtRecorderManager manager;
    FrameLog log;
    manager.recorder().start();
    manager.setAudioDataSubject(log.handler());
    ASSERT_TRUE(log.waitForFrames());

    auto heardWhilePlaying = [&](const std::optional<QString>& device) {
        QString error;
        auto player = audio::systemAudioPlayerFactory().open(wav, device, &error);
        EXPECT_TRUE(player) << error.toStdString();
        if (!player) return -120.0;
        log.take();
        player->play();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !player->isPlaying(); }, 8000));
        QTest::qWait(300);
        return testsupport::pcmLevelDb(FrameLog::joined(log.take()));
    };
    EXPECT_GT(heardWhilePlaying(std::nullopt), -45) << "the default output feeds the capture";
    EXPECT_LT(heardWhilePlaying(synthesisDevice), -60) << "the real output does not";
    manager.recorder().stop(true);
    router->switchToMicrophone();
}

TEST_F(VoicePulseTest, SessionRecordingOfTheDefaultInput) {
    QTemporaryDir dir;
    RecordingTool tool(dir.path(), audio::systemInputQueueFactory(), audio::systemAudioPlayerFactory());
    const QString name = tool.newRecordingName();
    tool.startRecording(name);
    ASSERT_NE(tool.recorder(), nullptr);
    QTest::qWait(2500);  // the idle feed may take a while to wake
    auto voice = testsupport::startPlayingPcm(testsupport::makeTonePcm(44100, 2, 440, 0.6), 44100, 2,
                                              "test_voice_feed");
    ASSERT_TRUE(voice->waitForFinished(5000));
    QTest::qWait(200);
    tool.stopRecording();

    const QString path = tool.recordingPath(name);
    ASSERT_FALSE(path.isEmpty());
    SF_INFO info{};
    SNDFILE* file = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, 44100);
    QByteArray pcm(qsizetype(info.frames) * 4, 0);
    sf_read_short(file, reinterpret_cast<short*>(pcm.data()), info.frames * 2);
    sf_close(file);
    EXPECT_GT(testsupport::pcmLevelDb(pcm), -40);

    tool.play(name, "caf");
    ASSERT_NE(tool.player(), nullptr);
    EXPECT_FLOAT_EQ(tool.player()->volume(), 1.0f);
    EXPECT_NEAR(tool.player()->duration(), double(info.frames) / 44100.0, 0.01);
    tool.stopPlaying();
}

}  // namespace
