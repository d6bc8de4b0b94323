#pragma once

// Helpers for tests that run the network speech backend against the fake
// speech service. Header-only: the test that includes it links the speech
// layer.

#include "platform/audio/audio_player.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/fake_speech_service.h"
#include "support/test_tls.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <mutex>

// Options that point the backend at `service` and trust its certificate.
inline speech::NetworkSpeechOptions networkSpeechOptionsFor(const FakeSpeechService& service) {
    speech::NetworkSpeechOptions options;
    options.hostOverride = service.host();
    options.ssl.addCaCertificate(TestTls::shared().caCertificate());
    options.reconnectDelayMs = 20;
    options.stopTimeoutMs = 2000;
    options.synthesisTimeoutMs = 5000;
    return options;
}

// Players that play for `playMs` of wall time, as a real one would, and
// remember what they were given.
class TimedPlayerFactory : public audio::AudioPlayerFactory {
public:
    class Player : public audio::AudioPlayer {
    public:
        Player(TimedPlayerFactory& factory, qint64 bytes) : factory_(factory), bytes_(bytes) {}
        bool play() override {
            until_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(factory_.playMs.load());
            return true;
        }
        void pause() override {}
        void stop() override {
            if (isPlaying()) ++factory_.cut;
            until_ = {};
        }
        bool isPlaying() const override { return std::chrono::steady_clock::now() < until_; }
        double duration() const override { return double(bytes_) / 32000; }
        double currentTime() const override { return 0; }
        void setCurrentTime(double) override {}
        float volume() const override { return 1; }
        void setVolume(float) override {}

    private:
        TimedPlayerFactory& factory_;
        qint64 bytes_;
        std::chrono::steady_clock::time_point until_{};
    };

    std::unique_ptr<audio::AudioPlayer> open(const QString&, const std::optional<QString>&, QString*) override {
        return nullptr;
    }
    std::unique_ptr<audio::AudioPlayer> openPcm(const QByteArray& pcm, const audio::AudioStreamFormat&,
                                                const std::optional<QString>& device) override {
        std::lock_guard lock(mutex);
        played.append(pcm.size());
        devices.append(device.value_or("default"));
        return std::make_unique<Player>(*this, pcm.size());
    }

    std::atomic<int> playMs{0};
    std::atomic<int> cut{0};
    std::mutex mutex;
    QList<qint64> played;
    QStringList devices;
};

