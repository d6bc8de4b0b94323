#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;

namespace audio {

struct PulseSink {
    uint32_t index = 0;
    QString name;
    QString description;
    QString driver;
    QString monitorSource;
    uint32_t ownerModule = 0;
};

struct PulseSource {
    uint32_t index = 0;
    QString name;
    QString description;
    bool isMonitor = false;
    uint32_t monitorOfSink = 0;
    int channels = 0;
};

struct PulseServerDefaults {
    QString sink;
    QString source;
};

// One connection to the sound server (PulseAudio or PipeWire's pulse server,
// found as libpulse finds it: PULSE_SERVER, then the user's runtime folder).
// Every call blocks until the server has answered, at most 2 s; on a lost
// connection it reconnects once and answers empty when that fails too. A
// server that does not answer in time is taken as stuck: calls answer empty
// at once for the next 5 s, so that no caller (the start of the program, its
// quit) waits on it again and again.
class PulseContext {
public:
    static PulseContext& shared();
    ~PulseContext();

    bool isConnected();
    std::vector<PulseSink> sinks();
    std::vector<PulseSource> sources();
    std::optional<PulseServerDefaults> defaults();
    bool setDefaultSink(const QString& name);
    bool setDefaultSource(const QString& name);
    // Sets channel `channel` of the source to `value` (1.0 = 100 %).
    bool setSourceChannelVolume(uint32_t index, int channel, float value);
    bool setSinkChannelVolume(uint32_t index, int channel, float value);
    // Every channel's volume in the server's own units (65536 = 100 %), so
    // that a value read can be put back exactly.
    std::optional<std::vector<uint32_t>> sourceVolume(uint32_t index);
    bool setSourceVolume(uint32_t index, const std::vector<uint32_t>& channels);
    std::optional<uint32_t> loadModule(const QString& name, const QString& arguments);
    bool unloadModule(uint32_t index);
    std::optional<QString> moduleArgument(uint32_t index);

private:
    PulseContext() = default;
    bool ensureConnected();  // call with mutex_ held
    void disconnect();
    void serverStuck();      // call with mutex_ held

    std::chrono::steady_clock::time_point stuckUntil_{};

    std::mutex mutex_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace audio
