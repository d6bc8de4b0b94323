#include "platform/audio/pulse_context.h"

#include <pulse/pulseaudio.h>

#include <QDebug>
#include <algorithm>
#include <functional>

namespace audio {

namespace {

// Runs one server request and waits for its completion. `start` issues the
// request and returns its operation; callbacks signal the loop when done.
struct Waiter {
    pa_threaded_mainloop* loop;
    bool done = false;
    bool ok = false;
};

void successCallback(pa_context*, int success, void* userdata) {
    auto* w = static_cast<Waiter*>(userdata);
    w->ok = success != 0;
    w->done = true;
    pa_threaded_mainloop_signal(w->loop, 0);
}

// How long the server may take for a connection or one request. A server
// that takes longer is stuck: nothing waits on it for a while after that.
constexpr int kAnswerTimeoutMs = 2000;
constexpr auto kStuckBackoff = std::chrono::seconds(5);

// Wakes a wait on the loop once its time has passed. Used with the loop's
// lock held.
struct Deadline {
    explicit Deadline(pa_threaded_mainloop* loop, int ms) : loop(loop) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when{};
        pa_gettimeofday(&when);
        pa_timeval_add(&when, pa_usec_t(ms) * PA_USEC_PER_MSEC);
        event = api->time_new(api, &when, &Deadline::fire, this);
    }
    ~Deadline() {
        if (event) pa_threaded_mainloop_get_api(loop)->time_free(event);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    static void fire(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
        auto* self = static_cast<Deadline*>(userdata);
        self->passed = true;
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    pa_threaded_mainloop* loop;
    pa_time_event* event = nullptr;
    bool passed = false;
};

bool waitFor(pa_threaded_mainloop* loop, pa_operation* op, Waiter& w, bool& timedOut) {
    if (!op) return false;
    Deadline deadline(loop, kAnswerTimeoutMs);
    while (!w.done && !deadline.passed && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(loop);
    if (!w.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        pa_operation_cancel(op);
        timedOut = true;
    }
    pa_operation_unref(op);
    return w.done;
}

template <typename Info, typename Item>
struct ListWaiter : Waiter {
    std::vector<Item> items;
    std::function<Item(const Info*)> convert;
};

template <typename Info, typename Item>
void listCallback(pa_context*, const Info* info, int eol, void* userdata) {
    auto* w = static_cast<ListWaiter<Info, Item>*>(userdata);
    if (eol != 0) {
        w->ok = eol > 0;
        w->done = true;
        pa_threaded_mainloop_signal(w->loop, 0);
        return;
    }
    if (info) w->items.push_back(w->convert(info));
}

void contextStateCallback(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

QString text(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

}  // namespace

PulseContext& PulseContext::shared() {
    static PulseContext instance;
    return instance;
}

PulseContext::~PulseContext() {
    std::lock_guard lock(mutex_);
    disconnect();
}

void PulseContext::disconnect() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

void PulseContext::serverStuck() {
    qWarning("audio: the sound server did not answer within %d ms; not asking it again for %lld s",
             kAnswerTimeoutMs, static_cast<long long>(kStuckBackoff.count()));
    disconnect();
    stuckUntil_ = std::chrono::steady_clock::now() + kStuckBackoff;
}

bool PulseContext::ensureConnected() {
    if (std::chrono::steady_clock::now() < stuckUntil_) return false;
    if (loop_ && context_) {
        pa_threaded_mainloop_lock(loop_);
        bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop_);
        if (ready) return true;
        disconnect();
    }
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) return false;
    pa_threaded_mainloop_lock(loop_);
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Tolkaro");
    bool ok = false;
    bool timedOut = false;
    if (context_) {
        pa_context_set_state_callback(context_, contextStateCallback, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(loop_) >= 0) {
            Deadline deadline(loop_, kAnswerTimeoutMs);
            for (;;) {
                auto state = pa_context_get_state(context_);
                if (state == PA_CONTEXT_READY) {
                    ok = true;
                    break;
                }
                if (!PA_CONTEXT_IS_GOOD(state)) break;
                if (deadline.passed) {
                    timedOut = true;
                    break;
                }
                pa_threaded_mainloop_wait(loop_);
            }
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    if (timedOut) {
        serverStuck();
        return false;
    }
    if (!ok) {
        qWarning("audio: no sound server reachable (%s)",
                 context_ ? pa_strerror(pa_context_errno(context_)) : "no context");
        disconnect();
    }
    return ok;
}

bool PulseContext::isConnected() {
    std::lock_guard lock(mutex_);
    return ensureConnected();
}

// Runs `issue` (which starts an operation with the given waiter) under the
// loop's lock and waits for it.
#define TOLKARO_PULSE_RUN(waiter, expr)                       \
    std::lock_guard lock(mutex_);                             \
    if (!ensureConnected()) return {};                        \
    waiter.loop = loop_;                                      \
    bool timedOut = false;                                    \
    pa_threaded_mainloop_lock(loop_);                         \
    bool finished = waitFor(loop_, (expr), waiter, timedOut); \
    pa_threaded_mainloop_unlock(loop_);                       \
    if (timedOut) serverStuck();

std::vector<PulseSink> PulseContext::sinks() {
    ListWaiter<pa_sink_info, PulseSink> w{};
    w.convert = [](const pa_sink_info* i) {
        return PulseSink{i->index, text(i->name), text(i->description), text(i->driver),
                         text(i->monitor_source_name), i->owner_module};
    };
    TOLKARO_PULSE_RUN(w, pa_context_get_sink_info_list(context_, listCallback<pa_sink_info, PulseSink>, &w));
    if (!finished || !w.ok) return {};
    return w.items;
}

std::vector<PulseSource> PulseContext::sources() {
    ListWaiter<pa_source_info, PulseSource> w{};
    w.convert = [](const pa_source_info* i) {
        return PulseSource{i->index, text(i->name), text(i->description),
                           i->monitor_of_sink != PA_INVALID_INDEX, i->monitor_of_sink,
                           int(i->channel_map.channels)};
    };
    TOLKARO_PULSE_RUN(w, pa_context_get_source_info_list(context_, listCallback<pa_source_info, PulseSource>, &w));
    if (!finished || !w.ok) return {};
    return w.items;
}

namespace {
struct ServerWaiter : Waiter {
    PulseServerDefaults defaults;
};
void serverInfoCallback(pa_context*, const pa_server_info* info, void* userdata) {
    auto* w = static_cast<ServerWaiter*>(userdata);
    if (info) {
        w->defaults = {text(info->default_sink_name), text(info->default_source_name)};
        w->ok = true;
    }
    w->done = true;
    pa_threaded_mainloop_signal(w->loop, 0);
}

struct IndexWaiter : Waiter {
    uint32_t index = PA_INVALID_INDEX;
};
void indexCallback(pa_context*, uint32_t index, void* userdata) {
    auto* w = static_cast<IndexWaiter*>(userdata);
    w->index = index;
    w->ok = index != PA_INVALID_INDEX;
    w->done = true;
    pa_threaded_mainloop_signal(w->loop, 0);
}

struct ModuleWaiter : Waiter {
    QString argument;
};
void moduleInfoCallback(pa_context*, const pa_module_info* info, int eol, void* userdata) {
    auto* w = static_cast<ModuleWaiter*>(userdata);
    if (eol != 0) {
        w->done = true;
        pa_threaded_mainloop_signal(w->loop, 0);
        return;
    }
    if (info) {
        w->argument = text(info->argument);
        w->ok = true;
    }
}

struct VolumeWaiter : Waiter {
    pa_cvolume volume{};
};
void sourceVolumeCallback(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* w = static_cast<VolumeWaiter*>(userdata);
    if (eol != 0) {
        w->done = true;
        pa_threaded_mainloop_signal(w->loop, 0);
        return;
    }
    if (info) {
        w->volume = info->volume;
        w->ok = true;
    }
}
void sinkVolumeCallback(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* w = static_cast<VolumeWaiter*>(userdata);
    if (eol != 0) {
        w->done = true;
        pa_threaded_mainloop_signal(w->loop, 0);
        return;
    }
    if (info) {
        w->volume = info->volume;
        w->ok = true;
    }
}

pa_volume_t toPulseVolume(float value) {
    if (!(value >= 0.0f)) value = 0.0f;
    if (value > 1.0f) value = 1.0f;
    return pa_volume_t(value * float(PA_VOLUME_NORM));
}
}  // namespace

std::optional<PulseServerDefaults> PulseContext::defaults() {
    ServerWaiter w{};
    TOLKARO_PULSE_RUN(w, pa_context_get_server_info(context_, serverInfoCallback, &w));
    if (!finished || !w.ok) return std::nullopt;
    return w.defaults;
}

bool PulseContext::setDefaultSink(const QString& name) {
    Waiter w{};
    QByteArray n = name.toUtf8();
    TOLKARO_PULSE_RUN(w, pa_context_set_default_sink(context_, n.constData(), successCallback, &w));
    return finished && w.ok;
}

bool PulseContext::setDefaultSource(const QString& name) {
    Waiter w{};
    QByteArray n = name.toUtf8();
    TOLKARO_PULSE_RUN(w, pa_context_set_default_source(context_, n.constData(), successCallback, &w));
    return finished && w.ok;
}

bool PulseContext::setSourceChannelVolume(uint32_t index, int channel, float value) {
    VolumeWaiter read{};
    {
        TOLKARO_PULSE_RUN(read, pa_context_get_source_info_by_index(context_, index, sourceVolumeCallback, &read));
        if (!finished || !read.ok || channel < 0 || channel >= read.volume.channels) return false;
    }
    read.volume.values[channel] = toPulseVolume(value);
    Waiter w{};
    TOLKARO_PULSE_RUN(w, pa_context_set_source_volume_by_index(context_, index, &read.volume, successCallback, &w));
    return finished && w.ok;
}

bool PulseContext::setSinkChannelVolume(uint32_t index, int channel, float value) {
    VolumeWaiter read{};
    {
        TOLKARO_PULSE_RUN(read, pa_context_get_sink_info_by_index(context_, index, sinkVolumeCallback, &read));
        if (!finished || !read.ok || channel < 0 || channel >= read.volume.channels) return false;
    }
    read.volume.values[channel] = toPulseVolume(value);
    Waiter w{};
    TOLKARO_PULSE_RUN(w, pa_context_set_sink_volume_by_index(context_, index, &read.volume, successCallback, &w));
    return finished && w.ok;
}

std::optional<std::vector<uint32_t>> PulseContext::sourceVolume(uint32_t index) {
    VolumeWaiter read{};
    TOLKARO_PULSE_RUN(read, pa_context_get_source_info_by_index(context_, index, sourceVolumeCallback, &read));
    if (!finished || !read.ok) return std::nullopt;
    return std::vector<uint32_t>(read.volume.values, read.volume.values + read.volume.channels);
}

bool PulseContext::setSourceVolume(uint32_t index, const std::vector<uint32_t>& channels) {
    if (channels.empty() || channels.size() > PA_CHANNELS_MAX) return false;
    pa_cvolume volume{};
    volume.channels = uint8_t(channels.size());
    for (std::size_t i = 0; i < channels.size(); ++i) volume.values[i] = std::min<uint32_t>(channels[i], PA_VOLUME_MAX);
    Waiter w{};
    TOLKARO_PULSE_RUN(w, pa_context_set_source_volume_by_index(context_, index, &volume, successCallback, &w));
    return finished && w.ok;
}

std::optional<uint32_t> PulseContext::loadModule(const QString& name, const QString& arguments) {
    IndexWaiter w{};
    QByteArray n = name.toUtf8(), a = arguments.toUtf8();
    TOLKARO_PULSE_RUN(w, pa_context_load_module(context_, n.constData(), a.constData(), indexCallback, &w));
    if (!finished || !w.ok) return std::nullopt;
    return w.index;
}

bool PulseContext::unloadModule(uint32_t index) {
    Waiter w{};
    TOLKARO_PULSE_RUN(w, pa_context_unload_module(context_, index, successCallback, &w));
    return finished && w.ok;
}

std::optional<QString> PulseContext::moduleArgument(uint32_t index) {
    ModuleWaiter w{};
    TOLKARO_PULSE_RUN(w, pa_context_get_module_info(context_, index, moduleInfoCallback, &w));
    if (!finished || !w.ok) return std::nullopt;
    return w.argument;
}

#undef TOLKARO_PULSE_RUN

}  // namespace audio
