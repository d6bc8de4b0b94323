#pragma once

#include "platform/audio/audio_device_system.h"
#include "voice/main_queue_context.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Chooses what the recorders hear by changing the system's default devices:
// the microphone route (the user's own input), the system-audio route (the
// loopback device as default input, an aggregate of loopback and real output
// as default output) and the meeting route (the user's input in, aggregate
// out).
//
// Before its first change the router notes what the user had: the default
// input and output and, when the microphone route raises the input's volume,
// that input's volume on every channel. restoreUserDevices() gives all of it
// back exactly and removes the aggregate; the live pages run it when their
// session stops, and it runs when the event loop quits (the app turns
// SIGTERM, SIGINT and SIGHUP into such a quit) and when the router goes away.
// Against a crash or SIGKILL, a router with a state file writes what it noted
// there before it changes anything; the next start finds the file, removes a
// stale aggregate of ours and gives the rest back.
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

    // Removes our aggregate, gives back the input volume the microphone route
    // raised and makes the default input and output what they were before
    // the router's first change. Nothing happens when the router has changed
    // nothing since start or since the last restore. What a session's stop
    // runs.
    void restoreUserDevices();
    // True while the router holds a change the user has not got back.
    bool hasChangedDevices() const { return changedDevices_; }

    virtual void prepare();
    virtual void switchToSystemAudio();
    virtual void switchToMicrophone();
    // The first device whose name says it is a microphone.
    virtual std::optional<audio::AudioDevice> findMicrophone();
    // The input the user chose: the default input the router found before
    // its first change (or the default input now), unless that is not a
    // microphone (the loopback, a sink's monitor); then findMicrophone().
    std::optional<audio::AudioDevice> userMicrophone();
    // (microphone UID, loopback UID), or nothing when either is missing.
    std::optional<std::pair<QString, QString>> prepareMeetingRoute();
    void restoreMeetingRoute();
    // Whether the loopback device (installed by scripts/install-loopback) is there.
    bool hasLoopbackDevice();
    // What a page says when a route needs the loopback device and it is missing.
    static QString loopbackMissingMessage();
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
    // What the user had before the router's first change.
    struct UserDevices {
        std::optional<QString> inputUID;
        std::optional<QString> outputUID;
        // The input whose volume the microphone route raised, and its volume
        // per channel before that.
        std::optional<QString> raisedInputUID;
        std::vector<double> inputVolumes;
    };

    std::optional<audio::AudioDevice> ourAggregate();
    // Called before the router changes a default, a volume or makes the aggregate.
    void rememberUserDevices();
    void writeRouteState();
    void recoverFromEarlierRun();
    void giveBack(const UserDevices& saved);
    void raiseInputVolume(const audio::AudioDevice& device);
    static bool isMicrophoneCandidate(const audio::AudioDevice& device);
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
    UserDevices saved_;
    bool changedDevices_ = false;
    // A pending volume raise runs only while this is unchanged.
    quint64 routeGeneration_ = 0;
    QString routeStateFile_;
    MainQueueContext mainQueue_;
};
