#pragma once

// Helpers for tests that run the network speech backend against the fake
// speech service. Header-only: the test that includes it links the speech
// layer.

#include "platform/audio/audio_player.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "support/fake_speech_service.h"
#include "support/test_tls.h"
#include "support/wait_until.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <atomic>
#include <functional>
#include <vector>
#include <chrono>
#include <mutex>

// 16-bit samples that count, so that a gap or a repeat in what the service
// heard shows: the sample at position k is k times an odd number (modulo
// 2^16), which no two positions within 65536 share and which sounds as loud
// noise in every 20 ms, as speech needs to be heard as sound; the position
// of a sample is countedPosition() of it.
// `samples` little-endian 16-bit samples, the sample at stream position k
// being value(k), from position `firstSample` on.
template <typename Value>
QByteArray audioOfSamples(qint64 firstSample, int samples, Value value) {
    QByteArray audio(samples * 2, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i) {
        const quint16 sample = value(firstSample + i);
        audio[2 * i] = char(sample & 0xff);
        audio[2 * i + 1] = char(sample >> 8);
    }
    return audio;
}
inline QByteArray countingAudio(qint64 firstSample, int samples) {
    return audioOfSamples(firstSample, samples, [](qint64 k) { return quint16(quint64(k) * 40503u); });
}
// The position (modulo 65536) of the counting sample of value `sample`.
inline qint64 countedPosition(quint16 sample) { return qint64(quint16(quint32(sample) * 30599u)); }

// Audio whose every sample says where it is in the stream, for streams longer
// than a 16-bit counter: sample 2k holds the low 15 bits of k, sample 2k+1
// the next 15 bits with the top bit set. Any two samples in a row name the
// position of the first.
inline quint16 positionalSample(qint64 index) {
    const qint64 pair = index / 2;
    return index % 2 == 0 ? quint16(pair & 0x7fff) : quint16(0x8000 | ((pair >> 15) & 0x7fff));
}
inline QByteArray positionalAudio(qint64 firstSample, int samples) {
    return audioOfSamples(firstSample, samples, positionalSample);
}
// The position of the sample `first`, followed by `next`; -1 when they are
// no two samples of positional audio in a row.
inline qint64 positionOfSamples(int first, int next) {
    if (first < 0 || next < 0 || first > 0xffff || next > 0xffff) return -1;
    qint64 index;
    if ((first & 0x8000) == 0) {
        if ((next & 0x8000) == 0) return -1;
        index = 2 * (qint64(first) | (qint64(next & 0x7fff) << 15));
    } else {
        if ((next & 0x8000) != 0) return -1;
        // The high part of this pair, the low part of the next one (which
        // carries into the high part when it wraps to 0).
        const qint64 high = (qint64(first & 0x7fff) + (next == 0 ? 1 : 0)) << 15;
        index = 2 * (high | next) - 1;
    }
    return positionalSample(index) == first && positionalSample(index + 1) == next ? index : -1;
}

// Options that point the backend at `service` and trust its certificate.
inline speech::NetworkSpeechOptions networkSpeechOptionsFor(const FakeSpeechService& service) {
    speech::NetworkSpeechOptions options;
    options.hostOverride = service.host();
    options.ssl.addCaCertificate(TestTls::shared().caCertificate());
    options.reconnectDelayMs = 20;
    options.stopTimeoutMs = 2000;
    options.synthesisTimeoutMs = 5000;
    // Tests push their audio faster than it plays: the wait for a late final
    // is what a test of a few seconds can see.
    options.lossAnswerWaitMs = 3000;
    return options;
}

// The ways the speech service ends a user's session, each with what the user
// must be told. `arrange` runs before the session starts; `afterOpen`, when
// set, once the session's first connection is open.
struct SpeechFaultCase {
    const char* name;
    std::function<void(FakeSpeechService&, speech::NetworkSpeechOptions&)> arrange;
    std::function<void(FakeSpeechService&)> afterOpen;
    QString message;
    // The end comes while the service holds audio it never recognised: the
    // message goes on with how much of the session's speech (each party's
    // in a meeting), and says the saved record lacks it. An end after the
    // service answered may say so too, with what it had not recognised yet.
    bool losesAudio = false;

    // Whether `told` is what the user must be told of this end.
    bool isTold(const QString& told) const {
        if (!losesAudio && told == message) return true;
        static const QString amount = QStringLiteral("共 [0-9]+\\.[0-9] 秒语音，(全部没有得到识别|(其中|结束处有|从 [0-9:]+ 起有) [0-9]+\\.[0-9] 秒没有得到识别)");
        const QRegularExpression form(QStringLiteral("^") + QRegularExpression::escape(message) + QStringLiteral("：(本次会话") +
                                      amount + QStringLiteral("|我方") + amount + QStringLiteral("；对方") + amount +
                                      QStringLiteral(")，已保存的记录不完整$"));
        return form.match(told).hasMatch();
    }
};

// A host:port on 127.0.0.1 where nobody listens.
inline QString unusedLocalHost() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QStringLiteral("127.0.0.1:%1").arg(probe.serverPort());
}

inline std::vector<SpeechFaultCase> speechFaultCases() {
    return {
        {"host not reachable",
         [](FakeSpeechService&, speech::NetworkSpeechOptions& o) { o.hostOverride = unusedLocalHost(); }, nullptr,
         QStringLiteral("无法连接语音服务，请检查网络")},
        {"key refused", [](FakeSpeechService& s, speech::NetworkSpeechOptions&) { s.faults.refuseMissingCredential = true; s.faults.refusedCredentials = {"tok"}; },
         nullptr, QStringLiteral("语音服务拒绝了密钥，请检查密钥与区域")},
        {"too many requests", [](FakeSpeechService& s, speech::NetworkSpeechOptions&) { s.faults.throttleConnections = 2; },
         nullptr, QStringLiteral("语音服务请求过多或额度已用完，请稍后再试")},
        {"quota used up inside the connection",
         [](FakeSpeechService& s, speech::NetworkSpeechOptions&) { s.faults.failInBand = "TooManyRequests"; }, nullptr,
         QStringLiteral("语音服务请求过多或额度已用完，请稍后再试")},
        {"service error", [](FakeSpeechService& s, speech::NetworkSpeechOptions&) { s.faults.failInBand = "Error"; },
         nullptr, QStringLiteral("语音服务出错")},
        // The service has heard the audio and not recognised it yet.
        {"connection lost",
         [](FakeSpeechService& s, speech::NetworkSpeechOptions&) {
             s.faults.deafConnections = 100;
             s.faults.deafStartsTurns = true;
         },
         [](FakeSpeechService& s) {
             s.stopListening(); // the reconnect finds nobody either
             s.dropAll();
         },
         QStringLiteral("与语音服务的连接已断开"), true},
    };
}

// A fresh speech service arranged as the case says, and a network backend on
// it made the process's current one.
struct FaultyService {
    FakeSpeechService service;
    std::shared_ptr<speech::NetworkSpeechBackend> backend;
};
inline std::unique_ptr<FaultyService> installFaultyService(const SpeechFaultCase& c,
                                                           audio::AudioInputQueueFactory* microphone = nullptr) {
    auto made = std::make_unique<FaultyService>();
    if (!made->service.listen()) return nullptr;
    made->service.script.bytesPerPhrase = 6400;
    auto options = networkSpeechOptionsFor(made->service);
    options.microphone = microphone;
    if (c.arrange) c.arrange(made->service, options);
    made->backend = std::make_shared<speech::NetworkSpeechBackend>(options);
    speech::SpeechBackend::setCurrent(made->backend);
    return made;
}

// Runs the event loop, calling `feed` (audio as a capture would: the service
// answers some faults only once it hears audio) until `told` says the page
// has told the user something, and cuts the connection once it is open when
// the case says so. Returns how long that took, in milliseconds.
inline qint64 runUntilTold(FakeSpeechService& service, const SpeechFaultCase& c, const std::function<void()>& feed,
                           const std::function<bool()>& told) {
    QElapsedTimer clock;
    clock.start();
    bool cut = !c.afterOpen;
    waitUntil([&] {
        if (!cut && service.connectionCount() > 0 && service.lastConnection().riffSeen &&
            !service.lastConnection().closed) {
            c.afterOpen(service);
            cut = true;
        }
        if (!told()) feed();
        return told();
    }, 6000);
    return clock.elapsed();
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

    std::unique_ptr<audio::AudioPlayer> open(const QString&, const std::optional<QString>&, QString*,
                                             audio::SoundFileOrigin) override {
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

