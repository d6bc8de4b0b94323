#include "platform/appkit/termination_signals.h"
#include "platform/audio/audio_player.h"
#include "support/audio_test_support.h"
#include "support/earlier_recording.h"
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

// The user's own input, named like no microphone, is the default input, with
// a volume of their own on each of its two channels.
class UserHeadsetPulseTest : public PulseTest {
protected:
    void SetUp() override {
        PulseTest::SetUp();
        if (IsSkipped()) return;
        module = testsupport::pactl({"load-module", "module-remap-source", "master=test_voice_feed.monitor",
                                     "source_name=usb_headset", "channels=2",
                                     "source_properties=device.description=USB_Headset"})
                     .trimmed();
        ASSERT_FALSE(module.isEmpty());
        testsupport::pactl({"set-source-volume", "usb_headset", "37%", "61%"});
        testsupport::pactl({"set-default-source", "usb_headset"});
        volumeBefore = headsetVolume();
        ASSERT_TRUE(volumeBefore.contains("37%") && volumeBefore.contains("61%")) << volumeBefore.toStdString();
    }
    void TearDown() override {
        if (!module.isEmpty()) testsupport::pactl({"unload-module", module});
        PulseTest::TearDown();
    }
    static QString headsetVolume() { return testsupport::pactl({"get-source-volume", "usb_headset"}).trimmed(); }
    // The user's sound settings are exactly what they were.
    void expectTheUsersSettings() {
        EXPECT_EQ(defaultSource(), "usb_headset");
        EXPECT_EQ(defaultSink(), "test_speakers");
        EXPECT_EQ(headsetVolume(), volumeBefore);
        EXPECT_EQ(combineSinks(), 0);
    }

    QString module;
    QString volumeBefore;
};

TEST_F(UserHeadsetPulseTest, EveryMicrophoneOrSystemAudioSessionGivesTheUsersInputBack) {
    auto router = std::make_unique<VtAudioDeviceManager>(audio::makeSystemAudioDeviceSystem());
    // A microphone session: the user's input is the microphone, raised to
    // full on both channels while the session runs.
    router->switchToMicrophone();
    EXPECT_EQ(defaultSource(), "usb_headset") << "the user's input, not a device picked by its name";
    ASSERT_TRUE(QTest::qWaitFor([&] { return headsetVolume().count("100%") == 2; }, 3000)) << headsetVolume().toStdString();
    router->restoreUserDevices();
    expectTheUsersSettings();

    // A session stopped before its volume was raised raises nothing later.
    router->switchToMicrophone();
    router->restoreUserDevices();
    QTest::qWait(VtAudioDeviceManager::microphoneVolumeDelayMs + 200);
    expectTheUsersSettings();

    // A system-audio session.
    router->switchToSystemAudio();
    EXPECT_EQ(defaultSource(), "tolkaOutput_2ch.monitor");
    router->restoreUserDevices();
    expectTheUsersSettings();

    // Ending the program after such sessions changes nothing more.
    router.reset();
    expectTheUsersSettings();
}

TEST_F(UserHeadsetPulseTest, TheMeetingRouteUsesTheUsersInput) {
    VtAudioDeviceManager router(audio::makeSystemAudioDeviceSystem());
    auto uids = router.prepareMeetingRoute();
    ASSERT_TRUE(uids);
    EXPECT_EQ(uids->first, "usb_headset");
    router.restoreMeetingRoute();
    expectTheUsersSettings();
}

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
}

TEST_F(VoicePulseTest, TheAggregateGoesAwayWithTheProgram) {
    router->switchToSystemAudio();
    EXPECT_EQ(combineSinks(), 1);
    router.reset();
    EXPECT_EQ(combineSinks(), 0);
}

// Every way a session can end, with a main window and a floating window
// open, ends the process within the quit deadline and gives back the sinks,
// both defaults and the input's volume as they were before the session.
TEST_F(UserHeadsetPulseTest, EveryWayOfEndingEndsTheProcessAndGivesTheDevicesBack) {
    struct Case {
        const char* name;
        const char* mode;  // the route the session holds
        std::function<void(QProcess&)> end;
        bool startAgain;  // the clean-up is left to the next start
    };
    auto signal = [](int number) { return [number](QProcess& p) { ::kill(pid_t(p.processId()), number); }; };
    const Case cases[] = {
        {"quit", "route", [](QProcess& p) { p.write("quit\n"); }, false},
        {"SIGTERM", "route", signal(SIGTERM), false},
        {"SIGINT", "route", signal(SIGINT), false},
        {"SIGHUP", "route", signal(SIGHUP), false},
        {"SIGTERM in a microphone session", "mic", signal(SIGTERM), false},
        {"quit in a microphone session", "mic", [](QProcess& p) { p.write("quit\n"); }, false},
        {"SIGTERM inside a nested event loop", "route",
         [](QProcess& p) {
             p.write("modal\n");
             ASSERT_TRUE(QTest::qWaitFor([&] { return p.readAllStandardOutput().contains("modal"); }, 3000));
             ::kill(pid_t(p.processId()), SIGTERM);
         },
         false},
        {"SIGTERM before the event loop runs", "busy", signal(SIGTERM), false},
        {"SIGKILL, then a new start", "mic", [](QProcess& p) { p.kill(); }, true},
    };
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data.path());
    auto sinks = [] { return testsupport::pactl({"list", "short", "sinks"}).section('\n', 0, -1); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString sinksBefore = sinks();

        QProcess holder;
        holder.setProcessEnvironment(environment);
        holder.start(TOLKARO_ROUTE_HOLDER, {c.mode});
        ASSERT_TRUE(holder.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("ready"); }, 10000));
        if (QString(c.mode) == "mic") {
            EXPECT_EQ(defaultSource(), "usb_headset");
            EXPECT_EQ(headsetVolume().count("100%"), 2);
        } else {
            EXPECT_EQ(defaultSink(), "Vt-Multi-Output_UID");
            EXPECT_EQ(defaultSource(), "tolkaOutput_2ch.monitor");
        }

        c.end(holder);
        // An orderly quit takes far less than the quit deadline.
        ASSERT_TRUE(holder.waitForFinished(ui::kQuitDeadlineMs + 500)) << "the process outlived the quit deadline";
        if (c.startAgain) {
            QProcess next;
            next.setProcessEnvironment(environment);
            next.start(TOLKARO_ROUTE_HOLDER, {"start"});
            ASSERT_TRUE(next.waitForFinished(10000));
            EXPECT_EQ(next.exitCode(), 0);
        } else {
            EXPECT_EQ(holder.exitStatus(), QProcess::NormalExit) << "an orderly quit, not death by the signal";
            EXPECT_FALSE(holder.readAllStandardError().contains("took too long")) << "the orderly quit finished";
        }
        // The server unloads a module a moment after it answers.
        (void)QTest::qWaitFor([&] { return sinks() == sinksBefore; }, 3000);
        EXPECT_EQ(sinks(), sinksBefore);
        expectTheUsersSettings();
        testsupport::pactl({"set-default-source", "usb_headset"});
        testsupport::pactl({"set-default-sink", "test_speakers"});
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
        auto player = audio::systemAudioPlayerFactory().open(wav, device, &error, audio::SoundFileOrigin::anyFile);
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

// A recording made before the recorder wrote the byte order into the file
// (a CAF header saying big-endian over the capture's little-endian samples)
// plays from the history as it was captured: the speakers get the sound
// written, sample for sample, and its length is all of it.
TEST_F(VoicePulseTest, ARecordingMadeBeforeTheByteOrderWasWrittenPlaysAsCaptured) {
    QTemporaryDir dir;
    RecordingTool tool(dir.path(), audio::systemInputQueueFactory(), audio::systemAudioPlayerFactory());
    const QByteArray captured = testsupport::speechLikePcm(44100, 2, 1.0, 11, 0.1);
    const std::vector<qint16> written = testsupport::samplesOf(captured);
    ASSERT_TRUE(testsupport::writeAsTheEarlierRecorder(dir.filePath("1765533600.caf"), captured, 44100, 2));

    // What the speakers play, heard at the recording's own rate.
    std::mutex lock;
    QByteArray heard;
    audio::AudioStatus status = audio::kAudioNoError;
    auto listener = audio::systemInputQueueFactory().newInput(
        {44100, 2},
        [&](const char* data, std::size_t size) {
            std::lock_guard guard(lock);
            heard.append(data, qsizetype(size));
        },
        &status);
    ASSERT_TRUE(listener);
    listener->setCurrentDevice("test_speakers");
    ASSERT_EQ(listener->start(), audio::kAudioNoError);
    const auto heardSamples = [&] {
        std::lock_guard guard(lock);
        return testsupport::samplesOf(heard);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !heardSamples().empty(); }, 5000));

    tool.play("1765533600", "caf");
    ASSERT_NE(tool.player(), nullptr);
    EXPECT_FLOAT_EQ(tool.player()->volume(), 1.0f);
    bool ended = false;
    tool.player()->setFinishedHandler([&] { ended = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000)) << "the second of sound never ended";
    EXPECT_NEAR(tool.player()->duration(), 1.0, 1e-6);
    // The player hands the server 20 ms at a time. Each of them is heard
    // sample for sample, in order; the server may cut one where the stream
    // starts or where it fell behind on a loaded machine, so a few may be
    // missing.
    const size_t block = 882 * 2;
    const auto blocksHeard = [&] {
        const std::vector<qint16> now = heardSamples();
        size_t at = size_t(std::find_if(now.begin(), now.end(), [](qint16 s) { return s != 0; }) - now.begin());
        at -= at % 2;
        int found = 0;
        for (size_t from = 0; from + block <= written.size(); from += block) {
            // After where the last one was heard (the server may have played
            // a little of it twice, or fallen silent a while).
            for (size_t o = at > block ? at - block : 0; o + block <= now.size(); o += 2) {
                if (std::equal(written.begin() + std::ptrdiff_t(from), written.begin() + std::ptrdiff_t(from + block),
                               now.begin() + std::ptrdiff_t(o))) {
                    ++found;
                    at = o + block;
                    break;
                }
            }
        }
        return found;
    };
    const int blocks = int(written.size() / block);
    EXPECT_TRUE(QTest::qWaitFor([&] { return blocksHeard() >= blocks - 5; }, 5000))
        << blocksHeard() << " of the " << blocks << " blocks written were heard as written";
    listener->stop();
    tool.stopPlaying();
}

}  // namespace
