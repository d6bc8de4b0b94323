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
//
// On every way out the defaults go back to what the router found at start:
// restoreUserDevices() runs when the event loop quits (the app turns SIGTERM,
// SIGINT and SIGHUP into such a quit) and when the router goes away. Against
// a crash or SIGKILL, a router with a state file writes the user's devices
// there before it first changes anything; the next start finds the file,
// removes a stale aggregate of ours and gives the devices back.
class VtAudioDeviceManager {
public:
    static inline const QString loopbackDeviceName = QStringLiteral("tolkaOutput 2ch");
    static inline const QString aggregateDeviceName = QStringLiteral("Vt Multi-Output");
    static inline const QString aggregateDeviceUID = QStringLiteral("Vt-Multi-Output_UID");
    static constexpr int microphoneVolumeDelayMs = 500;

    // Made on first use with the machine's device system and the default state
    // file; restores the user's devices when the application's event loop quits.
    static VtAudioDeviceManager& shared();
    // The state file of the shared router, in the user's data folder.
    static QString defaultRouteStateFile();
    // At program start: when an earlier run ended without giving the devices
    // back (a crash, SIGKILL), makes the shared router, which does it now.
    // Otherwise touches nothing, not even the sound server.
    static void recoverRouteOfEarlierRun();
    // Without a state file nothing survives a crash (tests of the routes).
    explicit VtAudioDeviceManager(std::unique_ptr<audio::AudioDeviceSystem> deviceWrapper,
                                  const QString& routeStateFile = {});
    virtual ~VtAudioDeviceManager();

    // Removes our aggregate and makes the default input and output what they
    // were when the router started. Nothing happens when the router has not
    // changed any device since start or since the last restore.
    void restoreUserDevices();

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
    // Called before the router changes a default or makes the aggregate.
    void rememberUserDevices();
    void recoverFromEarlierRun();
    void setDefaultInput(const audio::AudioDevice& device);
    void setDefaultOutput(const audio::AudioDevice& device);

    std::unique_ptr<audio::AudioDeviceSystem> deviceWrapper_;
    std::optional<audio::AudioDevice> blackHole_;
    std::optional<audio::AudioDevice> currentOutputdevice_;
    std::optional<audio::AudioDevice> currentInputdevice_;
    std::optional<QString> meetingOriginalOutputUID_;
    std::optional<QString> meetingOriginalInputUID_;
    // The real output the aggregate plays to, besides the loopback.
    std::optional<QString> aggregateRealOutputUID_;
    // The defaults when the router started, and whether it changed anything.
    std::optional<QString> startInputUID_;
    std::optional<QString> startOutputUID_;
    bool changedDevices_ = false;
    QString routeStateFile_;
    MainQueueContext mainQueue_;
};
