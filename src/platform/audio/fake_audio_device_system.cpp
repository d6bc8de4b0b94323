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

std::optional<std::vector<double>> FakeAudioDeviceSystem::inputVolumeScalars(const AudioDevice& device) {
    if (!devicesWithVolumeControl.contains(device.uid)) return std::nullopt;
    auto it = inputVolumes.find(device.uid);
    if (it == inputVolumes.end()) it = inputVolumes.emplace(device.uid, std::vector<double>{0.5, 0.5}).first;
    return it->second;
}

bool FakeAudioDeviceSystem::setInputVolumeScalars(const AudioDevice& device, const std::vector<double>& channels) {
    QStringList values;
    for (double v : channels) values << QString::number(v);
    log << QStringLiteral("volumes=%1/%2").arg(device.uid, values.join(QLatin1Char(',')));
    if (!devicesWithVolumeControl.contains(device.uid)) return false;
    inputVolumes[device.uid] = channels;
    return true;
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
