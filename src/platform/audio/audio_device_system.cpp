/*
 * Filters a fresh allDevices() list on each call, so results are copies in the system's order and
 * nothing is cached here.
 */
#include "platform/audio/audio_device_system.h"

namespace audio {

std::vector<AudioDevice> AudioDeviceSystem::outputDevices() {
    std::vector<AudioDevice> result;
    for (auto& d : allDevices())
        if (d.hasOutput) result.push_back(d);
    return result;
}

std::vector<AudioDevice> AudioDeviceSystem::aggregateDevices() {
    std::vector<AudioDevice> result;
    for (auto& d : allDevices())
        if (d.isAggregate) result.push_back(d);
    return result;
}

std::optional<AudioDevice> AudioDeviceSystem::deviceWithUID(const QString& uid) {
    // The first match wins if a UID occurs twice.
    for (auto& d : allDevices())
        if (d.uid == uid) return d;
    return std::nullopt;
}

}  // namespace audio
