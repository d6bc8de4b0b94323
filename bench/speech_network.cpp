// The network speech backend's costs:
// - PushFrameToSocketBytes: the queue alone, per 640-byte frame: the push
//   stream, the lock-free feed and, once a 100 ms message is complete, the
//   reader's wake-up, its read and the framing of the message for the socket
//   (both threads' halves on one thread), with heap allocations counted;
// - PushFrameCaptureSide: the capture thread's half alone;
// - PushStreamToSocket: the whole road on the network thread, per second of
//   audio pushed in real time, from the push stream to TLS bytes written on
//   the socket to the fake speech service: the thread's CPU time, its system
//   calls and its heap allocations;
// - PushedAudioToPartial: a message's worth of frames pushed until the result
//   it completes reaches the recogniser's handler, over TLS on loopback
//   against the fake speech service running on this thread (so the figure
//   holds the fake's work too);
// - BesideThePublicClient: ours (bench/speech_road_client.cpp) and the speech
//   service's public JavaScript client (bench/speech_latency_client.js), each
//   a process of its own, in turn on the same fake service and the same audio
//   pushed in real time: the first partial and the final of an utterance
//   after the push of the audio that completes it, the process's CPU time and
//   its peak resident memory, and ours over the client's (needs `node` and
//   the client package);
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
#include "support/test_tls.h"

#include "bounded_wait.h"
#include "counted_allocations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// Counting on chosen threads: heap allocations (counted_allocations.h) and
// the system calls a socket thread makes (the C library's I/O and polling
// calls, made here straight through syscall()). A thread counts while its
// `counting` flag is set. Not under AddressSanitizer, which provides these
// functions itself.
namespace {
using bench::allocations;
using bench::counting;
std::atomic<long> systemCalls{0};
std::atomic<long> socketWrites{0}; // writes of more than an eventfd's 8 bytes
std::atomic<long> socketBytes{0};
std::atomic<long> wakeWrites{0};   // 8-byte writes: eventfd wake-ups
inline void countCall() {
    if (counting) systemCalls.fetch_add(1, std::memory_order_relaxed);
}
inline void countWrite(std::size_t size) {
    if (!counting) return;
    systemCalls.fetch_add(1, std::memory_order_relaxed);
    if (size == 8) {
        wakeWrites.fetch_add(1, std::memory_order_relaxed);
    } else {
        socketWrites.fetch_add(1, std::memory_order_relaxed);
        socketBytes.fetch_add(long(size), std::memory_order_relaxed);
    }
}
} // namespace

#if !defined(__SANITIZE_ADDRESS__)
extern "C" {
ssize_t read(int fd, void* buffer, std::size_t size) {
    countCall();
    return syscall(SYS_read, fd, buffer, size);
}
ssize_t write(int fd, const void* buffer, std::size_t size) {
    countWrite(size);
    return syscall(SYS_write, fd, buffer, size);
}
ssize_t readv(int fd, const iovec* iov, int count) {
    countCall();
    return syscall(SYS_readv, fd, iov, count);
}
ssize_t writev(int fd, const iovec* iov, int count) {
    std::size_t size = 0;
    for (int i = 0; i < count; ++i) size += iov[i].iov_len;
    countWrite(size);
    return syscall(SYS_writev, fd, iov, count);
}
ssize_t send(int fd, const void* buffer, std::size_t size, int flags) {
    countWrite(size);
    return syscall(SYS_sendto, fd, buffer, size, flags, nullptr, 0);
}
ssize_t sendto(int fd, const void* buffer, std::size_t size, int flags, const sockaddr* to, socklen_t length) {
    countWrite(size);
    return syscall(SYS_sendto, fd, buffer, size, flags, to, length);
}
ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < message->msg_iovlen; ++i) size += message->msg_iov[i].iov_len;
    countWrite(size);
    return syscall(SYS_sendmsg, fd, message, flags);
}
ssize_t recv(int fd, void* buffer, std::size_t size, int flags) {
    countCall();
    return syscall(SYS_recvfrom, fd, buffer, size, flags, nullptr, nullptr);
}
ssize_t recvfrom(int fd, void* buffer, std::size_t size, int flags, sockaddr* from, socklen_t* length) {
    countCall();
    return syscall(SYS_recvfrom, fd, buffer, size, flags, from, length);
}
ssize_t recvmsg(int fd, msghdr* message, int flags) {
    countCall();
    return syscall(SYS_recvmsg, fd, message, flags);
}
int poll(pollfd* fds, nfds_t count, int timeoutMs) {
    countCall();
    timespec timeout{timeoutMs / 1000, long(timeoutMs % 1000) * 1000000};
    return int(syscall(SYS_ppoll, fds, count, timeoutMs < 0 ? nullptr : &timeout, nullptr, 0));
}
int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    countCall();
    return int(syscall(SYS_ppoll, fds, count, timeout, mask, _NSIG / 8));
}
} // extern "C"
#endif

namespace {

constexpr int kFrameBytes = 640;

void BM_PushFrameToSocketBytes(benchmark::State& state) {
    speech::AudioFeed feed;
    speech::PushAudioInputStream stream;
    stream.setListener([&feed](const char* data, qsizetype size) { feed.push(data, std::size_t(size)); });
    speech::protocol::AudioFramer framer(speech::protocol::newId());
    QByteArray frameIn(kFrameBytes, '\x11');
    QByteArray scratch(int(speech::AudioFeed::kCapacity), '\0');
    QByteArray out(int(framer.prefixSize()) + 3200, '\0'); // up to one 100 ms message
    long frames = 0;
    counting = true;
    const long before = allocations.load();
    for (auto _ : state) {
        stream.write(frameIn.constData(), frameIn.size()); // capture thread
        if (feed.wakePending.load(std::memory_order_acquire)) { // network thread, when woken
            feed.acknowledgeWake();
            const std::size_t got = feed.ring.read(scratch.data(), std::size_t(scratch.size()));
            framer.write(out.data(), scratch.constData(), got);
            benchmark::DoNotOptimize(out.data());
        }
        ++frames;
    }
    const long allocated = allocations.load() - before;
    counting = false;
    state.counters["allocs_per_frame"] = double(allocated) / double(frames);
}
BENCHMARK(BM_PushFrameToSocketBytes);

// The capture thread's half alone: what a frame costs the thread that must
// never wait.
void BM_PushFrameCaptureSide(benchmark::State& state) {
    speech::AudioFeed feed;
    speech::PushAudioInputStream stream;
    stream.setListener([&feed](const char* data, qsizetype size) { feed.push(data, std::size_t(size)); });
    QByteArray frameIn(kFrameBytes, '\x11');
    QByteArray scratch(int(speech::AudioFeed::kCapacity), '\0');
    long frames = 0;
    counting = true;
    const long before = allocations.load();
    for (auto _ : state) {
        stream.write(frameIn.constData(), frameIn.size());
        if (++frames % 250 == 0) {
            state.PauseTiming();
            feed.acknowledgeWake();
            feed.ring.read(scratch.data(), std::size_t(scratch.size()));
            state.ResumeTiming();
        }
    }
    const long allocated = allocations.load() - before;
    counting = false;
    state.counters["allocs_per_frame"] = double(allocated) / double(frames);
}
BENCHMARK(BM_PushFrameCaptureSide);

// Runs this thread's event loop (and with it the fake service) for `ms`.
void serveFor(int ms) {
    if (ms <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

using Clock = std::chrono::steady_clock;

constexpr const char* kNotStarted = "a session did not start within 30 s";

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
        // The network thread's CPU clock, known from its first event.
        clockid_t networkClock{};
        // When each partial and final arrived, with the finals before it.
        std::mutex mutex;
        std::vector<std::pair<long, Clock::time_point>> partials;
        std::vector<Clock::time_point> finals;
    };
    // `countOnNetworkThread`: the network thread counts allocations and
    // system calls from its first event on. None when the session did not
    // start within 30 s.
    std::unique_ptr<Session> open(bool countOnNetworkThread = false) {
        auto s = std::make_unique<Session>();
        auto config = speech::SpeechConfig::fromAuthorizationToken("bench-key", "local");
        config->setSpeechRecognitionLanguage("en-US");
        s->recognizer = speech::SpeechRecognizer::create(config, speech::AudioConfig::fromStreamInput(s->stream));
        Session* raw = s.get();
        s->recognizer->addRecognizingEventHandler([raw](const speech::RecognitionEventArgs&) {
            const auto now = Clock::now();
            {
                std::lock_guard lock(raw->mutex);
                raw->partials.emplace_back(long(raw->finals.size()), now);
            }
            ++raw->results;
        });
        s->recognizer->addRecognizedEventHandler([raw](const speech::RecognitionEventArgs&) {
            const auto now = Clock::now();
            {
                std::lock_guard lock(raw->mutex);
                raw->finals.push_back(now);
            }
            ++raw->results;
        });
        s->recognizer->addSessionStartedEventHandler([raw, countOnNetworkThread](const speech::RecognitionEventArgs&) {
            pthread_getcpuclockid(pthread_self(), &raw->networkClock);
            if (countOnNetworkThread) counting = true;
            raw->started = true;
        });
        s->recognizer->startContinuousRecognition();
        if (!bench::spinUntil([raw] { return raw->started.load(); }, 30000)) {
            s->recognizer->stopContinuousRecognition();
            return nullptr;
        }
        return s;
    }
};

double threadCpuNs(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Pushes `frames` frames of 20 ms in real time from `first` on, serving
// events in between; returns when each was pushed.
std::vector<Clock::time_point> pushInRealTime(Harness::Session& session, int frames) {
    const QByteArray frame(kFrameBytes, '\x11');
    std::vector<Clock::time_point> pushed;
    pushed.reserve(std::size_t(frames));
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
        const auto due = start + std::chrono::milliseconds(20 * i);
        serveFor(int(std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count()));
        while (Clock::now() < due) QCoreApplication::processEvents(QEventLoop::AllEvents);
        session.stream->write(frame);
        pushed.push_back(Clock::now());
    }
    return pushed;
}

void BM_PushStreamToSocket(benchmark::State& state) {
    for (auto _ : state) {
        // The service listens without answering, so that the figures hold
        // the sending alone (results coming back are another road).
        Harness harness(600 * 32000, 0);
        auto session = harness.open(true);
        if (!session) {
            state.SkipWithError(kNotStarted);
            return;
        }
        pushInRealTime(*session, 50); // a second to reach the steady state
        serveFor(50);
        const int frames = 150;       // three seconds measured
        const long calls = systemCalls.load(), writes = socketWrites.load(), bytes = socketBytes.load();
        const long wakes = wakeWrites.load(), allocated = allocations.load();
        const double cpu = threadCpuNs(session->networkClock);
        pushInRealTime(*session, frames);
        serveFor(50); // the last message leaves
        const double seconds = frames * 0.02;
        state.counters["cpu_us_per_20ms"] = (threadCpuNs(session->networkClock) - cpu) / 1000.0 / frames;
        state.counters["syscalls_per_s"] = double(systemCalls.load() - calls) / seconds;
        state.counters["socket_writes_per_s"] = double(socketWrites.load() - writes) / seconds;
        state.counters["socket_bytes_per_write"] =
            double(socketBytes.load() - bytes) / double(std::max(1L, socketWrites.load() - writes));
        state.counters["wakeup_writes_per_s"] = double(wakeWrites.load() - wakes) / seconds;
        state.counters["allocs_per_s"] = double(allocations.load() - allocated) / seconds;
        session->recognizer->stopContinuousRecognition();
        serveFor(20);
    }
}
BENCHMARK(BM_PushStreamToSocket)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PushedAudioToPartial(benchmark::State& state) {
    // One result (alternately partial and final) per 100 ms message.
    Harness harness(6400, 1);
    auto session = harness.open();
    if (!session) {
        state.SkipWithError(kNotStarted);
        return;
    }
    const QByteArray frame(kFrameBytes, '\x11');
    for (auto _ : state) {
        const long before = session->results.load();
        for (int i = 0; i < 5; ++i) session->stream->write(frame);
        if (!bench::spinUntil([&] { return session->results.load() != before; }, 30000)) {
            state.SkipWithError("the service gave no result for 100 ms of audio within 30 s");
            break;
        }
    }
    session->recognizer->stopContinuousRecognition();
}
BENCHMARK(BM_PushedAudioToPartial)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The run beside the public client: utterances of one second; the fake sends
// a partial after half of each and the final after all of it.
constexpr qint64 kUtteranceBytes = 32000;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

QString referenceSdk() {
    QString dir = qEnvironmentVariable("TOLKARO_SPEECH_REFERENCE_SDK");
    if (dir.isEmpty())
        dir = QStringLiteral(TOLKARO_SOURCE_DIR
                             "/tests/support/speech-reference/node_modules/microsoft-cognitiveservices-speech-sdk");
    return QFileInfo::exists(dir + "/package.json") ? dir : QString();
}

// The peak resident memory of a running process since its exec (VmHWM), in
// KiB; 0 once it is gone.
long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// One run of a client process (ours or the public one) against a fresh fake
// service: its latencies as it prints them, its CPU time as the kernel counts
// it when it ends, and its peak resident memory as last read while it ran
// (the rusage's maxrss would not do: a spawned child starts as a view of this
// process's memory, and the kernel carries that high-water mark over its
// exec).
struct ClientRun {
    std::vector<double> partials, finals;
    double cpuSeconds = 0;
    double maxRssMiB = 0;
    bool ok = false;
};

ClientRun runClient(const std::vector<std::string>& command, const std::vector<std::string>& extraEnv, int utterances,
                    qint64 bytes) {
    FakeSpeechService service;
    service.listen();
    service.script.bytesPerPhrase = bytes;
    service.script.partials = 1;
    std::vector<std::string> args = command;
    for (const std::string& a : {service.host().toStdString(), std::string("bench-key"), std::to_string(utterances),
                                 std::to_string(bytes), TestTls::shared().caFilePath().toStdString()})
        args.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = extraEnv;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    ClientRun run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    std::string printed;
    rusage usage{};
    int status = 0;
    QElapsedTimer waited;
    waited.start();
    const qint64 limit = 60000 + qint64(utterances) * bytes / 32;
    long peakKiB = 0;
    for (;;) {
        serveFor(5);
        peakKiB = std::max(peakKiB, peakResidentKiB(pid));
        char buffer[4096];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, std::size_t(got));
        if (wait4(pid, &status, WNOHANG, &usage) == pid) break;
        if (waited.elapsed() > limit) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            ::close(out[0]);
            return run;
        }
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, std::size_t(got));
    ::close(out[0]);
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssMiB = double(peakKiB) / 1024.0;
    const QStringList lines = QString::fromStdString(printed).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const QStringList parts = line.split(' ');
        if (parts.size() != 2) continue;
        if (parts[0] == "partial") run.partials.push_back(parts[1].toDouble());
        if (parts[0] == "final") run.finals.push_back(parts[1].toDouble());
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && int(run.finals.size()) == utterances;
    return run;
}

// Ours and the public client, each a process of its own, one after the
// other on the same scripted service and audio: `utterances` utterances of a
// second, each answered with a partial at its half and the final at its end.
// Latencies are the medians over every utterance of every iteration; CPU time
// and peak resident memory the medians over the iterations.
void BM_BesideThePublicClient(benchmark::State& state) {
    const QString node = QStandardPaths::findExecutable("node");
    const QString sdk = referenceSdk();
    if (node.isEmpty() || sdk.isEmpty()) {
        state.SkipWithError("node or the speech client package (tests/support/speech-reference) is not installed");
        return;
    }
    const int utterances = int(state.range(0));
    // TOLKARO_SPEECH_ROAD_CLIENT: another build's client (an earlier commit's)
    // in place of this build's.
    const QString ourProgram = qEnvironmentVariable("TOLKARO_SPEECH_ROAD_CLIENT", TOLKARO_SPEECH_ROAD_CLIENT);
    const std::vector<std::string> ours{ourProgram.toStdString()};
    const std::vector<std::string> theirs{node.toStdString(), TOLKARO_SOURCE_DIR "/bench/speech_latency_client.js"};
    const std::vector<std::string> theirEnv{"NODE_EXTRA_CA_CERTS=" + TestTls::shared().caFilePath().toStdString(),
                                            "TOLKARO_SPEECH_REFERENCE_SDK=" + sdk.toStdString()};
    std::vector<double> ourPartials, ourFinals, theirPartials, theirFinals, ourCpu, theirCpu, ourRss, theirRss;
    for (auto _ : state) {
        const ClientRun a = runClient(ours, {}, utterances, kUtteranceBytes);
        const ClientRun b = runClient(theirs, theirEnv, utterances, kUtteranceBytes);
        if (!a.ok || !b.ok) {
            state.SkipWithError(!a.ok ? "our client did not finish its run" : "the public client did not finish its run");
            return;
        }
        ourPartials.insert(ourPartials.end(), a.partials.begin(), a.partials.end());
        ourFinals.insert(ourFinals.end(), a.finals.begin(), a.finals.end());
        theirPartials.insert(theirPartials.end(), b.partials.begin(), b.partials.end());
        theirFinals.insert(theirFinals.end(), b.finals.begin(), b.finals.end());
        ourCpu.push_back(a.cpuSeconds), theirCpu.push_back(b.cpuSeconds);
        ourRss.push_back(a.maxRssMiB), theirRss.push_back(b.maxRssMiB);
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    state.counters["ours_partial_ms"] = median(ourPartials);
    state.counters["client_partial_ms"] = median(theirPartials);
    state.counters["partial_ratio"] = ratio(median(ourPartials), median(theirPartials));
    state.counters["ours_final_ms"] = median(ourFinals);
    state.counters["client_final_ms"] = median(theirFinals);
    state.counters["final_ratio"] = ratio(median(ourFinals), median(theirFinals));
    state.counters["ours_cpu_s"] = median(ourCpu);
    state.counters["client_cpu_s"] = median(theirCpu);
    state.counters["cpu_ratio"] = ratio(median(ourCpu), median(theirCpu));
    state.counters["ours_maxrss_MiB"] = median(ourRss);
    state.counters["client_maxrss_MiB"] = median(theirRss);
    state.counters["rss_ratio"] = ratio(median(ourRss), median(theirRss));
}
// Latency: short runs, several; CPU and memory: a minute of audio each.
BENCHMARK(BM_BesideThePublicClient)->Arg(3)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BesideThePublicClient)->Arg(60)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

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
        if (!warm || std::find(sessions.begin(), sessions.end(), nullptr) != sessions.end()) {
            for (auto& s : sessions)
                if (s) s->recognizer->stopContinuousRecognition();
            state.SkipWithError(kNotStarted);
            return;
        }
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
        if (!session) {
            state.SkipWithError(kNotStarted);
            return;
        }
        const QByteArray frame(640, '\x11');
        const int frames = 60 * 50; // one minute
        const double before = cpuSeconds();
        // A second of audio at a time, each waited for, so nothing overflows
        // the feed (the network would keep up with real time easily).
        for (int i = 0; i < frames; ++i) {
            session->stream->write(frame);
            if ((i + 1) % 50 == 0 &&
                !bench::spinUntil([&] { return harness.service.audioBytes() >= qint64(i + 1) * 640; }, 30000)) {
                state.SkipWithError("the service did not take a second of audio within 30 s");
                return;
            }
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
