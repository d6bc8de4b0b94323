// A long floating-window session in miniature: the floating subtitle window
// runs a mode-1 session with the real network speech backend against the
// dev server's local speech service (tolkaro-devserver, started as a child
// process so that its memory is not counted), with audio pushed in real time
// (20 ms blocks): 2 s of a tone and half a second of silence, which the
// service answers as a sentence each, with partial results on the way, about
// 24 sentences a minute. The session's
// history is written as in the app (the deferred write).
//
// Every minute it prints the rows, the resident memory (anonymous and
// file-backed), what malloc hands out and holds and in how many arenas, and
// the CPU used in that minute (this process only). Not for CI: it runs for
// TOLKARO_LONG_SESSION_MINUTES minutes (10 unless set). The dev server is
// TOLKARO_DEVSERVER, else the one built next to this program.
//
//   build/release/bench/long_session

#include "api/api_base_url.h"
#include "store/defaults.h"
#include "api/service_endpoints.h"
#include "history/session_history_writer.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/table_view.h"
#include "platform/speechsdk/network_speech_backend.h"

#include "floating_window_rig.h"
#include "process_memory.h"
#include "widgets_benchmark_main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The dev server as a child process, with the endpoints file it writes.
struct DevServer {
    QTemporaryDir dir;
    QProcess process;
    QString endpoints = dir.filePath(QStringLiteral("endpoints.json"));

    bool start(QString* error) {
        QString program = qEnvironmentVariable("TOLKARO_DEVSERVER");
        if (program.isEmpty())
            program = QCoreApplication::applicationDirPath() + QStringLiteral("/../tests/support/tolkaro-devserver");
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(program, {QStringLiteral("--write-endpoints"), endpoints});
        if (!process.waitForStarted(10000)) {
            *error = QStringLiteral("cannot start ") + program;
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(endpoints) && clock.elapsed() < 20000) process.waitForReadyRead(100);
        if (!QFile::exists(endpoints)) {
            *error = QStringLiteral("the dev server wrote no endpoints");
            return false;
        }
        return true;
    }
    ~DevServer() {
        process.terminate();
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(5000);
    }
};

// The speech backend and the addresses of the dev server, set before the
// window's session is made.
struct DevServerRoute {
    explicit DevServerRoute(const QString& endpointsFile) {
        ServiceEndpoints::shared() = ServiceEndpoints::load(endpointsFile, [](const char*) { return QString(); });
        apiBaseURL() = ServiceEndpoints::shared().defaultApiBaseURL();
        speech::NetworkSpeechOptions options;
        options.hostOverride = ServiceEndpoints::shared().speechServiceHost;
        options.ssl = ServiceEndpoints::shared().sslConfiguration();
        speech::SpeechBackend::setCurrent(std::make_shared<speech::NetworkSpeechBackend>(std::move(options)));
    }
};

struct FloatingSession {
    DevServerRoute route;
    bench::FloatingWindowRig rig;

    explicit FloatingSession(const QString& endpointsFile)
        : route(endpointsFile),
          rig([](const QString& text) { std::fprintf(stderr, "toast: %s\n", qPrintable(text)); }) {}
};

void BM_LongFloatingSession(benchmark::State& state) {
    const int minutes = qEnvironmentVariableIsSet("TOLKARO_LONG_SESSION_MINUTES")
                            ? qEnvironmentVariableIntValue("TOLKARO_LONG_SESSION_MINUTES")
                            : 10;
    for (auto _ : state) {
        DevServer server;
        QString error;
        if (!server.start(&error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        FloatingSession session(server.endpoints);
        // Audio as a capture thread hands it over: 20 ms blocks, in real time
        // (a block for every 20 ms that passed, whatever the timer's jitter).
        QByteArray block(640, '\0');
        for (int i = 0; i < 320; ++i) {
            const qint16 sample = qint16(3000 * std::sin(double(i) * 2 * M_PI * 440 / 16000));
            std::memcpy(block.data() + 2 * i, &sample, 2);
        }
        const QByteArray silence(640, '\0');
        QElapsedTimer clock;
        clock.start();
        qint64 blocksSent = 0;
        QTimer pump;
        pump.setTimerType(Qt::PreciseTimer);
        QObject::connect(&pump, &QTimer::timeout, [&] {
            audio::FakeInputQueue* queue = session.rig.captureQueues.last();
            const qint64 due = clock.elapsed() / 20;
            if (!queue || !queue->running) {
                blocksSent = due;
                return;
            }
            for (; blocksSent < due; ++blocksSent) queue->deliver(blocksSent % 125 < 100 ? block : silence);
        });
        pump.start(20);

        struct Minute {
            int rows;
            bench::ProcessMemory memory;
            double cpu;
        };
        std::vector<Minute> marks;
        std::fprintf(stderr, "minute  rows  RSS MiB  anon MiB  file MiB  heap used MiB  heap held MiB  arenas  CPU %% of a core\n");
        double lastCpu = cpuSeconds();
        for (int minute = 1; minute <= minutes; ++minute) {
            QEventLoop wait;
            QTimer::singleShot(int(std::max<qint64>(0, qint64(minute) * 60000 - clock.elapsed())), &wait, &QEventLoop::quit);
            wait.exec();
            const double cpu = cpuSeconds();
            const Minute mark{int(session.rig.page->dataArr().size()), bench::sampleProcessMemory(), cpu - lastCpu};
            lastCpu = cpu;
            marks.push_back(mark);
            // A session that ended, or that no sentence reached in a minute,
            // measures no session.
            const auto& running = session.rig.page->shownSession();
            if (!running || !running->isRunning() || mark.rows == 0) {
                pump.stop();
                const QString why = !running || !running->isRunning()
                                        ? QStringLiteral("the session was not running after minute %1").arg(minute)
                                        : QStringLiteral("no sentence reached the window in the first minute");
                state.SkipWithError(why.toStdString().c_str());
                return;
            }
            const bench::ProcessMemory& m = mark.memory;
            std::fprintf(stderr, "%6d %5d %8.2f %9.2f %9.2f %14.2f %14.2f %7d %8.2f\n", minute, mark.rows, m.rssKiB / 1024,
                         m.rssAnonKiB / 1024, m.rssFileKiB / 1024, m.heapInUseKiB / 1024, m.heapHeldKiB / 1024, m.arenas,
                         mark.cpu / 60 * 100);
        }
        pump.stop();
        const Minute& first = marks.front();
        const Minute& last = marks.back();
        state.counters["rows"] = last.rows;
        state.counters["rss_first_minute_MiB"] = first.memory.rssKiB / 1024;
        state.counters["rss_last_minute_MiB"] = last.memory.rssKiB / 1024;
        const auto perMinute = [&](double bench::ProcessMemory::*field) {
            return minutes > 1 ? (last.memory.*field - first.memory.*field) / (minutes - 1) : 0;
        };
        const auto perRow = [&](double bench::ProcessMemory::*field) {
            return last.rows > first.rows ? (last.memory.*field - first.memory.*field) * 1024 / (last.rows - first.rows) : 0;
        };
        state.counters["rss_growth_KiB_per_min"] = perMinute(&bench::ProcessMemory::rssKiB);
        state.counters["rss_growth_B_per_row"] = perRow(&bench::ProcessMemory::rssKiB);
        state.counters["anon_growth_B_per_row"] = perRow(&bench::ProcessMemory::rssAnonKiB);
        state.counters["file_growth_B_per_row"] = perRow(&bench::ProcessMemory::rssFileKiB);
        state.counters["heap_used_growth_B_per_row"] = perRow(&bench::ProcessMemory::heapInUseKiB);
        state.counters["heap_held_growth_B_per_row"] = perRow(&bench::ProcessMemory::heapHeldKiB);
        state.counters["arenas"] = last.memory.arenas;
        double cpu = 0;
        for (size_t i = 1; i < marks.size(); ++i) cpu += marks[i].cpu;
        state.counters["cpu_percent_after_first_minute"] = marks.size() > 1 ? cpu / (60.0 * double(marks.size() - 1)) * 100 : 0;
    }
}
BENCHMARK(BM_LongFloatingSession)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

TOLKARO_WIDGETS_BENCHMARK_MAIN()
