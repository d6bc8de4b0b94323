/*
 * Reroutes the system's default audio devices and later puts the user's own back. The route
 * methods start from prepare or restoreUserDevices and choose a microphone through userMicrophone.
 * Their changes go through helpers that first call rememberUserDevices, which takes one snapshot
 * into saved_ and the state file and then does nothing until that snapshot is given back.
 * restoreUserDevices replays the snapshot through giveBack and clears it, so the next change takes
 * a fresh one. The constructor replays a leftover state file the same way before it reads any
 * defaults.
 */
#include "voice/vt_audio_device_manager.h"

#include "common/json_helpers.h"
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
    // Runs once, on the first call, so the QCoreApplication must exist by then for the quit
    // handler to be connected. It follows `instance` because the handler uses it.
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
    // An empty path turns persistence off: writing, recovery and removal of the state file all
    // check for it.
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("tolkaro/audio-route.json"));
}

void VtAudioDeviceManager::recoverRouteOfEarlierRun() {
    const QString state = defaultRouteStateFile();
    // The file exists only between a first change and its restore, so finding it means a restore
    // did not finish. The constructor behind shared() does the recovery.
    if (!state.isEmpty() && QFileInfo::exists(state)) shared();
}

VtAudioDeviceManager::VtAudioDeviceManager(std::unique_ptr<audio::AudioDeviceSystem> deviceWrapper,
                                           const QString& routeStateFile)
    : deviceWrapper_(std::move(deviceWrapper)), routeStateFile_(routeStateFile) {
    // Must precede the two reads below, or they could pick up a stale aggregate or loopback as the
    // user's devices.
    recoverFromEarlierRun();
    currentOutputdevice_ = deviceWrapper_->defaultOutputDevice();
    currentInputdevice_ = deviceWrapper_->defaultInputDevice();
}

VtAudioDeviceManager::~VtAudioDeviceManager() {
    // Leave no device of ours behind and give the user's defaults back.
    restoreUserDevices();
    // restoreUserDevices returns early when no change is noted, so an aggregate that exists
    // without one is removed here.
    destroyMultiOutputDevice();
}

namespace {

// An empty UID counts as no device, since it could not be looked up again later.
std::optional<QString> uidOf(const std::optional<AudioDevice>& device) {
    if (device && !device->uid.isEmpty()) return device->uid;
    return std::nullopt;
}

}  // namespace

void VtAudioDeviceManager::rememberUserDevices() {
    // Only the first change may take the snapshot. In switchToSystemAudio the input becomes the
    // loopback before the output is set; a second snapshot at that point would save the loopback
    // as the user's input.
    if (changedDevices_) return;
    changedDevices_ = true;
    // What the user has now, not what there was when the program started:
    // the user may have chosen another device in between.
    saved_ = {};
    saved_.inputUID = uidOf(deviceWrapper_->defaultInputDevice());
    saved_.outputUID = uidOf(deviceWrapper_->defaultOutputDevice());
    // Written before the caller touches a device, so a crash right after the change still finds
    // the file.
    writeRouteState();
}

void VtAudioDeviceManager::writeRouteState() {
    if (routeStateFile_.isEmpty()) return;
    QDir().mkpath(QFileInfo(routeStateFile_).path());
    nlohmann::json state = {{"aggregateUID", aggregateDeviceUID.toStdString()}};
    if (saved_.inputUID) state["inputUID"] = saved_.inputUID->toStdString();
    if (saved_.outputUID) state["outputUID"] = saved_.outputUID->toStdString();
    // The volumes mean nothing without the device they belong to, so the two are written together
    // or not at all.
    if (saved_.raisedInputUID) {
        state["raisedInputUID"] = saved_.raisedInputUID->toStdString();
        state["inputVolumes"] = saved_.inputVolumes;
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so an interrupted
    // write leaves the earlier state readable.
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
        state = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), /*allowExceptions=*/false);
    }
    voiceLog(QStringLiteral("上次运行没有还原音频设备，现在还原"));
    // Yields nothing for a missing key, a value that is not a string, or a state that is not an
    // object. A damaged file therefore restores no defaults, but giveBack still removes the
    // aggregate.
    auto text = [&](const char* key) -> std::optional<QString> {
        if (state.is_object() && state.contains(key) && state[key].is_string())
            return QString::fromStdString(state[key].get<std::string>());
        return std::nullopt;
    };
    UserDevices saved;
    saved.inputUID = text("inputUID");
    saved.outputUID = text("outputUID");
    saved.raisedInputUID = text("raisedInputUID");
    if (state.is_object() && state.contains("inputVolumes") && state["inputVolumes"].is_array())
        for (const auto& v : state["inputVolumes"])
            if (v.is_number()) saved.inputVolumes.push_back(v.get<double>());
    giveBack(saved);
    // Removed only after giveBack, so a crash during recovery leaves the file for the next start.
    QFile::remove(routeStateFile_);
}

// Looks each device up again by its saved UID and skips those no longer present, so one missing
// device does not stop the others from being restored. Shared by the normal restore and by
// recovery from the file.
void VtAudioDeviceManager::giveBack(const UserDevices& saved) {
    destroyMultiOutputDevice();
    if (saved.raisedInputUID && !saved.inputVolumes.empty())
        if (auto device = deviceWrapper_->deviceWithUID(*saved.raisedInputUID))
            deviceWrapper_->setInputVolumeScalars(*device, saved.inputVolumes);
    if (saved.inputUID) {
        if (auto device = deviceWrapper_->deviceWithUID(*saved.inputUID))
            deviceWrapper_->setDefaultInputDevice(*device);
        else
            voiceLog(QStringLiteral("原来的输入设备已不在：") + *saved.inputUID);
    }
    if (saved.outputUID)
        if (auto device = deviceWrapper_->deviceWithUID(*saved.outputUID))
            deviceWrapper_->setDefaultOutputDevice(*device);
}

void VtAudioDeviceManager::restoreUserDevices() {
    // Counted up even when nothing has changed. If the microphone was already the default,
    // switchToMicrophone notes no change yet leaves a raise waiting, and a stop within 500 ms must
    // cancel that too.
    ++routeGeneration_;  // a volume raise still waiting is dropped
    if (!changedDevices_) return;
    giveBack(saved_);
    // Clearing the snapshot and the flag lets the next change record whatever devices the user has
    // by then.
    saved_ = {};
    changedDevices_ = false;
    if (!routeStateFile_.isEmpty()) QFile::remove(routeStateFile_);
}

void VtAudioDeviceManager::setDefaultInput(const AudioDevice& device) {
    // The snapshot has to come first; after the call below, the default input is no longer the
    // user's.
    rememberUserDevices();
    deviceWrapper_->setDefaultInputDevice(device);
}

void VtAudioDeviceManager::setDefaultOutput(const AudioDevice& device) {
    rememberUserDevices();
    deviceWrapper_->setDefaultOutputDevice(device);
}

// Matches by UID, so it also finds an aggregate this object did not create, such as one left by an
// earlier run.
std::optional<AudioDevice> VtAudioDeviceManager::ourAggregate() {
    for (auto& d : deviceWrapper_->aggregateDevices())
        if (!d.uid.isEmpty() && d.uid == aggregateDeviceUID) return d;
    return std::nullopt;
}

void VtAudioDeviceManager::prepare() {
    currentOutputdevice_ = deviceWrapper_->defaultOutputDevice();
    currentInputdevice_ = deviceWrapper_->defaultInputDevice();
    auto aggregate = ourAggregate();
    // Cleared before the search, so a loopback that has been removed is not kept from an earlier
    // call.
    blackHole_.reset();
    for (auto& d : deviceWrapper_->outputDevices()) {
        if (d.name == loopbackDeviceName) {
            blackHole_ = d;
            break;
        }
    }
    // An existing aggregate is kept as it is. A new one needs both the loopback and a real output
    // with non-empty UIDs.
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
    // Noted before the aggregate is created, so the state file is already there if the program
    // dies while the aggregate exists.
    rememberUserDevices();
    // Set only on success; synthesisOutputDeviceUID reads it to send the program's own sound past
    // the loopback.
    if (deviceWrapper_->createAggregateDevice(description)) aggregateRealOutputUID_ = outputUID;
}

void VtAudioDeviceManager::destroyMultiOutputDevice() {
    if (auto aggregate = ourAggregate()) deviceWrapper_->destroyAggregateDevice(aggregate->objectID);
    // Forgotten along with the aggregate, so a later one is not paired with an old output.
    aggregateRealOutputUID_.reset();
}

void VtAudioDeviceManager::switchToSystemAudio() {
    prepare();
    // Listed after prepare, so an aggregate it has just created is included.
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
    // Whatever route of ours is in force ends first: the user's own devices
    // are the microphone route.
    restoreUserDevices();
    destroyMultiOutputDevice();
    // The restore above has cleared the snapshot, so this looks at the live default input, which
    // is the user's again.
    auto mic = userMicrophone();
    if (!mic) {
        voiceLog(QStringLiteral("❌ 未找到麦克风设备"));
        return;
    }
    const auto current = deviceWrapper_->defaultInputDevice();
    // Skipped when the microphone is already the default, which avoids a snapshot and a state file
    // for a change that is not needed.
    if (!current || current->uid != mic->uid) setDefaultInput(*mic);
    voiceLog(QStringLiteral("✅ 切换到麦克风输入：") + mic->name);
    AudioDevice device = *mic;
    // Taken after restoreUserDevices has counted up. If that made it 5, the task runs only while
    // it is still 5; another switch or a stop makes it 6 and the raise is dropped.
    const quint64 generation = routeGeneration_;
    mainQueue_.postAfter(microphoneVolumeDelayMs, [this, device, generation] {
        if (generation == routeGeneration_) raiseInputVolume(device);
    });
}

void VtAudioDeviceManager::raiseInputVolume(const AudioDevice& device) {
    const auto before = deviceWrapper_->inputVolumeScalars(device);
    if (!before) {
        voiceLog(QStringLiteral("⚠️ 该麦克风不支持输入音量调节"));
        return;
    }
    // Every channel to full, so the balance stays; what was there is noted
    // (and written for a crash) before the change.
    rememberUserDevices();
    // Filled in after rememberUserDevices, because a first snapshot resets saved_. Only the first
    // raise is recorded; a later one would save the raised volumes as the user's. The file is
    // written again because the snapshot's own write did not have the volumes yet.
    if (!saved_.raisedInputUID) {
        saved_.raisedInputUID = device.uid;
        saved_.inputVolumes = *before;
        writeRouteState();
    }
    // One value per channel: {0.3, 0.5} becomes {1.0, 1.0}, and giveBack later writes {0.3, 0.5}
    // back.
    if (deviceWrapper_->setInputVolumeScalars(device, std::vector<double>(before->size(), 1.0)))
        voiceLog(QStringLiteral("🎚️ 已将麦克风输入音量设置为最大"));
    else
        voiceLog(QStringLiteral("⚠️ 该麦克风不支持输入音量调节"));
}

std::optional<AudioDevice> VtAudioDeviceManager::findMicrophone() {
    for (auto& d : deviceWrapper_->allDevices()) {
        if (d.isAggregate) continue;
        // Lower case makes the match ignore case: "USB MIC" becomes "usb mic" and matches on
        // "mic".
        QString name = d.name.toLower();
        if (name.contains(QStringLiteral("microphone")) || name.contains(QStringLiteral("mic")) ||
            name.contains(QStringLiteral("麦克风")) ||
            (name.contains(QStringLiteral("built-in")) && name.contains(QStringLiteral("microphone"))))
            return d;
    }
    return std::nullopt;
}

// Accepts input-only devices. One that reports both input and output is refused, and
// userMicrophone then falls back to a search by name.
bool VtAudioDeviceManager::isMicrophoneCandidate(const AudioDevice& device) {
    return device.hasInput && !device.hasOutput && !device.isAggregate && device.name != loopbackDeviceName &&
           device.uid != aggregateDeviceUID;
}

std::optional<AudioDevice> VtAudioDeviceManager::userMicrophone() {
    std::optional<AudioDevice> chosen;
    // While a route is in force the default input may be the loopback, so the saved UID is used
    // instead. If that device is gone, `chosen` stays empty and the name search decides.
    if (changedDevices_ && saved_.inputUID)
        chosen = deviceWrapper_->deviceWithUID(*saved_.inputUID);
    else
        chosen = deviceWrapper_->defaultInputDevice();
    if (chosen && isMicrophoneCandidate(*chosen)) return chosen;
    return findMicrophone();
}

std::optional<std::pair<QString, QString>> VtAudioDeviceManager::prepareMeetingRoute() {
    currentOutputdevice_ = deviceWrapper_->defaultOutputDevice();
    currentInputdevice_ = deviceWrapper_->defaultInputDevice();
    // Recorded before prepare and the changes below, so restoreMeetingRoute can tell whether the
    // user's input is still there.
    meetingOriginalOutputUID_ = uidOf(currentOutputdevice_);
    meetingOriginalInputUID_ = uidOf(currentInputdevice_);
    prepare();
    auto mic = userMicrophone();
    // prepare may already have created the aggregate by now, so a caller that gets nothing still
    // needs a restore to remove it.
    if (!mic || mic->uid.isEmpty() || !blackHole_ || blackHole_->uid.isEmpty()) return std::nullopt;
    if (!currentInputdevice_ || currentInputdevice_->uid != mic->uid) setDefaultInput(*mic);
    if (auto aggregate = ourAggregate()) setDefaultOutput(*aggregate);
    return std::make_pair(mic->uid, blackHole_->uid);
}

void VtAudioDeviceManager::restoreMeetingRoute() {
    // No recorded input counts as gone too. The check below then steps in only if the restored
    // default is not a usable microphone.
    const bool inputGone = !meetingOriginalInputUID_ || !deviceWrapper_->deviceWithUID(*meetingOriginalInputUID_);
    restoreUserDevices();
    destroyMultiOutputDevice();
    // The user's input went away during the meeting: a microphone rather
    // than whatever the system fell back to (perhaps the loopback).
    if (inputGone) {
        const auto current = deviceWrapper_->defaultInputDevice();
        if (!current || !isMicrophoneCandidate(*current)) {
            if (auto mic = findMicrophone()) {
                // Set directly, not through setDefaultInput: this is meant to last, and a snapshot
                // here would make the next restore return to the fallback device.
                deviceWrapper_->setDefaultInputDevice(*mic);
                voiceLog(QStringLiteral("✅ 切换到麦克风输入：") + mic->name);
            } else {
                voiceLog(QStringLiteral("❌ 未找到麦克风设备"));
            }
        }
    }
    meetingOriginalInputUID_.reset();
    meetingOriginalOutputUID_.reset();
}

bool VtAudioDeviceManager::hasLoopbackDevice() {
    // Searches the same list for the same name as prepare does, so both agree on whether the
    // loopback is present.
    for (auto& d : deviceWrapper_->outputDevices())
        if (d.name == loopbackDeviceName) return true;
    return false;
}

QString VtAudioDeviceManager::loopbackMissingMessage() {
    return QStringLiteral("未找到系统声音设备“%1”，请先运行 scripts/install-loopback 安装").arg(loopbackDeviceName);
}

void VtAudioDeviceManager::toSettingAudio(bool systemAudio, bool isMicRelay) {
    // The relay flag wins: only systemAudio true with isMicRelay false takes the system-audio
    // route.
    if (systemAudio && !isMicRelay)
        switchToSystemAudio();
    else
        switchToMicrophone();
}

std::optional<QString> VtAudioDeviceManager::synthesisOutputDeviceUID() {
    auto output = deviceWrapper_->defaultOutputDevice();
    if (!output || output->uid != aggregateDeviceUID) return std::nullopt;
    // The remembered output is used only while it is still connected; otherwise the search below
    // picks another.
    if (aggregateRealOutputUID_ && deviceWrapper_->deviceWithUID(*aggregateRealOutputUID_))
        return aggregateRealOutputUID_;
    // An aggregate left from an earlier run: any real output but the loopback.
    for (auto& d : deviceWrapper_->outputDevices())
        if (!d.isAggregate && d.name != loopbackDeviceName) return d.uid;
    return std::nullopt;
}
