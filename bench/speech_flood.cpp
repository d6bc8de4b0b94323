// What a service that floods the speech road costs the backend's thread.
//
// A service on 127.0.0.1 over TLS (the test authority's certificate, as the
// fake speech service serves) upgrades the recogniser's connection, then
// sends without a pause, as fast as its socket takes them, either pings of
// 125 bytes (Arg 0) or text messages shaped as results under another
// request id (Arg 1), and reads everything it is sent, noting when each
// audio message arrives. Meanwhile the network backend streams audio pushed
// in real time (20 ms frames from a thread of its own, as capture pushes)
// for 10 s, and a 10 ms timer ticks on the backend's thread ("speech-network").
//
//   longest_gap_ms  the longest time between two ticks of that timer (from
//                   half a second into the flood to the end of the audio)
//   on_time_pct     the audio messages (100 ms each) that reached the
//                   service within 100 ms of the push that completed them
//   teardown_ms     the recogniser and the backend gone, timed on the
//                   thread that lets them go (the backend waits for its
//                   thread's last work)
//   flood_MiB       what the service sent during the run
#include <benchmark/benchmark.h>

#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_config.h"
#include "platform/speechsdk/web_socket_probe.h"
#include "support/test_tls.h"

#include "bounded_wait.h"

#include <QCoreApplication>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameBytes = 640; // 20 ms of 16 kHz 16-bit audio
constexpr int kSeconds = 10;

// The flooding service, on a thread of its own.
class FloodingService : public QThread {
public:
    explicit FloodingService(QByteArray unit) : unit_(std::move(unit)) {
        start();
        listening_.acquire();
    }
    ~FloodingService() override {
        quit();
        wait();
    }
    quint16 port() const { return port_; }
    qint64 written() const { return written_; }
    std::vector<Clock::time_point> audioArrivals() {
        std::lock_guard lock(mutex_);
        return audio_;
    }

protected:
    void run() override {
        QSslServer server;
        server.setSslConfiguration(TestTls::shared().serverConfiguration());
        QByteArray batch;
        while (batch.size() < (64 << 10)) batch += unit_;
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, &server, [&] {
            while (auto* socket = qobject_cast<QSslSocket*>(server.nextPendingConnection())) {
                auto in = std::make_shared<QByteArray>();
                auto upgraded = std::make_shared<bool>(false);
                const auto topUp = [this, socket, batch] {
                    while (socket->bytesToWrite() + socket->encryptedBytesToWrite() < (1 << 20)) {
                        socket->write(batch);
                        written_ += batch.size();
                    }
                };
                QObject::connect(socket, &QSslSocket::encryptedBytesWritten, socket, [upgraded, topUp] {
                    if (*upgraded) topUp();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, in, upgraded, topUp] {
                    in->append(socket->readAll());
                    if (!*upgraded) {
                        const qsizetype end = in->indexOf("\r\n\r\n");
                        if (end < 0) return;
                        QByteArray key;
                        for (const QByteArray& line : in->left(end).split('\n'))
                            if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
                        in->remove(0, end + 4);
                        socket->write(wire_test::upgradeAnswer(key));
                        *upgraded = true;
                        topUp();
                    }
                    readFrames(*in);
                });
            }
        });
        server.listen(QHostAddress::LocalHost);
        port_ = server.serverPort();
        listening_.release();
        exec();
    }

private:
    // The client's frames: each binary one is an audio message (the first,
    // the turn's header, among them).
    void readFrames(QByteArray& in) {
        qsizetype at = 0;
        const auto now = Clock::now();
        for (;;) {
            const auto* b = reinterpret_cast<const unsigned char*>(in.constData()) + at;
            const qsizetype left = in.size() - at;
            if (left < 2) break;
            std::uint64_t length = b[1] & 0x7f;
            qsizetype header = 2;
            if (length == 126) {
                if (left < 4) break;
                length = (std::uint64_t(b[2]) << 8) | b[3];
                header = 4;
            } else if (length == 127) {
                if (left < 10) break;
                length = 0;
                for (int i = 0; i < 8; ++i) length = (length << 8) | b[2 + i];
                header = 10;
            }
            header += (b[1] & 0x80) ? 4 : 0;
            if (std::uint64_t(left) < std::uint64_t(header) + length) break;
            if ((b[0] & 0x0f) == 0x2) {
                std::lock_guard lock(mutex_);
                audio_.push_back(now);
            }
            at += header + qsizetype(length);
        }
        in.remove(0, at);
    }

    const QByteArray unit_;
    std::atomic<quint16> port_{0};
    std::atomic<qint64> written_{0};
    std::binary_semaphore listening_{0};
    std::mutex mutex_;
    std::vector<Clock::time_point> audio_;
};

QByteArray serverFrame(unsigned first, const QByteArray& payload) {
    QByteArray out(1, char(first));
    if (payload.size() < 126) {
        out += char(payload.size());
    } else {
        out += char(126);
        out += char(payload.size() >> 8);
        out += char(payload.size() & 0xff);
    }
    return out + payload;
}

void Flood(benchmark::State& state) {
    const bool texts = state.range(0) == 1;
    const QByteArray unit =
        texts ? serverFrame(0x81, "X-RequestId:0123456789ABCDEF0123456789ABCDEF\r\nContent-Type:application/json\r\n"
                                  "Path:speech.hypothesis\r\n\r\n{\"Text\":\"flood\",\"Offset\":0,\"Duration\":1000000}")
              : serverFrame(0x89, QByteArray(125, 'p'));
    for (auto _ : state) {
        FloodingService service(unit);
        speech::NetworkSpeechOptions options;
        options.hostOverride = QStringLiteral("127.0.0.1:%1").arg(service.port());
        options.ssl.addCaCertificate(TestTls::shared().caCertificate());
        auto backend = std::make_shared<speech::NetworkSpeechBackend>(std::move(options));
        speech::SpeechBackend::setCurrent(backend);
        backend.reset();

        auto stream = std::make_shared<speech::PushAudioInputStream>();
        auto config = speech::SpeechConfig::fromAuthorizationToken("bench-key", "local");
        config->setSpeechRecognitionLanguage("zh-CN");
        auto recognizer = speech::SpeechRecognizer::create(config, speech::AudioConfig::fromStreamInput(stream));

        // The ticks of a timer on the backend's thread, from its first event.
        std::mutex mutex;
        std::vector<Clock::time_point> ticks;
        std::atomic<bool> started{false};
        QTimer* timer = nullptr;
        recognizer->addSessionStartedEventHandler([&](const speech::RecognitionEventArgs&) {
            timer = new QTimer;
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer, &QTimer::timeout, [&] {
                std::lock_guard lock(mutex);
                ticks.push_back(Clock::now());
            });
            timer->start(10);
            started = true;
        });
        recognizer->startContinuousRecognition();
        if (!bench::spinUntil([&] { return started.load(); }, 30000)) {
            recognizer.reset();
            speech::SpeechBackend::setCurrent(nullptr);
            state.SkipWithError("the session did not start within 30 s");
            return;
        }

        // The audio, in real time from a thread of its own.
        const int frames = kSeconds * 50;
        std::vector<Clock::time_point> pushed(static_cast<std::size_t>(frames));
        const auto start = Clock::now();
        std::thread pusher([&] {
            const QByteArray frame(kFrameBytes, '\x11');
            for (int i = 0; i < frames; ++i) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (i + 1)));
                stream->write(frame);
                pushed[std::size_t(i)] = Clock::now();
            }
        });
        pusher.join();
        const auto end = Clock::now();
        QMetaObject::invokeMethod(timer, [timer] { delete timer; }); // queued: the thread may be held

        const auto teardownStart = Clock::now();
        recognizer.reset();
        speech::SpeechBackend::setCurrent(nullptr);
        const double teardownMs = std::chrono::duration<double, std::milli>(Clock::now() - teardownStart).count();

        double longestGap = 0;
        {
            std::lock_guard lock(mutex);
            const auto from = start + std::chrono::milliseconds(500);
            Clock::time_point last = from;
            for (const auto& tick : ticks) {
                if (tick < from || tick > end) continue;
                longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(tick - last).count());
                last = tick;
            }
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(end - last).count());
        }
        // Audio message k (after the turn's header) holds frames 5k to 5k+4.
        const std::vector<Clock::time_point> arrivals = service.audioArrivals();
        const int messages = frames / 5;
        int onTime = 0;
        for (int k = 0; k < messages && std::size_t(k + 1) < arrivals.size(); ++k)
            if (arrivals[std::size_t(k + 1)] - pushed[std::size_t(5 * k + 4)] <= std::chrono::milliseconds(100)) ++onTime;

        if (arrivals.size() < 2 || service.written() == 0) {
            state.SkipWithError(arrivals.size() < 2 ? "no audio reached the service" : "the service sent no flood");
            return;
        }
        state.counters["longest_gap_ms"] = longestGap;
        state.counters["on_time_pct"] = 100.0 * onTime / messages;
        state.counters["teardown_ms"] = teardownMs;
        state.counters["flood_MiB"] = double(service.written()) / (1 << 20);
    }
}
BENCHMARK(Flood)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
