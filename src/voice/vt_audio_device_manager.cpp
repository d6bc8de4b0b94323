#include "voice/vt_audio_device_manager.h"

#include "voice/voice_log.h"


using audio::AudioDevice;

VtAudioDeviceManager& VtAudioDeviceManager::shared() {
    static VtAudioDeviceManager instance(audio::makeSystemAudioDeviceSystem());
    return instance;
}

VtAudioDeviceManager::VtAudioDeviceManager(std::unique_ptr<audio::AudioDeviceSystem> deviceWrapper)
    : deviceWrapper_(std::move(deviceWrapper)) {
    currentOutputdevice_ = deviceWrapper_->defaultOutputDevice();
    currentInputdevice_ = deviceWrapper_->defaultInputDevice();
}

VtAudioDeviceManager::~VtAudioDeviceManager() {
    // The aggregate is ours: leave no device behind when the program ends.
    destroyMultiOutputDevice();
}

std::optional<AudioDevice> VtAudioDeviceManager::ourAggregate() {
    for (auto& d : deviceWrapper_->aggregateDevices())
        if (!d.uid.isEmpty() && d.uid == aggregateDeviceUID) return d;
    return std::nullopt;
}

void VtAudioDeviceManager::prepare() {
    currentOutputdevice_ = deviceWrapper_->defaultOutputDevice();
    currentInputdevice_ = deviceWrapper_->defaultInputDevice();
    auto aggregate = ourAggregate();
    blackHole_.reset();
    for (auto& d : deviceWrapper_->outputDevices()) {
        if (d.name == loopbackDeviceName) {
            blackHole_ = d;
            break;
        }
    }
    if (!aggregate && currentOutputdevice_ && blackHole_ && !currentOutputdevice_->uid.isEmpty() &&
        !blackHole_->uid.isEmpty())
        createMultiOutputDevice(blackHole_->uid, currentOutputdevice_->uid, aggregateDeviceUID);
}

void VtAudioDeviceManager::createMultiOutputDevice(const QString& loopbackUID, const QString& outputUID,
                                                   const QString& aggregateUID) {
    audio::AggregateDeviceDescription description;
    description.name = aggregateDeviceName;
    description.uid = aggregateUID;
    description.subdeviceUIDs = {loopbackUID, outputUID};
    description.masterUID = loopbackUID;
    description.stacked = true;
    if (deviceWrapper_->createAggregateDevice(description)) aggregateRealOutputUID_ = outputUID;
}

void VtAudioDeviceManager::destroyMultiOutputDevice() {
    if (auto aggregate = ourAggregate()) deviceWrapper_->destroyAggregateDevice(aggregate->objectID);
    aggregateRealOutputUID_.reset();
}

void VtAudioDeviceManager::switchToSystemAudio() {
    prepare();
    auto aggregates = deviceWrapper_->aggregateDevices();
    if (blackHole_) deviceWrapper_->setDefaultInputDevice(*blackHole_);
    for (auto& d : aggregates) {
        if (d.uid == aggregateDeviceUID) {
            voiceLog(QStringLiteral("default output"));
            deviceWrapper_->setDefaultOutputDevice(d);
        }
    }
}

void VtAudioDeviceManager::switchToMicrophone() {
    destroyMultiOutputDevice();
    auto mic = findMicrophone();
    if (!mic) {
        voiceLog(QStringLiteral("❌ 未找到麦克风设备"));
        return;
    }
    deviceWrapper_->setDefaultInputDevice(*mic);
    voiceLog(QStringLiteral("✅ 切换到麦克风输入：") + mic->name);
    AudioDevice device = *mic;
    mainQueue_.postAfter(microphoneVolumeDelayMs, [this, device] {
        if (deviceWrapper_->setVolumeScalar(device, 0, audio::AudioScope::input, 1.0f))
            voiceLog(QStringLiteral("🎚️ 已将麦克风输入音量设置为最大"));
        else
            voiceLog(QStringLiteral("⚠️ 该麦克风不支持输入音量调节"));
    });
}

std::optional<AudioDevice> VtAudioDeviceManager::findMicrophone() {
    for (auto& d : deviceWrapper_->allDevices()) {
        if (d.isAggregate) continue;
        QString name = d.name.toLower();
        if (name.contains(QStringLiteral("microphone")) || name.contains(QStringLiteral("mic")) ||
            name.contains(QStringLiteral("麦克风")) ||
            (name.contains(QStringLiteral("built-in")) && name.contains(QStringLiteral("microphone"))))
            return d;
    }
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> VtAudioDeviceManager::prepareMeetingRoute() {
    currentOutputdevice_ = deviceWrapper_->defaultOutputDevice();
    currentInputdevice_ = deviceWrapper_->defaultInputDevice();
    meetingOriginalOutputUID_.reset();
    meetingOriginalInputUID_.reset();
    if (currentOutputdevice_ && !currentOutputdevice_->uid.isEmpty())
        meetingOriginalOutputUID_ = currentOutputdevice_->uid;
    if (currentInputdevice_ && !currentInputdevice_->uid.isEmpty())
        meetingOriginalInputUID_ = currentInputdevice_->uid;
    prepare();
    auto mic = findMicrophone();
    if (!mic || mic->uid.isEmpty() || !blackHole_ || blackHole_->uid.isEmpty()) return std::nullopt;
    deviceWrapper_->setDefaultInputDevice(*mic);
    if (auto aggregate = ourAggregate()) deviceWrapper_->setDefaultOutputDevice(*aggregate);
    return std::make_pair(mic->uid, blackHole_->uid);
}

void VtAudioDeviceManager::restoreMeetingRoute() {
    std::optional<AudioDevice> input;
    if (meetingOriginalInputUID_) input = deviceWrapper_->deviceWithUID(*meetingOriginalInputUID_);
    if (input)
        deviceWrapper_->setDefaultInputDevice(*input);
    else
        switchToMicrophone();
    if (meetingOriginalOutputUID_) {
        if (auto output = deviceWrapper_->deviceWithUID(*meetingOriginalOutputUID_))
            deviceWrapper_->setDefaultOutputDevice(*output);
    }
    destroyMultiOutputDevice();
    meetingOriginalInputUID_.reset();
    meetingOriginalOutputUID_.reset();
}

void VtAudioDeviceManager::toSettingAudio(bool systemAudio, bool isMicRelay) {
    if (systemAudio && !isMicRelay)
        switchToSystemAudio();
    else
        switchToMicrophone();
}

std::optional<QString> VtAudioDeviceManager::synthesisOutputDeviceUID() {
    auto output = deviceWrapper_->defaultOutputDevice();
    if (!output || output->uid != aggregateDeviceUID) return std::nullopt;
    if (aggregateRealOutputUID_ && deviceWrapper_->deviceWithUID(*aggregateRealOutputUID_))
        return aggregateRealOutputUID_;
    // An aggregate left from an earlier run: any real output but the loopback.
    for (auto& d : deviceWrapper_->outputDevices())
        if (!d.isAggregate && d.name != loopbackDeviceName) return d.uid;
    return std::nullopt;
}
