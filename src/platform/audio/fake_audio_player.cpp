#include "platform/audio/fake_audio_player.h"

namespace audio {

std::unique_ptr<AudioPlayer> FakeAudioPlayerFactory::open(const QString& path,
                                                          const std::optional<QString>& outputDeviceUID,
                                                          QString* error, SoundFileOrigin origin) {
    opened << path;
    origins << origin;
    if (!existing.contains(path)) {
        if (error) *error = QStringLiteral("no such file");
        return nullptr;
    }
    auto player = std::make_unique<FakeAudioPlayer>();
    player->path = path;
    player->outputDeviceUID = outputDeviceUID;
    last = player.get();
    return player;
}

std::unique_ptr<AudioPlayer> FakeAudioPlayerFactory::openPcm(const QByteArray& pcm, const AudioStreamFormat& format,
                                                             const std::optional<QString>& outputDeviceUID) {
    auto player = std::make_unique<FakeAudioPlayer>();
    player->durationSeconds = double(pcm.size()) / double(format.sampleRate * format.bytesPerFrame());
    player->outputDeviceUID = outputDeviceUID;
    last = player.get();
    return player;
}

}  // namespace audio
