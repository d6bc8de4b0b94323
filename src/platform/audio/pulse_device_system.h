#pragma once

#include "platform/audio/audio_device_system.h"

namespace audio {

// Devices of the sound server: a sink is an output device whose input side is
// its monitor, a source (other than a monitor) is an input device, and an
// aggregate device is a combine sink. Object IDs tell sinks from sources.
class PulseDeviceSystem : public AudioDeviceSystem {
public:
    std::vector<AudioDevice> allDevices() override;
    std::optional<AudioDevice> defaultInputDevice() override;
    std::optional<AudioDevice> defaultOutputDevice() override;
    bool setDefaultInputDevice(const AudioDevice& device) override;
    bool setDefaultOutputDevice(const AudioDevice& device) override;
    bool setVolumeScalar(const AudioDevice& device, int channel, AudioScope scope, float value) override;
    std::optional<std::vector<double>> inputVolumeScalars(const AudioDevice& device) override;
    bool setInputVolumeScalars(const AudioDevice& device, const std::vector<double>& channels) override;
    std::optional<AudioObjectID> createAggregateDevice(const AggregateDeviceDescription& description) override;
    bool destroyAggregateDevice(AudioObjectID objectID) override;

    // The server's name of the source that captures `uid`: the source itself,
    // or the monitor of a sink. Empty when no device has that UID.
    static QString captureSourceName(const QString& uid);
};

}  // namespace audio
