#pragma once

#include "platform/audio/audio_device_system.h"

#include <QStringList>
#include <map>

namespace audio {

// In-memory device system for tests: devices are added by the test, the
// defaults and aggregates change as the real system's would, and every change
// is written to `log`.
class FakeAudioDeviceSystem : public AudioDeviceSystem {
public:
    AudioDevice& addDevice(const QString& uid, const QString& name, bool hasInput, bool hasOutput);
    void removeDevice(const QString& uid);

    std::vector<AudioDevice> allDevices() override { return devices; }
    std::optional<AudioDevice> defaultInputDevice() override { return deviceWithUID(defaultInputUID); }
    std::optional<AudioDevice> defaultOutputDevice() override { return deviceWithUID(defaultOutputUID); }
    bool setDefaultInputDevice(const AudioDevice& device) override;
    bool setDefaultOutputDevice(const AudioDevice& device) override;
    bool setVolumeScalar(const AudioDevice& device, int channel, AudioScope scope, float value) override;
    std::optional<std::vector<double>> inputVolumeScalars(const AudioDevice& device) override;
    bool setInputVolumeScalars(const AudioDevice& device, const std::vector<double>& channels) override;
    std::optional<AudioObjectID> createAggregateDevice(const AggregateDeviceDescription& description) override;
    bool destroyAggregateDevice(AudioObjectID objectID) override;

    std::vector<AudioDevice> devices;
    QString defaultInputUID;
    QString defaultOutputUID;
    QStringList devicesWithVolumeControl;
    // Input volumes per channel of the devices with a volume control; two
    // channels at 0.5 when a test sets none.
    std::map<QString, std::vector<double>> inputVolumes;
    std::vector<AggregateDeviceDescription> createdAggregates;
    QStringList log;

private:
    AudioObjectID nextID_ = 100;
};

}  // namespace audio
