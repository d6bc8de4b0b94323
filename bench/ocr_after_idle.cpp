// A screen recognition after the recogniser was left alone long enough to
// let its language set go (25 s; it goes after 20 s without a recognition),
// timed from the region chosen to the recognised lines, as the screen road
// runs it: the process's recogniser (Tesseract, four engines) reading the
// 1280 x 720 region of 20 Chinese and English lines (chi_sim+eng) on a
// worker.
//
//   BM_AfterIdle  the region selector opened first and the region chosen
//                 1.2 s later; the selector asks the recogniser to load the
//                 set ahead where the build can (prepare()), once its first
//                 frame is drawn (--first-frame-ms after the click, 250 by
//                 default: the selector's slower opens on a busy machine;
//                 0 for a build that asked at the click). Each iteration is paired with one, after the same
//                 idle spell, without the selector (the saved region's hot
//                 key: the recognition loads the set itself), whose mean is
//                 the counter without_selector_ms; the machine's load moves
//                 both alike. loaded_when_chosen counts the iterations whose
//                 set was loaded whole when the region was chosen.
//   BM_Kept       within 10 s of the last recognition: the set kept
//
// The program builds against a tree without prepare() too (the selector
// then asks nothing, as that build's selector did), so that the build
// before and this one can be run in turns; the first line says which it is.
// Each iteration is one recognition; the idle spells are not timed.
#include "platform/vision/tesseract_text_recognizer.h"

#include "ocr_region_picture.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kIdle = 25s;
constexpr auto kChoosing = 1200ms;  // from the click
std::chrono::milliseconds firstFrame = 250ms;  // from the click to the selector drawn
constexpr auto kSinceLast = 5s;

// What the screen road asks for a Chinese source.
const platform::TextRecognitionRequest kRequest{{QStringLiteral("zh-Hans")}, true};

// The selector's opening: the set asked for ahead, on a worker, where the
// recogniser can be asked.
template <typename Recognizer>
constexpr bool canLoadAhead() {
    return requires(Recognizer& r) { r.prepare(kRequest); };
}

// The selector opened: its first frame drawn, then the set asked for; the
// time the user takes to choose is counted from the click.
template <typename Recognizer = platform::TextRecognizer>
void selectorOpens() {
    std::this_thread::sleep_for(firstFrame);
    if constexpr (canLoadAhead<Recognizer>())
        QThreadPool::globalInstance()->start([] { Recognizer::shared().prepare(kRequest); });
}

const QImage& region() {
    static const QImage image = bench::renderRegion();
    return image;
}

// One recognition on a worker, as the screen road runs it; its seconds, or
// a negative figure when it read nothing.
double timedRecognition() {
    std::promise<bool> read;
    auto done = read.get_future();
    const auto chosen = std::chrono::steady_clock::now();
    QThreadPool::globalInstance()->start([&read] {
        read.set_value(!platform::TextRecognizer::shared().recognize(region(), kRequest).lines.empty());
    });
    const bool any = done.get();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - chosen;
    return any ? took.count() : -1;
}

platform::TesseractTextRecognizer& tesseract() {
    return dynamic_cast<platform::TesseractTextRecognizer&>(platform::TextRecognizer::shared());
}

// One recognition after the idle spell, the selector opened first or not;
// its seconds, or a negative figure when it cannot be measured (`why`).
double afterIdle(bool selector, int& loadedWhenChosen, const char*& why) {
    std::this_thread::sleep_for(kIdle);
    if (!tesseract().loadedSets().isEmpty()) {
        why = "the language set was still loaded after the idle spell";
        return -1;
    }
    if (selector) {
        selectorOpens();
        std::this_thread::sleep_for(kChoosing - firstFrame);
        if (!tesseract().loadedSets().isEmpty()) ++loadedWhenChosen;
    }
    const double seconds = timedRecognition();
    if (seconds < 0) why = "the recognition read nothing";
    return seconds;
}

void BM_AfterIdle(benchmark::State& state) {
    int loadedWhenChosen = 0;
    double without = 0;
    const char* why = nullptr;
    for (auto _ : state) {
        const double seconds = afterIdle(true, loadedWhenChosen, why);
        int ignored = 0;
        const double direct = seconds < 0 ? seconds : afterIdle(false, ignored, why);
        if (direct < 0) {
            state.SkipWithError(why);
            break;
        }
        without += direct;
        state.SetIterationTime(seconds);
    }
    state.counters["without_selector_ms"] = state.iterations() ? without * 1000 / double(state.iterations()) : 0;
    state.counters["loaded_when_chosen"] = loadedWhenChosen;
}
BENCHMARK(BM_AfterIdle)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Kept(benchmark::State& state) {
    if (timedRecognition() < 0) {  // the set loaded
        state.SkipWithError("the recognition read nothing");
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(kSinceLast);
        const double seconds = timedRecognition();
        if (seconds < 0) {
            state.SkipWithError("the recognition read nothing");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Kept)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.rfind("--first-frame-ms=", 0) == 0) {
            firstFrame = std::chrono::milliseconds(std::atoi(argv[i] + 17));
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    if (firstFrame < 0ms || firstFrame > kChoosing) {
        std::fprintf(stderr, "ocr_after_idle: --first-frame-ms is from 0 to %lld\n",
                     static_cast<long long>(kChoosing.count()));
        return 2;
    }
    std::printf("this build %s the language set when the region selector opens (%lld ms after the click)\n",
                canLoadAhead<platform::TextRecognizer>() ? "loads" : "does not load",
                static_cast<long long>(firstFrame.count()));
    // The process's first load (and whatever Tesseract sets up once) before
    // the first idle spell, as in a program that has recognised before.
    if (timedRecognition() < 0) {
        std::fprintf(stderr, "ocr_after_idle: the recognition read nothing\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
