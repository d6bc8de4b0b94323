// The floating subtitle window under a long session (no service: the
// languages come from the preferences and capture starts as soon as the
// session asks for its engine):
// - a partial result updating the last of 10,000 rows and the table being
//   repainted (target: under 4 ms);
// - what one final sentence costs the session's history at 100, 1,000 and
//   5,000 sentences (target: under 2 ms at 1,000): the sentence only marks
//   the entry changed;
// - the deferred write that follows a few seconds later, at 1,000, 5,000 and
//   10,000 sentences: the CPU time it costs the main thread (target: under
//   8 ms at 5,000) and the whole process (the entry's text made on a worker,
//   the document written by the preferences' writer thread);
// - the heap that 10,000 sentences fed through the window leave behind, per
//   sentence, against the rows' own cost (target: at most 1.5 times), and
//   what stays resident and held by malloc without a trim.

#include "api/api_base_url.h"
#include "store/defaults.h"
#include "api/service_endpoints.h"
#include "history/session_history_writer.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/table_view.h"

#include "floating_window_rig.h"
#include "process_memory.h"
#include "widgets_benchmark_main.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace {

// The API's base pointed where nothing answers, so that no request leaves
// the machine; the old addresses come back once the page has gone.
struct NothingAnswers {
    ServiceEndpoints savedEndpoints = ServiceEndpoints::shared();
    QString savedBase = apiBaseURL();
    NothingAnswers() { apiBaseURL() = QStringLiteral("https://127.0.0.1:9"); }
    ~NothingAnswers() {
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
    }
};

// A running mode-1 session of a page in an offscreen floating window.
struct RunningPage {
    NothingAnswers addresses; // made first, gone last
    bench::FloatingWindowRig rig;
    VtTranslatePagerVC* page = rig.page;

    RunningPage() {
        page->engineReady();
        QElapsedTimer overlay; // the start overlay goes after 1.5 s
        overlay.start();
        while (overlay.elapsed() < 1600) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    void addSentences(int count) {
        for (int i = 0; i < count; ++i) {
            page->showResult(QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i),
                             QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i),
                             true);
        }
        QCoreApplication::processEvents();
        page->historyWriter()->flush();
    }
};

void BM_PartialResultUpdatesItsRow(benchmark::State& state) {
    RunningPage running;
    running.addSentences(int(state.range(0)));
    ui::TableView* table = running.page->mTableView();
    int n = 0;
    for (auto _ : state) {
        running.page->showResult(QStringLiteral("正在说的这句话 %1").arg(n),
                                 QStringLiteral("The sentence being spoken %1").arg(n), false);
        ++n;
        QCoreApplication::processEvents(); // the row's reload
        table->repaint();
    }
    state.counters["rows"] = double(table->numberOfRows());
}
BENCHMARK(BM_PartialResultUpdatesItsRow)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FinalSentenceSave(benchmark::State& state) {
    RunningPage running;
    running.addSentences(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        running.page->showResult(QStringLiteral("句子 %1").arg(n), QStringLiteral("Sentence %1").arg(n), true);
        ++n;
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
// A few microseconds a sentence would let the library run it 100,000 times,
// each with an untimed pass of the table's events over a growing list: a
// bounded count keeps the list near its size and the program within minutes.
BENCHMARK(BM_FinalSentenceSave)->Arg(100)->Arg(1000)->Arg(5000)->Iterations(200)->Unit(benchmark::kMicrosecond);

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_DeferredHistoryWrite(benchmark::State& state) {
    RunningPage running;
    running.addSentences(int(state.range(0)));
    SessionHistoryWriter* writer = running.page->historyWriter();
    // What the sentences left queued (the table's reloads) is not the save's.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    double mainMs = 0;
    double worstMainMs = 0;
    double processMs = 0;
    for (auto _ : state) {
        const double main0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const int before = writer->writes();
        writer->changed();
        writer->startWrite(); // what the clock does when it runs out
        while (writer->writes() == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        Defaults::shared().waitForWrites();
        const double main = cpuMs(CLOCK_THREAD_CPUTIME_ID) - main0;
        mainMs += main;
        worstMainMs = std::max(worstMainMs, main);
        processMs += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    }
    const double n = double(state.iterations());
    state.counters["main_thread_ms"] = mainMs / n;
    state.counters["worst_main_thread_ms"] = worstMainMs;
    state.counters["process_cpu_ms"] = processMs / n;
    state.counters["next_delay_ms"] = writer->currentDelayMs();
}
BENCHMARK(BM_DeferredHistoryWrite)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes handed out by malloc in every arena, large mapped blocks included.
size_t heapInUse() {
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A row as the page makes it for a final sentence, with text of its own.
VtTranslationHistoryDetailsModel freshRow(int i) {
    VtTranslationHistoryDetailsModel row;
    row.sourceText = QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i);
    row.resultText = QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i);
    row.index = i;
    return row;
}

// 10,000 sentences through the window, each after two partial results, the
// table repainted as they come and the deferred writes running as in a
// session; then the heap left behind per sentence. The rows' own cost is what
// the same rows take in a vector of their own, plus the table's per-row
// layout (height and offset).
void BM_MemoryPerSentence(benchmark::State& state) {
    const int sentences = int(state.range(0));
    for (auto _ : state) {
        RunningPage running;
        SessionHistoryWriter* writer = running.page->historyWriter();
        writer->setDelayMs(50); // many deferred writes in the run, as in a long session
        ui::TableView* table = running.page->mTableView();
        running.addSentences(10); // the first rows make the cells that are reused after
        const size_t before = heapInUse();
        // What stays resident without a trim: the heap in use and what the
        // allocator keeps of the largest transient work (the deferred writes').
        const bench::ProcessMemory residentBefore = bench::sampleProcessMemory();
        for (int i = 0; i < sentences; ++i) {
            running.page->showResult(QStringLiteral("这是第%1句").arg(i), QStringLiteral("This is"), false);
            running.page->showResult(QStringLiteral("这是第%1句识别出来的话").arg(i), QStringLiteral("This is recognised"), false);
            running.page->showResult(QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i),
                                     QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i),
                                     true);
            if (i % 25 == 0) {
                QCoreApplication::processEvents();
                table->repaint();
            }
        }
        QCoreApplication::processEvents();
        writer->flush();
        const bench::ProcessMemory residentAfter = bench::sampleProcessMemory();
        const double perSentence = double(heapInUse() - before) / sentences;

        const size_t rowsBefore = heapInUse();
        std::vector<VtTranslationHistoryDetailsModel> rows;
        for (int i = 0; i < sentences; ++i) rows.push_back(freshRow(i));
        const double rowCost = double(heapInUse() - rowsBefore) / sentences + 2 * sizeof(double) + 1.0 / 8;
        state.counters["bytes_per_sentence"] = perSentence;
        state.counters["resident_bytes_per_sentence"] =
            (residentAfter.rssAnonKiB - residentBefore.rssAnonKiB) * 1024 / sentences;
        state.counters["heap_held_bytes_per_sentence"] =
            (residentAfter.heapHeldKiB - residentBefore.heapHeldKiB) * 1024 / sentences;
        state.counters["row_bytes"] = rowCost;
        state.counters["ratio"] = perSentence / rowCost;
    }
}
BENCHMARK(BM_MemoryPerSentence)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

TOLKARO_WIDGETS_BENCHMARK_MAIN()
