#include "voice/vt_audio_device_manager.h"

#include "voice/voice_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

using audio::AudioDevice;

VtAudioDeviceManager& VtAudioDeviceManager::shared() {
    static VtAudioDeviceManager instance(audio::makeSystemAudioDeviceSystem(), defaultRouteStateFile());
    static const bool restoresOnQuit = [] {
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { instance.restoreUserDevices(); });
        return true;
    }();
    (void)restoresOnQuit;
    return instance;
}

QString VtAudioDeviceManager::defaultRouteStateFile() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("tolkaro/audio-route.json"));
}

void VtAudioDeviceManager::recoverRouteOfEarlierRun() {
    const QString state = defaultRouteStateFile();
    if (!state.isEmpty() && QFileInfo::exists(state)) shared();
}

VtAudioDeviceManager::VtAudioDeviceManager(std::unique_ptr<audio::AudioDeviceSystem> deviceWrapper,
                                           const QString& routeStateFile)
    : deviceWrapper_(std::move(deviceWrapper)), routeStateFile_(routeStateFile) {
    recoverFromEarlierRun();
    currentOutputdevice_ = deviceWrapper_->defaultOutputDevice();
    currentInputdevice_ = deviceWrapper_->defaultInputDevice();
    if (currentInputdevice_ && !currentInputdevice_->uid.isEmpty()) startInputUID_ = currentInputdevice_->uid;
    if (currentOutputdevice_ && !currentOutputdevice_->uid.isEmpty()) startOutputUID_ = currentOutputdevice_->uid;
}

VtAudioDeviceManager::~VtAudioDeviceManager() {
    // Leave no device of ours behind and give the user's defaults back.
    restoreUserDevices();
    destroyMultiOutputDevice();
}

void VtAudioDeviceManager::rememberUserDevices() {
    if (changedDevices_) return;
    changedDevices_ = true;
    if (routeStateFile_.isEmpty()) return;
    QDir().mkpath(QFileInfo(routeStateFile_).path());
    nlohmann::json state = {{"aggregateUID", aggregateDeviceUID.toStdString()}};
    if (startInputUID_) state["inputUID"] = startInputUID_->toStdString();
    if (startOutputUID_) state["outputUID"] = startOutputUID_->toStdString();
    QSaveFile file(routeStateFile_);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QByteArray::fromStdString(state.dump()));
        if (!file.commit()) voiceLog(QStringLiteral("⚠️ 无法保存音频设备状态：") + routeStateFile_);
    }
}

void VtAudioDeviceManager::recoverFromEarlierRun() {
    if (routeStateFile_.isEmpty() || !QFileInfo::exists(routeStateFile_)) return;
    QFile file(routeStateFile_);
    nlohmann::json state;
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        state = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    }
    voiceLog(QStringLiteral("上次运行没有还原音频设备，现在还原"));
    destroyMultiOutputDevice();
    auto uidOf = [&](const char* key) -> std::optional<QString> {
        if (state.is_object() && state.contains(key) && state[key].is_string())
            return QString::fromStdString(state[key].get<std::string>());
        return std::nullopt;
    };
    if (auto uid = uidOf("inputUID"))
        if (auto device = deviceWrapper_->deviceWithUID(*uid)) deviceWrapper_->setDefaultInputDevice(*device);
    if (auto uid = uidOf("outputUID"))
        if (auto device = deviceWrapper_->deviceWithUID(*uid)) deviceWrapper_->setDefaultOutputDevice(*device);
    QFile::remove(routeStateFile_);
}

void VtAudioDeviceManager::restoreUserDevices() {
    if (!changedDevices_) return;
    destroyMultiOutputDevice();
    if (startInputUID_)
        if (auto device = deviceWrapper_->deviceWithUID(*startInputUID_)) deviceWrapper_->setDefaultInputDevice(*device);
    if (startOutputUID_)
        if (auto device = deviceWrapper_->deviceWithUID(*startOutputUID_))
            deviceWrapper_->setDefaultOutputDevice(*device);
    changedDevices_ = false;
    if (!routeStateFile_.isEmpty()) QFile::remove(routeStateFile_);
}

void VtAudioDeviceManager::setDefaultInput(const AudioDevice& device) {
    rememberUserDevices();
    deviceWrapper_->setDefaultInputDevice(device);
}

void VtAudioDeviceManager::setDefaultOutput(const AudioDevice& device) {
    rememberUserDevices();
    deviceWrapper_->setDefaultOutputDevice(device);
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
    rememberUserDevices();
    if (deviceWrapper_->createAggregateDevice(description)) aggregateRealOutputUID_ = outputUID;
}

void VtAudioDeviceManager::destroyMultiOutputDevice() {
    if (auto aggregate = ourAggregate()) deviceWrapper_->destroyAggregateDevice(aggregate->objectID);
    aggregateRealOutputUID_.reset();
}

void VtAudioDeviceManager::switchToSystemAudio() {
    prepare();
    auto aggregates = deviceWrapper_->aggregateDevices();
    if (blackHole_) setDefaultInput(*blackHole_);
    for (auto& d : aggregates) {
        if (d.uid == aggregateDeviceUID) {
            voiceLog(QStringLiteral("default output"));
            setDefaultOutput(d);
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
    setDefaultInput(*mic);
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
    setDefaultInput(*mic);
    if (auto aggregate = ourAggregate()) setDefaultOutput(*aggregate);
    return std::make_pair(mic->uid, blackHole_->uid);
}

void VtAudioDeviceManager::restoreMeetingRoute() {
    std::optional<AudioDevice> input;
    if (meetingOriginalInputUID_) input = deviceWrapper_->deviceWithUID(*meetingOriginalInputUID_);
    if (input)
        setDefaultInput(*input);
    else
        switchToMicrophone();
    if (meetingOriginalOutputUID_) {
        if (auto output = deviceWrapper_->deviceWithUID(*meetingOriginalOutputUID_))
            setDefaultOutput(*output);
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
