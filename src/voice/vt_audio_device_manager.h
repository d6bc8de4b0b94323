#pragma once

#include "platform/audio/audio_device_system.h"
#include "voice/main_queue_context.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>

// Chooses what the recorders hear by changing the system's default devices:
// the microphone route, the system-audio route (the loopback device as
// default input, an aggregate of loopback and real output as default output)
// and the meeting route (microphone in, aggregate out). The aggregate device
// this router creates is removed when the microphone route or the user's
// devices are restored, and when the router goes away with the program.
class VtAudioDeviceManager {
public:
    static inline const QString loopbackDeviceName = QStringLiteral("tolkaOutput 2ch");
    static inline const QString aggregateDeviceName = QStringLiteral("Vt Multi-Output");
    static inline const QString aggregateDeviceUID = QStringLiteral("Vt-Multi-Output_UID");
    static constexpr int microphoneVolumeDelayMs = 500;

    static VtAudioDeviceManager& shared();
    explicit VtAudioDeviceManager(std::unique_ptr<audio::AudioDeviceSystem> deviceWrapper);
    virtual ~VtAudioDeviceManager();

    virtual void prepare();
    virtual void switchToSystemAudio();
    virtual void switchToMicrophone();
    virtual std::optional<audio::AudioDevice> findMicrophone();
    // (microphone UID, loopback UID), or nothing when either is missing.
    std::optional<std::pair<QString, QString>> prepareMeetingRoute();
    void restoreMeetingRoute();
    // Unused by the pages; kept for callers that hold the relay flag.
    void toSettingAudio(bool systemAudio, bool isMicRelay);

    // Where the program's own sound (a synthesised translation) must play:
    // the real output when the default output is the aggregate, which would
    // otherwise carry that sound into the loopback capture. Nothing means the
    // default output is safe.
    std::optional<QString> synthesisOutputDeviceUID();

    audio::AudioDeviceSystem& deviceWrapper() { return *deviceWrapper_; }
    const std::optional<audio::AudioDevice>& blackHole() const { return blackHole_; }
    const std::optional<audio::AudioDevice>& currentOutputdevice() const { return currentOutputdevice_; }
    const std::optional<audio::AudioDevice>& currentInputdevice() const { return currentInputdevice_; }
    const std::optional<QString>& meetingOriginalOutputUID() const { return meetingOriginalOutputUID_; }
    const std::optional<QString>& meetingOriginalInputUID() const { return meetingOriginalInputUID_; }

    void createMultiOutputDevice(const QString& loopbackUID, const QString& outputUID, const QString& aggregateUID);
    void destroyMultiOutputDevice();

private:
    std::optional<audio::AudioDevice> ourAggregate();

    std::unique_ptr<audio::AudioDeviceSystem> deviceWrapper_;
    std::optional<audio::AudioDevice> blackHole_;
    std::optional<audio::AudioDevice> currentOutputdevice_;
    std::optional<audio::AudioDevice> currentInputdevice_;
    std::optional<QString> meetingOriginalOutputUID_;
    std::optional<QString> meetingOriginalInputUID_;
    // The real output the aggregate plays to, besides the loopback.
    std::optional<QString> aggregateRealOutputUID_;
    MainQueueContext mainQueue_;
};
