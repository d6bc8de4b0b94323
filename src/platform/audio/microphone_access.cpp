#include "platform/audio/microphone_access.h"

#include <QAudioDevice>
#include <QMediaDevices>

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

AudioAuthorizationStatus AudioInputMicrophoneAccess::authorizationStatus() {
    return QMediaDevices::audioInputs().isEmpty() ? AudioAuthorizationStatus::denied
                                                  : AudioAuthorizationStatus::authorized;
}

void AudioInputMicrophoneAccess::requestAccess(std::function<void(bool)> answer) {
    const bool granted = !QMediaDevices::audioInputs().isEmpty();
    if (answer) answer(granted);
}
