#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace audio {

using AudioObjectID = quint32;

// One audio device as the system lists it. A PulseAudio sink is an output
// device whose input side is its monitor; a source is an input-only device.
struct AudioDevice {
    AudioObjectID objectID = 0;
    QString uid;   // stable identifier (the server's device name)
    QString name;  // human-readable name
    bool hasInput = false;
    bool hasOutput = false;
    bool isAggregate = false;  // a device that plays to other devices

    bool operator==(const AudioDevice&) const = default;
};

// What an aggregate multi-output device is made of.
struct AggregateDeviceDescription {
    QString name;
    QString uid;
    QStringList subdeviceUIDs;  // in order
    QString masterUID;          // the clock source
    bool stacked = true;        // every sub-device plays the same stream
};

enum class AudioScope { input, output };

// The system's audio devices: listing, defaults, volume and aggregate devices.
// Every operation answers at once; failures show only in the result.
class AudioDeviceSystem {
public:
    virtual ~AudioDeviceSystem() = default;

    // Every device in the system's order.
    virtual std::vector<AudioDevice> allDevices() = 0;
    virtual std::optional<AudioDevice> defaultInputDevice() = 0;
    virtual std::optional<AudioDevice> defaultOutputDevice() = 0;
    virtual bool setDefaultInputDevice(const AudioDevice& device) = 0;
    virtual bool setDefaultOutputDevice(const AudioDevice& device) = 0;
    // False when the device has no such control or refuses the value.
    virtual bool setVolumeScalar(const AudioDevice& device, int channel, AudioScope scope, float value) = 0;
    // Every channel's volume (1.0 = 100 %, above it amplified) on the input
    // side of the device; none when it has no volume control. Setting what
    // was read gives back exactly the same volume.
    virtual std::optional<std::vector<double>> inputVolumeScalars(const AudioDevice& device) = 0;
    virtual bool setInputVolumeScalars(const AudioDevice& device, const std::vector<double>& channels) = 0;
    virtual std::optional<AudioObjectID> createAggregateDevice(const AggregateDeviceDescription& description) = 0;
    virtual bool destroyAggregateDevice(AudioObjectID objectID) = 0;

    std::vector<AudioDevice> outputDevices();
    std::vector<AudioDevice> aggregateDevices();
    std::optional<AudioDevice> deviceWithUID(const QString& uid);
};

// The machine's own device system (PulseAudio, or PipeWire's pulse server).
std::unique_ptr<AudioDeviceSystem> makeSystemAudioDeviceSystem();

}  // namespace audio
