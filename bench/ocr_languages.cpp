// Memory of on-device recognition when the user goes through every source
// language of the on-device mode (14 entries, 12 language sets): one region
// of six lines in each language is read, in the list's order, and the
// process's peak resident memory is reported (with the lines kept to draw,
// six per region when all is read right).
//
// The process allocates as the app does (src/app/main.cpp: at most four
// malloc arenas, blocks up to 32 MiB from the heap, 64 MiB kept at its top),
// and neither the recogniser nor the allocator gives freed memory back by
// itself: the app does it at the user's rest (a trim). So before each case
// the memory the last case freed is given back (malloc_trim), as a rest
// would, and the peak is reset (through /proc/self/clear_refs): else a case
// starts from what the cases before it left resident, and its peak counts
// it. Each case gives its peak, and its growth over where it started.
#include "platform/vision/tesseract_text_recognizer.h"

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>

#include <malloc.h>

namespace {

struct Sample {
    const char* locale;
    const char* line;
};

// The on-device source list, in its order.
constexpr Sample kSamples[] = {
    {"en-US", "Screen translation reads this line"},
    {"ja-JP", "今日はとても良い天気です"},
    {"ko-KR", "오늘은 날씨가 아주 좋습니다"},
    {"fr-FR", "La traduction de l'écran lit cette ligne"},
    {"it-IT", "La traduzione dello schermo legge questa riga"},
    {"de-DE", "Die Bildschirmübersetzung liest diese Zeile"},
    {"es-ES", "La traducción de pantalla lee esta línea"},
    {"pt-BR", "A tradução da tela lê esta linha"},
    {"zh-Hans", "今天天气很好我们去公园散步"},
    {"zh-Hant", "今天天氣很好我們去公園散步"},
    {"yue-Hans", "今天天气很好我们去公园散步"},
    {"yue-Hant", "今天天氣很好我們去公園散步"},
    {"ru-RU", "Перевод экрана читает эту строку"},
    {"uk-UA", "Переклад екрана читає цей рядок"},
};

QImage region(const QString& line) {
    QImage image(1280, 364, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < 6; ++i) painter.drawText(QRect(40, 10 + i * 58, 1200, 44), Qt::AlignLeft | Qt::AlignVCenter, line);
    return image;
}

// Resident memory now and at its peak, in megabytes.
double statusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith(field)) continue;
        return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    }
    return 0;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Arguments: engines per set (0: the default), sets kept.
void BM_AllSourceLanguages(benchmark::State& state) {
    std::vector<QImage> images;
    for (const auto& sample : kSamples) images.push_back(region(QString::fromUtf8(sample.line)));
    malloc_trim(0);
    resetPeak();
    const double before = statusMegabytes("VmRSS:");
    platform::TesseractTextRecognizer recognizer({}, int(state.range(0)), int(state.range(1)));
    int lines = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < std::size(kSamples); ++i) {
            const auto result = recognizer.recognize(images[i], {{QString::fromLatin1(kSamples[i].locale)}, true});
            const auto kept = platform::keepReadableLines(result.lines);
            lines += int(kept.size());
            if (kept.size() != 6)
                std::fprintf(stderr, "%s: %zu lines read, %zu kept%s%s\n", kSamples[i].locale, result.lines.size(),
                             kept.size(), result.error ? ": " : "",
                             result.error ? qPrintable(*result.error) : "");
        }
    }
    const double peak = statusMegabytes("VmHWM:");
    state.counters["rss_before_MB"] = before;
    state.counters["peak_MB"] = peak;
    state.counters["peak_over_before_MB"] = peak - before;
    state.counters["rss_after_MB"] = statusMegabytes("VmRSS:");
    // What a rest's trim would leave, the kept set still loaded.
    malloc_trim(0);
    state.counters["rss_after_trim_MB"] = statusMegabytes("VmRSS:");
    state.counters["engines_per_set"] = recognizer.enginesPerSet();
    state.counters["lines_kept"] = double(lines) / double(state.iterations());
}
BENCHMARK(BM_AllSourceLanguages)
    ->Args({0, 1})
    ->Args({0, 2})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The app's allocator settings, before any thread starts.
    mallopt(M_ARENA_MAX, 4);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
