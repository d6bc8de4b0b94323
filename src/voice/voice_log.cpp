/*
 * Passes each line to an optional sink, then prints it.
 */
#include "voice/voice_log.h"

#include "common/print_log.h"

#include <mutex>

namespace {
std::mutex sinkMutex;
std::function<void(const QString&)>& sinkSlot() {
    static std::function<void(const QString&)> sink;
    return sink;
}
}  // namespace

void voiceLog(const QString& line) {
    {
        std::lock_guard lock(sinkMutex);
        // Runs under the lock, so a sink must not call voiceLog or setVoiceLogSink: the mutex
        // isn't recursive.
        if (auto& sink = sinkSlot()) sink(line);
    }
    printLog({line});
}

void setVoiceLogSink(std::function<void(const QString&)> sink) {
    std::lock_guard lock(sinkMutex);
    sinkSlot() = std::move(sink);
}
