#include "platform/audio/pulse_device_system.h"
#include "support/pulse_fixture.h"

namespace {

using audio::PulseDeviceSystem;

class PulseDeviceSystemTest : public PulseTest {
protected:
    PulseDeviceSystem system;

    audio::AudioDevice device(const QString& uid) {
        auto d = system.deviceWithUID(uid);
        EXPECT_TRUE(d) << uid.toStdString();
        return d.value_or(audio::AudioDevice{});
    }
};

TEST_F(PulseDeviceSystemTest, ListsSinksAsOutputsAndSourcesAsInputs) {
    auto all = system.allDevices();
    QStringList names;
    for (auto& d : all) names << d.name;
    EXPECT_TRUE(names.contains("Test Speakers"));
    EXPECT_TRUE(names.contains("Test Microphone"));
    EXPECT_TRUE(names.contains("tolkaOutput 2ch"));
    EXPECT_FALSE(names.join(",").contains("Monitor of")) << "monitors belong to their sinks";
    EXPECT_TRUE(device("test_speakers").hasOutput);
    EXPECT_FALSE(device("test_microphone").hasOutput);
    EXPECT_EQ(system.defaultOutputDevice()->uid, "test_speakers");
    EXPECT_EQ(system.defaultInputDevice()->uid, "test_microphone");
}

TEST_F(PulseDeviceSystemTest, LoopbackAsDefaultInputMeansItsMonitor) {
    ASSERT_TRUE(system.setDefaultInputDevice(device("tolkaOutput_2ch")));
    EXPECT_EQ(defaultSource(), "tolkaOutput_2ch.monitor");
    EXPECT_EQ(system.defaultInputDevice()->name, "tolkaOutput 2ch");
    EXPECT_FALSE(system.setDefaultOutputDevice(device("test_microphone")));
    EXPECT_EQ(defaultSink(), "test_speakers");
}

TEST_F(PulseDeviceSystemTest, AggregateIsACombineSinkOverItsSubdevices) {
    audio::AggregateDeviceDescription d{"Vt Multi-Output", "Vt-Multi-Output_UID",
                                        {"tolkaOutput_2ch", "test_speakers"}, "tolkaOutput_2ch", true};
    auto id = system.createAggregateDevice(d);
    ASSERT_TRUE(id);
    auto aggregates = system.aggregateDevices();
    ASSERT_EQ(aggregates.size(), 1u);
    EXPECT_EQ(aggregates[0].name, "Vt Multi-Output");
    EXPECT_EQ(aggregates[0].objectID, *id);
    EXPECT_TRUE(testsupport::pactl({"list", "short", "modules"}).contains("slaves=tolkaOutput_2ch,test_speakers"));

    ASSERT_TRUE(system.setDefaultOutputDevice(aggregates[0]));
    ASSERT_TRUE(system.destroyAggregateDevice(*id));
    EXPECT_TRUE(system.aggregateDevices().empty());
    EXPECT_EQ(defaultSink(), "test_speakers") << "the default goes back to the real output";
    EXPECT_FALSE(system.destroyAggregateDevice(device("test_speakers").objectID)) << "only aggregates";
}

TEST_F(PulseDeviceSystemTest, BadAggregateDescriptionsAreRefused) {
    EXPECT_FALSE(system.createAggregateDevice({"x", "bad uid", {"test_speakers"}, "", true}));
    EXPECT_FALSE(system.createAggregateDevice({"x", "agg", {"test_speakers slaves=evil"}, "", true}));
    EXPECT_FALSE(system.createAggregateDevice({"x", "agg", {"no_such_sink"}, "", true}));
    EXPECT_TRUE(system.aggregateDevices().empty());
}

TEST_F(PulseDeviceSystemTest, InputVolumeOfTheMicrophone) {
    testsupport::pactl({"set-source-volume", "test_microphone", "50%"});
    EXPECT_TRUE(system.setVolumeScalar(device("test_microphone"), 0, audio::AudioScope::input, 1.0f));
    EXPECT_TRUE(testsupport::pactl({"get-source-volume", "test_microphone"}).contains("100%"));
    EXPECT_FALSE(system.setVolumeScalar(device("test_microphone"), 9, audio::AudioScope::input, 1.0f));
}

}  // namespace
