// One unrelated preference write while the picture history holds 20 entries
// of 1000 x 1000 pictures (each entry has the uploaded and the translated
// picture), until the write is on disk, and the size of the store that holds
// them. Stored as TIFF and as PNG, both in Base64 in 64-character lines.

#include "store/defaults.h"
#include "api/picture_history_model.h"
#include "picture/picture_codec.h"
#include "platform/keychain/memory_keychain.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include <time.h>

namespace {

// A photo-like picture: smooth gradients with a little grain.
QImage photo(int seed) {
    QImage image(1000, 1000, QImage::Format_ARGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-6, 6);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int r = std::clamp((x * 255) / 1000 + grain(random), 0, 255);
            const int g = std::clamp((y * 255) / 1000 + grain(random), 0, 255);
            const int b = std::clamp(((x + y) * 127) / 1000 + seed * 7 % 64 + grain(random), 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image;
}

// CPU time of the calling thread.
double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString storedText(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return base64Lines(bytes);
}

void unrelatedWrite(benchmark::State& state, const char* format) {
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    Defaults defaults(dir.filePath("preferences.sqlite"), keychain);
    std::vector<PictureHistoryModel> history;
    for (int i = 0; i < 20; ++i) {
        PictureHistoryModel entry;
        entry.timeStr = 1765533600.0 + i;
        entry.title = QString::number(entry.timeStr, 'f', 3);
        entry.time = QStringLiteral("2026-12-12 10:00:00");
        entry.oldImgage = storedText(photo(2 * i), format);
        entry.newImgage = storedText(photo(2 * i + 1), format);
        entry.sourceText = QStringLiteral("Recognised text of picture %1").arg(i);
        entry.resultText = QStringLiteral("第%1张图片的译文").arg(i);
        entry.form = QStringLiteral("英文");
        entry.to = QStringLiteral("中文");
        history.push_back(std::move(entry));
    }
    defaults.set(Defaults::Key<std::vector<PictureHistoryModel>>{QStringLiteral("imageHistorys"), {}}, history);
    defaults.waitForWrites();
    // Changes are queued to the store's thread: a write is timed until it is
    // on disk, and the hand-off to that thread (what the caller waits for)
    // is told apart, in wall time and in the caller's CPU. The wall time of
    // the hand-off holds whatever ran on the caller's core meanwhile: the
    // store's thread it wakes may take that core at once, and keep it for
    // its write, before the caller goes on.
    // The first write after the history's costs the most (the store's
    // thread may still be letting the history's copy go): it is given apart
    // as well.
    int day = 0;
    double handOffMs = 0;
    double handOffCpuMs = 0;
    for (auto _ : state) {
        QElapsedTimer handOff;
        const double cpuBefore = threadCpuMs();
        handOff.start();
        defaults.setValue(QStringLiteral("toDayTime"), QStringLiteral("2026-12-%1").arg(++day % 28 + 1));
        const double wallMs = double(handOff.nsecsElapsed()) / 1e6;
        const double cpuMs = threadCpuMs() - cpuBefore;
        if (day == 1) {
            state.counters["first_handoff_ms"] = wallMs;
            state.counters["first_handoff_cpu_ms"] = cpuMs;
        }
        handOffMs += wallMs;
        handOffCpuMs += cpuMs;
        defaults.waitForWrites();
    }
    state.counters["handoff_cpu_ms"] = handOffCpuMs / double(state.iterations());
    state.counters["handoff_ms"] = handOffMs / double(state.iterations());
    // The store is a database with a write-ahead log: what it holds on disk
    // is both files (the log keeps its size once checkpointed).
    const auto size = [](const QString& path) { return double(QFileInfo(path).size()) / 1e6; };
    state.counters["database_MB"] = size(defaults.filePath());
    state.counters["log_MB"] = size(defaults.filePath() + QStringLiteral("-wal"));
}

void BM_UnrelatedWriteWithTiffHistory(benchmark::State& state) { unrelatedWrite(state, "tiff"); }
void BM_UnrelatedWriteWithPngHistory(benchmark::State& state) { unrelatedWrite(state, "png"); }

}  // namespace

BENCHMARK(BM_UnrelatedWriteWithTiffHistory)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_UnrelatedWriteWithPngHistory)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
