// The network speech backend's costs:
// - PushFrameToSocketBytes: one 640-byte frame from the push stream through
//   the lock-free feed to an audio message framed for the socket (the capture
//   thread's half and the network thread's half, on one thread), with heap
//   allocations counted on this thread;
// - PushedAudioToPartial: a frame pushed until the result it completes
//   reaches the recogniser's handler, over TLS on loopback against the fake
//   speech service running on this thread (so the figure holds the fake's
//   work too);
// - OpenConnectionMemory: resident memory per open recognition connection
//   (client and fake server in one process: an upper bound);
// - CpuPerHourOfAudio: process CPU time to stream a minute of audio as fast
//   as it goes, scaled to an hour (client and fake server together).
#include "platform/speechsdk/audio_config.h"
#include "platform/speechsdk/audio_ring.h"
#include "platform/speechsdk/network_speech_backend.h"
#include "platform/speechsdk/recognizer.h"
#include "platform/speechsdk/speech_protocol.h"
#include "support/fake_speech_service.h"
#include "support/speech_test_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

namespace {
thread_local bool countAllocations = false;
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (countAllocations) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void BM_PushFrameToSocketBytes(benchmark::State& state) {
    speech::AudioFeed feed;
    speech::PushAudioInputStream stream;
    stream.setListener([&feed](const char* data, qsizetype size) { feed.push(data, std::size_t(size)); });
    speech::protocol::AudioFramer framer(speech::protocol::newId());
    QByteArray frameIn(640, '\x11');
    QByteArray scratch(int(speech::AudioFeed::kCapacity), '\0');
    QByteArray out(int(framer.prefixSize()) + 640, '\0');
    long frames = 0;
    countAllocations = true;
    const long before = allocations.load();
    for (auto _ : state) {
        stream.write(frameIn.constData(), frameIn.size());           // capture thread
        feed.acknowledgeWake();                                       // network thread
        const std::size_t got = feed.ring.read(scratch.data(), std::size_t(scratch.size()));
        framer.write(out.data(), scratch.constData(), got);
        benchmark::DoNotOptimize(out.data());
        ++frames;
    }
    const long allocated = allocations.load() - before;
    countAllocations = false;
    state.counters["allocs_per_frame"] = double(allocated) / double(frames);
}
BENCHMARK(BM_PushFrameToSocketBytes);

// The capture thread's half alone: what a frame costs the thread that must
// never wait.
void BM_PushFrameCaptureSide(benchmark::State& state) {
    speech::AudioFeed feed;
    speech::PushAudioInputStream stream;
    stream.setListener([&feed](const char* data, qsizetype size) { feed.push(data, std::size_t(size)); });
    QByteArray frameIn(640, '\x11');
    QByteArray scratch(int(speech::AudioFeed::kCapacity), '\0');
    long frames = 0;
    countAllocations = true;
    const long before = allocations.load();
    for (auto _ : state) {
        stream.write(frameIn.constData(), frameIn.size());
        if (++frames % 256 == 0) {
            state.PauseTiming();
            feed.acknowledgeWake();
            feed.ring.read(scratch.data(), std::size_t(scratch.size()));
            state.ResumeTiming();
        }
    }
    const long allocated = allocations.load() - before;
    countAllocations = false;
    state.counters["allocs_per_frame"] = double(allocated) / double(frames);
}
BENCHMARK(BM_PushFrameCaptureSide);

struct Harness {
    FakeSpeechService service;
    std::shared_ptr<speech::NetworkSpeechBackend> backend;
    Harness(qint64 bytesPerPhrase, int partials) {
        service.listen();
        service.script.bytesPerPhrase = bytesPerPhrase;
        service.script.partials = partials;
        backend = std::make_shared<speech::NetworkSpeechBackend>(networkSpeechOptionsFor(service));
        speech::SpeechBackend::setCurrent(backend);
    }
    ~Harness() { speech::SpeechBackend::setCurrent(nullptr); }

    struct Session {
        std::shared_ptr<speech::PushAudioInputStream> stream = std::make_shared<speech::PushAudioInputStream>();
        std::shared_ptr<speech::SpeechRecognizer> recognizer;
        std::atomic<long> results{0};
        std::atomic<bool> started{false};
    };
    std::unique_ptr<Session> open() {
        auto s = std::make_unique<Session>();
        auto config = speech::SpeechConfig::fromAuthorizationToken("bench-key", "local");
        config->setSpeechRecognitionLanguage("en-US");
        s->recognizer = speech::SpeechRecognizer::create(config, speech::AudioConfig::fromStreamInput(s->stream));
        Session* raw = s.get();
        s->recognizer->addRecognizingEventHandler([raw](const speech::RecognitionEventArgs&) { ++raw->results; });
        s->recognizer->addRecognizedEventHandler([raw](const speech::RecognitionEventArgs&) { ++raw->results; });
        s->recognizer->addSessionStartedEventHandler([raw](const speech::RecognitionEventArgs&) { raw->started = true; });
        s->recognizer->startContinuousRecognition();
        while (!raw->started) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return s;
    }
};

void BM_PushedAudioToPartial(benchmark::State& state) {
    // One result (alternately partial and final) per 640-byte frame.
    Harness harness(1280, 1);
    auto session = harness.open();
    const QByteArray frame(640, '\x11');
    for (auto _ : state) {
        const long before = session->results.load();
        session->stream->write(frame);
        while (session->results.load() == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    session->recognizer->stopContinuousRecognition();
}
BENCHMARK(BM_PushedAudioToPartial)->UseRealTime()->Unit(benchmark::kMicrosecond);

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_OpenConnectionMemory(benchmark::State& state) {
    const int connections = int(state.range(0));
    for (auto _ : state) {
        Harness harness(32000, 2);
        auto warm = harness.open(); // first connection: TLS and thread set-up
        const long before = residentKiB();
        std::vector<std::unique_ptr<Harness::Session>> sessions;
        for (int i = 0; i < connections; ++i) sessions.push_back(harness.open());
        // Each gets some audio, so its buffers are in use.
        const QByteArray frame(640, '\x11');
        for (int f = 0; f < 50; ++f)
            for (auto& s : sessions) s->stream->write(frame);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const long after = residentKiB();
        state.counters["KiB_per_connection"] = double(after - before) / connections;
        for (auto& s : sessions) s->recognizer->stopContinuousRecognition();
        sessions.clear();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_OpenConnectionMemory)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_CpuPerHourOfAudio(benchmark::State& state) {
    for (auto _ : state) {
        Harness harness(80000, 4); // a sentence each 2.5 s, four partials
        auto session = harness.open();
        const QByteArray frame(640, '\x11');
        const int frames = 60 * 50; // one minute
        const double before = cpuSeconds();
        // A second of audio at a time, each waited for, so nothing overflows
        // the feed (the network would keep up with real time easily).
        for (int i = 0; i < frames; ++i) {
            session->stream->write(frame);
            if ((i + 1) % 50 == 0)
                while (harness.service.audioBytes() < qint64(i + 1) * 640)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double used = cpuSeconds() - before;
        state.counters["cpu_s_per_audio_hour"] = used * 60;
        session->recognizer->stopContinuousRecognition();
    }
}
BENCHMARK(BM_CpuPerHourOfAudio)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
