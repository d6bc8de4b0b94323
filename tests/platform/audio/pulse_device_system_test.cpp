/*
 * Checks the device list, default devices, aggregates and input volumes of PulseDeviceSystem
 * against a test PulseAudio server, and how PulseContext copes with a server that never answers.
 * Most device tests change something through one side and read it back through the other, with
 * pactl as the independent view of the server. The last test stands outside the fixture: it makes
 * its own silent socket and runs the calls in a child process, because the connection is shared
 * within a process.
 */
#include "platform/audio/pulse_context.h"
#include "platform/audio/pulse_device_system.h"
#include "support/pulse_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using audio::PulseDeviceSystem;

// GoogleTest builds this fixture anew for each test, so no test sees a PulseDeviceSystem used by
// another.
class PulseDeviceSystemTest : public PulseTest {
protected:
    PulseDeviceSystem system;

    // An unknown uid is recorded as a failure but does not end the test; the caller gets an empty
    // device instead of reading an optional without a value.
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
    // Joined into one string, because contains() on the list would match whole names and miss
    // "Monitor of" at the start of one.
    EXPECT_FALSE(names.join(",").contains("Monitor of")) << "monitors belong to their sinks";
    EXPECT_TRUE(device("test_speakers").hasOutput);
    EXPECT_FALSE(device("test_microphone").hasOutput);
    EXPECT_EQ(system.defaultOutputDevice()->uid, "test_speakers");
    EXPECT_EQ(system.defaultInputDevice()->uid, "test_microphone");
}

// Setting goes from the sink's device to its monitor source, and reading goes back from the
// monitor to the device. A plain source is refused as output and leaves the default sink alone.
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
    // The server's own module list shows that the sink combines both subdevices, in the order
    // given.
    EXPECT_TRUE(testsupport::pactl({"list", "short", "modules"}).contains("slaves=tolkaOutput_2ch,test_speakers"));

    // Made the default first, so that destroying it has to find another default.
    ASSERT_TRUE(system.setDefaultOutputDevice(aggregates[0]));
    ASSERT_TRUE(system.destroyAggregateDevice(*id));
    EXPECT_TRUE(system.aggregateDevices().empty());
    EXPECT_EQ(defaultSink(), "test_speakers") << "the default goes back to the real output";
    EXPECT_FALSE(system.destroyAggregateDevice(device("test_speakers").objectID)) << "only aggregates";
}

// Each description has one fault: a space in the uid, a space in a subdevice that would start a
// further module argument, and a sink that does not exist. None may leave an aggregate behind.
TEST_F(PulseDeviceSystemTest, BadAggregateDescriptionsAreRefused) {
    EXPECT_FALSE(system.createAggregateDevice({"x", "bad uid", {"test_speakers"}, "", true}));
    EXPECT_FALSE(system.createAggregateDevice({"x", "agg", {"test_speakers slaves=evil"}, "", true}));
    EXPECT_FALSE(system.createAggregateDevice({"x", "agg", {"no_such_sink"}, "", true}));
    EXPECT_TRUE(system.aggregateDevices().empty());
}

TEST_F(PulseDeviceSystemTest, InputVolumeOfTheMicrophone) {
    // Starts from 50% so that the 100% read below can come from the call alone.
    testsupport::pactl({"set-source-volume", "test_microphone", "50%"});
    EXPECT_TRUE(system.setVolumeScalar(device("test_microphone"), 0, audio::AudioScope::input, 1.0f));
    EXPECT_TRUE(testsupport::pactl({"get-source-volume", "test_microphone"}).contains("100%"));
    EXPECT_FALSE(system.setVolumeScalar(device("test_microphone"), 9, audio::AudioScope::input, 1.0f));
}

// A volume read is put back to the server's exact unit, above 100 % and
// per channel included.
TEST_F(PulseDeviceSystemTest, InputVolumesPerChannelComeBackExactly) {
    testsupport::pactl({"set-source-volume", "tolkaOutput_2ch.monitor", "37%", "123%"});
    const QString before = testsupport::pactl({"get-source-volume", "tolkaOutput_2ch.monitor"});
    const auto volumes = system.inputVolumeScalars(device("tolkaOutput_2ch"));
    ASSERT_TRUE(volumes);
    ASSERT_EQ(volumes->size(), 2u);
    EXPECT_NEAR((*volumes)[0], 0.37, 0.001);
    EXPECT_NEAR((*volumes)[1], 1.23, 0.001);
    // Moves both channels away from the values read, or putting them back could pass without doing
    // anything. The count of 2 is one "100%" for each channel.
    ASSERT_TRUE(system.setInputVolumeScalars(device("tolkaOutput_2ch"), {1.0, 1.0}));
    EXPECT_EQ(testsupport::pactl({"get-source-volume", "tolkaOutput_2ch.monitor"}).count("100%"), 2);
    ASSERT_TRUE(system.setInputVolumeScalars(device("tolkaOutput_2ch"), *volumes));
    // Compares pactl's whole text, which gives the raw volume as well as the percentage. With
    // 65536 units to 100%, 37% is about 24248, and being one unit off would already differ.
    EXPECT_EQ(testsupport::pactl({"get-source-volume", "tolkaOutput_2ch.monitor"}), before);
    testsupport::pactl({"set-source-volume", "tolkaOutput_2ch.monitor", "100%"});
    EXPECT_FALSE(system.inputVolumeScalars(audio::AudioDevice{0, "no_such_device", "x", true, false, false}));
}

}  // namespace

// A sound server that takes the connection and never answers (a stuck
// daemon) holds no caller for more than the answer time, and later calls do
// not wait on it again. Run in a fresh child process: the shared connection
// of this one stays on the test server.
TEST(PulseContextDeathTest, AStuckServerHoldsNoCallerLong) {
    // In this style the child starts the test program again and runs this test from its beginning,
    // so the code before EXPECT_EXIT runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const char* const kSocketVariable = "TOLKARO_TEST_STUCK_SOUND_SERVER";
    QTemporaryDir dir;
    int listener = -1;
    // Empty in the parent, which makes the socket and then stores its path. The child inherits the
    // variable, skips this block and uses the parent's socket.
    if (qEnvironmentVariableIsEmpty(kSocketVariable)) {
        ASSERT_TRUE(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath("native"));
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Nothing ever calls accept(): the system completes connections from the backlog, so a
        // client gets connected and then waits for a reply that does not come.
        ASSERT_EQ(::listen(listener, 8), 0);
        qputenv(kSocketVariable, path);
    }
    // PULSE_SERVER is set before the child's first use of the shared context. Exit code 0 needs
    // both calls to come back with nothing, the first within 4 seconds and the second within half
    // a second; the times printed also satisfy the "first" pattern.
    EXPECT_EXIT(
        {
            qputenv("PULSE_SERVER", "unix:" + qgetenv(kSocketVariable));
            QElapsedTimer clock;
            clock.start();
            const bool first = audio::PulseContext::shared().defaults().has_value();
            const qint64 firstMs = clock.restart();
            const bool second = audio::PulseContext::shared().sinks().empty();
            const qint64 secondMs = clock.elapsed();
            std::fprintf(stderr, "first %lld ms, second %lld ms\n", static_cast<long long>(firstMs),
                         static_cast<long long>(secondMs));
            std::exit(!first && second && firstMs < 4000 && secondMs < 500 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "first");
    if (listener >= 0) {
        ::close(listener);
        // Without this, a repeated run in the same process would take itself for the child and use
        // a socket that is gone.
        qunsetenv(kSocketVariable);
    }
}
