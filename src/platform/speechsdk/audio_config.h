#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

namespace speech {

// A stream the owner pushes PCM audio into (16 kHz, 16-bit signed
// little-endian, mono). write() is called from a capture thread, close() from
// the main thread; a recogniser reading the stream listens for each chunk.
//
// The listener is called under the stream's lock: calls never overlap (the
// reader sees one writer, and the end after the last chunk), and a listener
// that was replaced or removed is never called again once setListener has
// returned. A recogniser torn down on another thread while a capture thread
// is still writing can therefore free what its listener uses as soon as it
// has removed the listener. A listener must be quick and must not wait for a
// thread that may be inside write() or close().
class PushAudioInputStream {
public:
    using Listener = std::function<void(const char* data, qsizetype size)>;
    static constexpr int sampleRate = 16000;
    static constexpr int bitsPerSample = 16;
    static constexpr int channels = 1;

    PushAudioInputStream() = default;
    PushAudioInputStream(const PushAudioInputStream&) = delete;
    PushAudioInputStream& operator=(const PushAudioInputStream&) = delete;

    void write(const QByteArray& data);
    void write(const char* data, qsizetype size);
    // After close, writes are dropped and the reader is told the stream ended.
    void close();
    bool isClosed() const;
    qint64 bytesWritten() const;

    // For the backend reading the stream: chunks as they arrive, then one call
    // with size 0 when the stream closes. Waits for a call of the previous
    // listener in progress on another thread; may be called from inside the
    // listener itself.
    void setListener(Listener listener);

private:
    // Recursive so that a listener may use the stream it listens to.
    mutable std::recursive_mutex mutex_;
    // Shared so that a call holds a reference, not a copy, of the listener (a
    // frame costs no allocation), and a listener replacing itself stays alive
    // until its call returns.
    std::shared_ptr<const Listener> listener_;
    bool closed_ = false;
    qint64 bytes_ = 0;
};

// Where a recogniser hears from or a synthesiser speaks to.
class AudioConfig {
public:
    enum class Source { PushStream, DefaultMicrophone, DefaultSpeaker };

    static std::shared_ptr<AudioConfig> fromStreamInput(std::shared_ptr<PushAudioInputStream> stream);
    static std::shared_ptr<AudioConfig> fromDefaultMicrophoneInput();
    static std::shared_ptr<AudioConfig> fromDefaultSpeakerOutput();
    // A named output device (the audio system's device identifier).
    static std::shared_ptr<AudioConfig> fromSpeakerOutput(const QString& deviceName);

    Source source() const { return source_; }
    std::shared_ptr<PushAudioInputStream> stream() const { return stream_; }
    // The device of a named output; empty for the defaults and streams.
    QString deviceName() const { return deviceName_; }

private:
    AudioConfig(Source source, std::shared_ptr<PushAudioInputStream> stream)
        : source_(source), stream_(std::move(stream)) {}
    Source source_;
    std::shared_ptr<PushAudioInputStream> stream_;
    QString deviceName_;
};

} // namespace speech
