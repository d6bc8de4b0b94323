#pragma once

#include <functional>
#include <memory>

// The system's answer to "may this program record audio?". Linux has no
// permission prompt: the backend over the audio system says authorised when
// an input source exists and denied when none does. Tests install their own.
enum class AudioAuthorizationStatus { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

class MicrophoneAccess {
public:
    virtual ~MicrophoneAccess() = default;
    virtual AudioAuthorizationStatus authorizationStatus() = 0;
    // Asks for access; the answer may come on another thread.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

    // The process's backend (the sound server's sources unless replaced).
    static MicrophoneAccess& shared();
    static void setShared(std::unique_ptr<MicrophoneAccess> access);
};

// Over the sound server: an input source that is no monitor means authorised.
class AudioInputMicrophoneAccess : public MicrophoneAccess {
public:
    AudioAuthorizationStatus authorizationStatus() override;
    // Answers at once with whether an input device exists.
    void requestAccess(std::function<void(bool granted)> answer) override;
};
