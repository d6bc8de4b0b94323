#include "platform/audio/fake_audio_device_system.h"

namespace audio {

AudioDevice& FakeAudioDeviceSystem::addDevice(const QString& uid, const QString& name, bool hasInput, bool hasOutput) {
    devices.push_back({nextID_++, uid, name, hasInput, hasOutput, false});
    return devices.back();
}

void FakeAudioDeviceSystem::removeDevice(const QString& uid) {
    std::erase_if(devices, [&](auto& d) { return d.uid == uid; });
}

bool FakeAudioDeviceSystem::setDefaultInputDevice(const AudioDevice& device) {
    if (!deviceWithUID(device.uid) || !device.hasInput) return false;
    defaultInputUID = device.uid;
    log << QStringLiteral("input=") + device.uid;
    return true;
}

bool FakeAudioDeviceSystem::setDefaultOutputDevice(const AudioDevice& device) {
    if (!deviceWithUID(device.uid) || !device.hasOutput) return false;
    defaultOutputUID = device.uid;
    log << QStringLiteral("output=") + device.uid;
    return true;
}

bool FakeAudioDeviceSystem::setVolumeScalar(const AudioDevice& device, int channel, AudioScope scope, float value) {
    log << QStringLiteral("volume=%1/%2/%3/%4")
               .arg(device.uid)
               .arg(channel)
               .arg(scope == AudioScope::input ? "input" : "output")
               .arg(double(value));
    return devicesWithVolumeControl.contains(device.uid);
}

std::optional<AudioObjectID> FakeAudioDeviceSystem::createAggregateDevice(const AggregateDeviceDescription& d) {
    for (auto& uid : d.subdeviceUIDs)
        if (!deviceWithUID(uid)) return std::nullopt;
    createdAggregates.push_back(d);
    auto& device = addDevice(d.uid, d.name, false, true);
    device.isAggregate = true;
    log << QStringLiteral("create=") + d.uid;
    return device.objectID;
}

bool FakeAudioDeviceSystem::destroyAggregateDevice(AudioObjectID objectID) {
    for (auto& d : devices) {
        if (d.objectID != objectID || !d.isAggregate) continue;
        log << QStringLiteral("destroy=") + d.uid;
        if (defaultOutputUID == d.uid) defaultOutputUID.clear();
        QString uid = d.uid;
        removeDevice(uid);
        return true;
    }
    return false;
}

}  // namespace audio
