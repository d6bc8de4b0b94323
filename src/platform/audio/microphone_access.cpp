#include "platform/audio/microphone_access.h"

#include "platform/audio/pulse_context.h"

#include <algorithm>

namespace {

std::unique_ptr<MicrophoneAccess>& slot() {
    static std::unique_ptr<MicrophoneAccess> access;
    return access;
}

}  // namespace

MicrophoneAccess& MicrophoneAccess::shared() {
    if (!slot()) slot() = std::make_unique<AudioInputMicrophoneAccess>();
    return *slot();
}

void MicrophoneAccess::setShared(std::unique_ptr<MicrophoneAccess> access) { slot() = std::move(access); }

namespace {

// An input that is not a sink's monitor: something that records the room.
bool hasInputSource() {
    const auto sources = audio::PulseContext::shared().sources();
    return std::any_of(sources.begin(), sources.end(), [](const audio::PulseSource& s) { return !s.isMonitor; });
}

}  // namespace

AudioAuthorizationStatus AudioInputMicrophoneAccess::authorizationStatus() {
    return hasInputSource() ? AudioAuthorizationStatus::authorized : AudioAuthorizationStatus::denied;
}

void AudioInputMicrophoneAccess::requestAccess(std::function<void(bool)> answer) {
    const bool granted = hasInputSource();
    if (answer) answer(granted);
}
