#include "platform/audio/fake_audio_device_system.h"
#include "voice/vt_audio_device_manager.h"
#include "voice_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

using audio::AudioDevice;
using audio::FakeAudioDeviceSystem;

// Lets a test keep the fake device system while the router owns its wrapper.
class Forwarding : public audio::AudioDeviceSystem {
public:
    explicit Forwarding(AudioDeviceSystem& target) : t_(target) {}
    std::vector<AudioDevice> allDevices() override { return t_.allDevices(); }
    std::optional<AudioDevice> defaultInputDevice() override { return t_.defaultInputDevice(); }
    std::optional<AudioDevice> defaultOutputDevice() override { return t_.defaultOutputDevice(); }
    bool setDefaultInputDevice(const AudioDevice& d) override { return t_.setDefaultInputDevice(d); }
    bool setDefaultOutputDevice(const AudioDevice& d) override { return t_.setDefaultOutputDevice(d); }
    bool setVolumeScalar(const AudioDevice& d, int c, audio::AudioScope s, float v) override {
        return t_.setVolumeScalar(d, c, s, v);
    }
    std::optional<std::vector<double>> inputVolumeScalars(const AudioDevice& d) override {
        return t_.inputVolumeScalars(d);
    }
    bool setInputVolumeScalars(const AudioDevice& d, const std::vector<double>& v) override {
        return t_.setInputVolumeScalars(d, v);
    }
    std::optional<audio::AudioObjectID> createAggregateDevice(const audio::AggregateDeviceDescription& d) override {
        return t_.createAggregateDevice(d);
    }
    bool destroyAggregateDevice(audio::AudioObjectID id) override { return t_.destroyAggregateDevice(id); }

private:
    AudioDeviceSystem& t_;
};

// A machine with speakers, a built-in microphone and the loopback device;
// the speakers and the microphone are the defaults.
class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake->addDevice("speakers", "Speakers", false, true);
        fake->addDevice("builtin-mic", "Built-in Microphone", true, false);
        fake->addDevice("loopback", "tolkaOutput 2ch", true, true);
        fake->defaultOutputUID = "speakers";
        fake->defaultInputUID = "builtin-mic";
        fake->devicesWithVolumeControl = {"builtin-mic"};
    }

    VtAudioDeviceManager& router() {
        if (!router_) router_ = std::make_unique<VtAudioDeviceManager>(std::make_unique<Forwarding>(system_));
        return *router_;
    }

    int aggregates() { return int(fake->aggregateDevices().size()); }

    void dropRouter() { router_.reset(); }

    FakeAudioDeviceSystem system_;
    FakeAudioDeviceSystem* fake = &system_;
    VoiceLogCapture log;

private:
    std::unique_ptr<VtAudioDeviceManager> router_;
};

TEST_F(RouterTest, ReadsTheDefaultDevicesAtCreation) {
    EXPECT_EQ(router().currentOutputdevice()->uid, "speakers");
    EXPECT_EQ(router().currentInputdevice()->uid, "builtin-mic");
    EXPECT_FALSE(router().blackHole());
}

TEST_F(RouterTest, SystemAudioRoutesTheLoopbackInAndTheAggregateOut) {
    router().switchToSystemAudio();
    ASSERT_EQ(fake->createdAggregates.size(), 1u);
    const auto& d = fake->createdAggregates[0];
    EXPECT_EQ(d.name, "Vt Multi-Output");
    EXPECT_EQ(d.uid, "Vt-Multi-Output_UID");
    EXPECT_EQ(d.subdeviceUIDs, (QStringList{"loopback", "speakers"}));
    EXPECT_EQ(d.masterUID, "loopback");
    EXPECT_TRUE(d.stacked);
    EXPECT_EQ(fake->defaultInputUID, "loopback");
    EXPECT_EQ(fake->defaultOutputUID, "Vt-Multi-Output_UID");
    EXPECT_EQ(log.count("default output"), 1);
}

TEST_F(RouterTest, SwitchingTwiceCreatesTheAggregateOnce) {
    router().switchToSystemAudio();
    router().switchToSystemAudio();
    EXPECT_EQ(fake->createdAggregates.size(), 1u);
    EXPECT_EQ(aggregates(), 1);
}

TEST_F(RouterTest, LeftOverAggregateIsReused) {
    fake->addDevice("Vt-Multi-Output_UID", "Vt Multi-Output", false, true).isAggregate = true;
    router().switchToSystemAudio();
    EXPECT_TRUE(fake->createdAggregates.empty());
    EXPECT_EQ(fake->defaultOutputUID, "Vt-Multi-Output_UID");
}

TEST_F(RouterTest, LoopbackNameMustMatchExactly) {
    fake->removeDevice("loopback");
    fake->addDevice("loopback", "TolkaOutput 2ch", true, true);
    router().switchToSystemAudio();
    EXPECT_TRUE(fake->createdAggregates.empty());
    EXPECT_FALSE(router().blackHole());
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
    EXPECT_EQ(fake->defaultOutputUID, "speakers");
}

TEST_F(RouterTest, MicrophoneRouteRemovesTheAggregateAndRaisesEveryChannelLater) {
    router().switchToSystemAudio();
    router().switchToMicrophone();
    EXPECT_EQ(aggregates(), 0);
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
    EXPECT_EQ(log.count("✅ 切换到麦克风输入：Built-in Microphone"), 1);
    EXPECT_FALSE(fake->log.contains("volumes=builtin-mic/1,1"));
    QTest::qWait(VtAudioDeviceManager::microphoneVolumeDelayMs + 200);
    EXPECT_TRUE(fake->log.contains("volumes=builtin-mic/1,1")) << "both channels, so the balance stays";
    EXPECT_EQ(log.count("🎚️ 已将麦克风输入音量设置为最大"), 1);
}

// The user's own input (named like no microphone) with a volume of its own
// on each channel, a microphone by name beside it, and a router with a state
// file.
class UserInputTest : public RouterTest {
protected:
    void SetUp() override {
        RouterTest::SetUp();
        fake->addDevice("usb_headset", "USB Headset", true, false);
        fake->defaultInputUID = "usb_headset";
        fake->devicesWithVolumeControl = {"builtin-mic", "usb_headset"};
        fake->inputVolumes["usb_headset"] = {0.37, 0.61};
        ASSERT_TRUE(dir.isValid());
    }
    std::unique_ptr<VtAudioDeviceManager> makeRouter() {
        return std::make_unique<VtAudioDeviceManager>(std::make_unique<Forwarding>(system_), stateFile());
    }
    QString stateFile() const { return dir.filePath("route.json"); }
    void expectTheUsersSettings() {
        EXPECT_EQ(fake->defaultInputUID, "usb_headset");
        EXPECT_EQ(fake->defaultOutputUID, "speakers");
        EXPECT_EQ(fake->inputVolumes["usb_headset"], (std::vector<double>{0.37, 0.61}));
        EXPECT_EQ(aggregates(), 0);
        EXPECT_FALSE(QFileInfo::exists(stateFile()));
    }
    QTemporaryDir dir;
};

TEST_F(UserInputTest, EverySessionStopGivesBackTheUsersInputAndItsVolume) {
    auto router = makeRouter();
    struct Case {
        const char* name;
        std::function<void()> start;
        bool waitForTheVolume;
    };
    const Case cases[] = {
        {"microphone", [&] { router->switchToMicrophone(); }, true},
        {"microphone, stopped before the volume was raised", [&] { router->switchToMicrophone(); }, false},
        {"system audio", [&] { router->switchToSystemAudio(); }, false},
        {"meeting", [&] { ASSERT_TRUE(router->prepareMeetingRoute()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.start();
        if (c.waitForTheVolume) {
            QTest::qWait(VtAudioDeviceManager::microphoneVolumeDelayMs + 200);
            EXPECT_EQ(fake->inputVolumes["usb_headset"], (std::vector<double>{1, 1}));
        }
        EXPECT_NE(fake->defaultInputUID, "builtin-mic") << "never a device picked by its name";
        router->restoreUserDevices();
        QTest::qWait(VtAudioDeviceManager::microphoneVolumeDelayMs + 100);
        expectTheUsersSettings();
    }
    // Leaving the program after the sessions changes nothing more.
    fake->log.clear();
    router.reset();
    expectTheUsersSettings();
    EXPECT_FALSE(fake->log.join(' ').contains("input=")) << fake->log.join(' ').toStdString();
}

TEST_F(UserInputTest, TheDevicesOfTheSessionStartComeBackNotThoseOfTheProgramStart) {
    auto router = makeRouter();
    fake->defaultInputUID = "builtin-mic";  // the user switches after the program started
    router->switchToSystemAudio();
    router->restoreUserDevices();
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
}

TEST_F(UserInputTest, AfterACrashTheNextStartGivesTheVolumeBack) {
    auto router = makeRouter();
    router->switchToMicrophone();
    QTest::qWait(VtAudioDeviceManager::microphoneVolumeDelayMs + 200);
    ASSERT_EQ(fake->inputVolumes["usb_headset"], (std::vector<double>{1, 1}));
    // What a crash leaves: the state file, the raised volume.
    QFile file(stateFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray state = file.readAll();
    file.close();
    router.reset();
    fake->inputVolumes["usb_headset"] = {1, 1};
    QFile rewrite(stateFile());
    ASSERT_TRUE(rewrite.open(QIODevice::WriteOnly));
    rewrite.write(state);
    rewrite.close();

    auto next = makeRouter();
    expectTheUsersSettings();
}

TEST_F(RouterTest, MicrophoneWithoutVolumeControlIsReported) {
    fake->devicesWithVolumeControl.clear();
    router().switchToMicrophone();
    QTest::qWait(VtAudioDeviceManager::microphoneVolumeDelayMs + 200);
    EXPECT_EQ(log.count("⚠️ 该麦克风不支持输入音量调节"), 1);
}

TEST_F(RouterTest, NoMicrophoneLeavesTheInputAlone) {
    fake->removeDevice("builtin-mic");
    fake->defaultInputUID = "loopback";
    router().switchToMicrophone();
    EXPECT_EQ(log.count("❌ 未找到麦克风设备"), 1);
    EXPECT_EQ(fake->defaultInputUID, "loopback");
}

TEST_F(RouterTest, FindMicrophoneTakesTheFirstMatchInDeviceOrder) {
    struct Case {
        QStringList names;
        QString expected;
    };
    const Case cases[] = {
        {{"Speakers", "USB MIC"}, "USB MIC"},
        {{"Speakers", "麦克风 (USB)"}, "麦克风 (USB)"},
        {{"Mic Booster Output", "Built-in Microphone"}, "Mic Booster Output"},  // output-only, still taken
        {{"Speakers", "Line In"}, ""},
        {{"Built-in Input"}, ""},
    };
    for (const auto& c : cases) {
        FakeAudioDeviceSystem system;
        for (int i = 0; i < c.names.size(); ++i) system.addDevice(QString::number(i), c.names[i], i > 0, i == 0);
        auto found = VtAudioDeviceManager(std::make_unique<Forwarding>(system)).findMicrophone();
        EXPECT_EQ(found ? found->name : QString(), c.expected) << c.names.join(", ").toStdString();
    }
}

TEST_F(RouterTest, FindMicrophonePassesOverAggregates) {
    fake->devices.insert(fake->devices.begin(), {7, "agg", "Mic Aggregate", true, true, true});
    EXPECT_EQ(router().findMicrophone()->uid, "builtin-mic");
}

TEST_F(RouterTest, MeetingRouteAndRestore) {
    auto uids = router().prepareMeetingRoute();
    ASSERT_TRUE(uids);
    EXPECT_EQ(uids->first, "builtin-mic");
    EXPECT_EQ(uids->second, "loopback");
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
    EXPECT_EQ(fake->defaultOutputUID, "Vt-Multi-Output_UID");
    EXPECT_EQ(router().meetingOriginalOutputUID(), QString("speakers"));
    EXPECT_EQ(router().meetingOriginalInputUID(), QString("builtin-mic"));

    router().restoreMeetingRoute();
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
    EXPECT_EQ(fake->defaultOutputUID, "speakers");
    EXPECT_EQ(aggregates(), 0);
    EXPECT_FALSE(router().meetingOriginalOutputUID());
    EXPECT_FALSE(router().meetingOriginalInputUID());
}

TEST_F(RouterTest, MeetingRouteWithoutLoopbackGivesNothing) {
    fake->removeDevice("loopback");
    EXPECT_FALSE(router().prepareMeetingRoute());
    EXPECT_EQ(router().meetingOriginalOutputUID(), QString("speakers"));
    EXPECT_EQ(fake->defaultOutputUID, "speakers");
}

TEST_F(RouterTest, RestoreWithAVanishedInputTakesTheMicrophoneRoute) {
    fake->addDevice("headset", "Headset", true, false);
    fake->defaultInputUID = "headset";
    ASSERT_TRUE(router().prepareMeetingRoute());
    fake->removeDevice("headset");
    router().restoreMeetingRoute();
    EXPECT_EQ(log.count("✅ 切换到麦克风输入：Built-in Microphone"), 1);
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
    EXPECT_FALSE(router().meetingOriginalInputUID());
}

TEST_F(RouterTest, AggregateGoesAwayWithTheRouter) {
    router().switchToSystemAudio();
    EXPECT_EQ(aggregates(), 1);
    dropRouter();
    EXPECT_EQ(aggregates(), 0);
    EXPECT_TRUE(fake->log.contains("destroy=Vt-Multi-Output_UID"));
}

TEST_F(RouterTest, SynthesisPlaysToTheRealOutputWhileTheAggregateIsDefault) {
    EXPECT_FALSE(router().synthesisOutputDeviceUID());
    router().switchToSystemAudio();
    EXPECT_EQ(router().synthesisOutputDeviceUID(), QString("speakers"));
    router().switchToMicrophone();
    EXPECT_FALSE(router().synthesisOutputDeviceUID());
}

TEST_F(RouterTest, ToSettingAudio) {
    router().toSettingAudio(true, false);
    EXPECT_EQ(fake->defaultInputUID, "loopback");
    router().toSettingAudio(true, true);
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
    router().toSettingAudio(false, false);
    EXPECT_EQ(fake->defaultInputUID, "builtin-mic");
}

}  // namespace
