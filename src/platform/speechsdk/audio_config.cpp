#include "platform/speechsdk/audio_config.h"

#include <utility>

namespace speech {

void PushAudioInputStream::write(const QByteArray& data) {
    write(data.constData(), data.size());
}

void PushAudioInputStream::write(const char* data, qsizetype size) {
    if (size <= 0)
        return;
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    bytes_ += size;
    if (const std::shared_ptr<const Listener> listener = listener_; listener && *listener)
        (*listener)(data, size);
}

void PushAudioInputStream::close() {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    if (const std::shared_ptr<const Listener> listener = listener_; listener && *listener)
        (*listener)(nullptr, 0);
}

bool PushAudioInputStream::isClosed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

qint64 PushAudioInputStream::bytesWritten() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

void PushAudioInputStream::setListener(Listener listener) {
    auto shared = listener ? std::make_shared<const Listener>(std::move(listener)) : nullptr;
    std::shared_ptr<const Listener> old;
    {
        // Taking the lock waits for a call in progress on another thread.
        std::lock_guard lock(mutex_);
        old = std::exchange(listener_, std::move(shared));
    }
    // The old listener, and what it holds, goes away outside the lock.
}

std::shared_ptr<AudioConfig> AudioConfig::fromStreamInput(std::shared_ptr<PushAudioInputStream> stream) {
    if (!stream)
        return nullptr;
    return std::shared_ptr<AudioConfig>(new AudioConfig(Source::PushStream, std::move(stream)));
}

std::shared_ptr<AudioConfig> AudioConfig::fromDefaultMicrophoneInput() {
    return std::shared_ptr<AudioConfig>(new AudioConfig(Source::DefaultMicrophone, nullptr));
}

std::shared_ptr<AudioConfig> AudioConfig::fromSpeakerOutput(const QString& deviceName) {
    std::shared_ptr<AudioConfig> config(new AudioConfig(Source::DefaultSpeaker, nullptr));
    config->deviceName_ = deviceName;
    return config;
}

std::shared_ptr<AudioConfig> AudioConfig::fromDefaultSpeakerOutput() {
    return std::shared_ptr<AudioConfig>(new AudioConfig(Source::DefaultSpeaker, nullptr));
}

} // namespace speech
