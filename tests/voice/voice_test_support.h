#pragma once

#include "voice/voice_log.h"

#include <QCoreApplication>
#include <QStringList>
#include <mutex>

// Collects the voice diagnostic lines while it lives.
class VoiceLogCapture {
public:
    VoiceLogCapture() {
        setVoiceLogSink([this](const QString& line) {
            std::lock_guard lock(mutex_);
            lines_ << line;
        });
    }
    ~VoiceLogCapture() { setVoiceLogSink(nullptr); }

    QStringList lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    int count(const QString& line) const { return int(lines().count(line)); }

private:
    mutable std::mutex mutex_;
    QStringList lines_;
};

// Runs what was posted to the main queue.
inline void drainMainQueue() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}
