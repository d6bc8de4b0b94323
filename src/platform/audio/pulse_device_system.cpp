#include "platform/audio/pulse_device_system.h"

#include "platform/audio/pulse_context.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace audio {

namespace {

constexpr AudioObjectID kSourceFlag = 0x80000000u;
const QString kCombineDriver = QStringLiteral("module-combine-sink.c");

AudioDevice fromSink(const PulseSink& s) {
    return {s.index, s.name, s.description, true, true, s.driver == kCombineDriver};
}

AudioDevice fromSource(const PulseSource& s) {
    return {s.index | kSourceFlag, s.name, s.description, true, false, false};
}

// A device description as a module argument: a property list in single
// quotes whose value sits in double quotes; quotes inside are dropped.
QString descriptionProperty(const QString& description) {
    QString v = description;
    v.remove(QLatin1Char('"')).remove(QLatin1Char('\'')).remove(QLatin1Char('\\'));
    return QStringLiteral("'device.description=\"%1\"'").arg(v);
}

// A device name as a module argument: the server's names have no blanks or quotes.
bool isPlainName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.:-]+$"));
    return plain.match(name).hasMatch();
}

QStringList slavesOf(const QString& moduleArgument) {
    static const QRegularExpression slaves(QStringLiteral("slaves=([^ ]+)"));
    auto m = slaves.match(moduleArgument);
    return m.hasMatch() ? m.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList{};
}

}  // namespace

std::unique_ptr<AudioDeviceSystem> makeSystemAudioDeviceSystem() {
    return std::make_unique<PulseDeviceSystem>();
}

std::vector<AudioDevice> PulseDeviceSystem::allDevices() {
    auto& pulse = PulseContext::shared();
    std::vector<AudioDevice> result;
    for (auto& s : pulse.sinks()) result.push_back(fromSink(s));
    for (auto& s : pulse.sources())
        if (!s.isMonitor) result.push_back(fromSource(s));
    return result;
}

std::optional<AudioDevice> PulseDeviceSystem::defaultInputDevice() {
    auto& pulse = PulseContext::shared();
    auto defaults = pulse.defaults();
    if (!defaults) return std::nullopt;
    for (auto& s : pulse.sources()) {
        if (s.name != defaults->source) continue;
        if (!s.isMonitor) return fromSource(s);
        for (auto& sink : pulse.sinks())
            if (sink.index == s.monitorOfSink) return fromSink(sink);
    }
    return std::nullopt;
}

std::optional<AudioDevice> PulseDeviceSystem::defaultOutputDevice() {
    auto& pulse = PulseContext::shared();
    auto defaults = pulse.defaults();
    if (!defaults) return std::nullopt;
    for (auto& s : pulse.sinks())
        if (s.name == defaults->sink) return fromSink(s);
    return std::nullopt;
}

bool PulseDeviceSystem::setDefaultInputDevice(const AudioDevice& device) {
    QString source = captureSourceName(device.uid);
    return !source.isEmpty() && PulseContext::shared().setDefaultSource(source);
}

bool PulseDeviceSystem::setDefaultOutputDevice(const AudioDevice& device) {
    if (!device.hasOutput) return false;
    return PulseContext::shared().setDefaultSink(device.uid);
}

bool PulseDeviceSystem::setVolumeScalar(const AudioDevice& device, int channel, AudioScope scope, float value) {
    auto& pulse = PulseContext::shared();
    if (scope == AudioScope::output) {
        for (auto& s : pulse.sinks())
            if (s.name == device.uid) return pulse.setSinkChannelVolume(s.index, channel, value);
        return false;
    }
    QString source = captureSourceName(device.uid);
    for (auto& s : pulse.sources())
        if (s.name == source) return pulse.setSourceChannelVolume(s.index, channel, value);
    return false;
}

namespace {

std::optional<uint32_t> sourceIndex(const QString& uid) {
    const QString source = PulseDeviceSystem::captureSourceName(uid);
    for (auto& s : PulseContext::shared().sources())
        if (s.name == source) return s.index;
    return std::nullopt;
}

// The server's volume unit: 65536 is 100 %.
constexpr double kNormalVolume = 65536.0;

}  // namespace

std::optional<std::vector<double>> PulseDeviceSystem::inputVolumeScalars(const AudioDevice& device) {
    const auto index = sourceIndex(device.uid);
    if (!index) return std::nullopt;
    const auto raw = PulseContext::shared().sourceVolume(*index);
    if (!raw || raw->empty()) return std::nullopt;
    std::vector<double> result;
    for (uint32_t v : *raw) result.push_back(double(v) / kNormalVolume);
    return result;
}

bool PulseDeviceSystem::setInputVolumeScalars(const AudioDevice& device, const std::vector<double>& channels) {
    const auto index = sourceIndex(device.uid);
    if (!index) return false;
    std::vector<uint32_t> raw;
    for (double v : channels) raw.push_back(uint32_t(std::llround(std::clamp(v, 0.0, 256.0) * kNormalVolume)));
    return PulseContext::shared().setSourceVolume(*index, raw);
}

std::optional<AudioObjectID> PulseDeviceSystem::createAggregateDevice(const AggregateDeviceDescription& d) {
    if (!isPlainName(d.uid) || d.subdeviceUIDs.isEmpty()) return std::nullopt;
    for (auto& uid : d.subdeviceUIDs)
        if (!isPlainName(uid)) return std::nullopt;
    // A combine sink plays one stream to every slave; it keeps its slaves in
    // step with the first one, so the master goes first.
    QStringList slaves = d.subdeviceUIDs;
    if (!d.masterUID.isEmpty() && slaves.contains(d.masterUID)) {
        slaves.removeAll(d.masterUID);
        slaves.prepend(d.masterUID);
    }
    QString args = QStringLiteral("sink_name=%1 slaves=%2 sink_properties=%3")
                       .arg(d.uid, slaves.join(QLatin1Char(',')), descriptionProperty(d.name));
    auto& pulse = PulseContext::shared();
    if (!pulse.loadModule(QStringLiteral("module-combine-sink"), args)) return std::nullopt;
    for (auto& s : pulse.sinks())
        if (s.name == d.uid) return s.index;
    return std::nullopt;
}

bool PulseDeviceSystem::destroyAggregateDevice(AudioObjectID objectID) {
    if (objectID & kSourceFlag) return false;
    auto& pulse = PulseContext::shared();
    auto sinks = pulse.sinks();
    auto it = std::find_if(sinks.begin(), sinks.end(), [&](auto& s) { return s.index == objectID; });
    if (it == sinks.end() || it->driver != kCombineDriver) return false;
    // When the aggregate is the default output, hand the default to the real
    // output it played to (its last sub-device), as the system does when an
    // aggregate disappears; otherwise the server might fall back to the
    // loopback device and the user would hear nothing.
    auto defaults = pulse.defaults();
    if (defaults && defaults->sink == it->name) {
        QStringList slaves = slavesOf(pulse.moduleArgument(it->ownerModule).value_or(QString()));
        if (!slaves.isEmpty()) pulse.setDefaultSink(slaves.last());
    }
    if (!pulse.unloadModule(it->ownerModule)) return false;
    // The server unloads a module a moment after it answers; wait for the
    // sink to be gone so that a following listing no longer shows it.
    const QString name = it->name;
    for (int i = 0; i < 100; ++i) {
        auto now = pulse.sinks();
        if (std::none_of(now.begin(), now.end(), [&](auto& s) { return s.name == name; })) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

QString PulseDeviceSystem::captureSourceName(const QString& uid) {
    if (uid.isEmpty()) return {};
    auto& pulse = PulseContext::shared();
    for (auto& s : pulse.sources())
        if (s.name == uid) return s.name;
    for (auto& s : pulse.sinks())
        if (s.name == uid) return s.monitorSource;
    return {};
}

}  // namespace audio
