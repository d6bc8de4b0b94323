// Our side of bench/speech_network's run beside the public client: the same
// work as bench/speech_latency_client.js, done by the network speech backend
// in a process of its own, so that both are measured alike (CPU time and
// peak resident memory of the process, latencies from inside it):
//   speech_road_client <host:port> <key> <utterances> <bytes> <ca file>
// pushes `utterances` utterances of `bytes` bytes each in 20 ms frames, in
// real time from a thread of its own (as a capture thread pushes), and prints
// for each one how long after the push of the audio that completes it the
// first partial ("partial <ms>") and the final ("final <ms>") arrived.
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_config.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr long kFrameBytes = 640;

double msBetween(const timespec& from, const timespec& to) {
    return double(to.tv_sec - from.tv_sec) * 1e3 + double(to.tv_nsec - from.tv_nsec) / 1e6;
}

timespec now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <host:port> <key> <utterances> <bytes> <ca file>\n", argv[0]);
        return 2;
    }
    const QString host = QString::fromLocal8Bit(argv[1]);
    const QString key = QString::fromLocal8Bit(argv[2]);
    const long utterances = std::atol(argv[3]);
    const long bytes = std::atol(argv[4]);
    const long frames = utterances * bytes / kFrameBytes;

    // As the app sets it up: the system's trust, and the stand-in's authority.
    speech::NetworkSpeechOptions options;
    options.hostOverride = host;
    options.ssl.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[5])));
    speech::SpeechBackend::setCurrent(std::make_shared<speech::NetworkSpeechBackend>(std::move(options)));

    auto stream = std::make_shared<speech::PushAudioInputStream>();
    auto config = speech::SpeechConfig::fromSubscription(key, QStringLiteral("local"));
    config->setSpeechRecognitionLanguage(QStringLiteral("zh-CN"));
    auto recognizer = speech::SpeechRecognizer::create(config, speech::AudioConfig::fromStreamInput(stream));

    std::vector<timespec> pushedAt(std::size_t(frames) + 1);
    std::atomic<long> pushed{0};
    // The push after which the service had heard `heard` bytes.
    // (A result can only follow its push; the wait covers the moment between
    // the push and its time being noted.)
    auto pushOf = [&](long heard) {
        const long index = (heard + kFrameBytes - 1) / kFrameBytes - 1;
        while (pushed.load(std::memory_order_acquire) <= index)
            std::this_thread::yield();
        return pushedAt[std::size_t(index)];
    };
    long finals = 0;
    long partialFor = -1;
    recognizer->addRecognizingEventHandler([&](const speech::RecognitionEventArgs&) {
        if (partialFor == finals)
            return;
        partialFor = finals;
        const timespec at = now();
        std::printf("partial %.3f\n", msBetween(pushOf(finals * bytes + bytes / 2), at));
    });
    recognizer->addRecognizedEventHandler([&](const speech::RecognitionEventArgs&) {
        const timespec at = now();
        ++finals;
        std::printf("final %.3f\n", msBetween(pushOf(finals * bytes), at));
        if (finals == utterances) {
            std::fflush(stdout);
            QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        }
    });
    recognizer->addCanceledEventHandler([&](const speech::RecognitionEventArgs& e) {
        std::printf("canceled %s\n", qPrintable(e.errorDetails.value_or(QString())));
        std::fflush(stdout);
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });
    std::atomic<bool> started{false};
    recognizer->addSessionStartedEventHandler([&](const speech::RecognitionEventArgs&) { started = true; });
    QTimer::singleShot(30000 + int(frames) * 20, &app, [] {
        std::printf("timeout\n");
        QCoreApplication::exit(2);
    });

    std::thread capture;
    recognizer->startContinuousRecognitionAsync([&] {
        capture = std::thread([&] {
            while (!started.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::vector<char> frame(kFrameBytes, '\x11');
            timespec due = now();
            for (long i = 0; i < frames; ++i) {
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
                stream->write(frame.data(), kFrameBytes);
                pushedAt[std::size_t(i)] = now();
                pushed.store(i + 1, std::memory_order_release);
                due.tv_nsec += 20'000'000;
                if (due.tv_nsec >= 1'000'000'000) {
                    due.tv_nsec -= 1'000'000'000;
                    ++due.tv_sec;
                }
            }
        });
    });
    const int code = app.exec();
    if (capture.joinable())
        capture.join();
    recognizer->stopContinuousRecognition();
    std::fflush(stdout);
    return code;
}
