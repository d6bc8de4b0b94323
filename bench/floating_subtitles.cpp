// The floating subtitle window under a long session, a session the service
// answered (the speech key from a local stand-in of the service, the
// scripted speech engine, whose recogniser answers as it starts; capture
// starts when the engine is ready, as in the app):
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

#include "api/aes_code.h"
#include "api/api_base_url.h"
#include "store/defaults.h"
#include "api/service_endpoints.h"
#include "history/session_history_writer.h"
#include "interpret/vt_translate_pager_vc.h"
#include "platform/appkit/table_view.h"
#include "platform/speechsdk/scripted_speech_backend.h"
#include "support/fake_service.h"

#include "bounded_wait.h"
#include "floating_window_rig.h"
#include "process_memory.h"
#include "widgets_benchmark_main.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <memory>

namespace {

// The service as the page meets it, on this machine alone: the maker's
// service on 127.0.0.1 (the speech key; any other request answered as a path
// it does not know) and the scripted speech engine, whose recogniser sends
// its first message as it starts. The old addresses and engine come back
// once the page has gone.
struct AnsweringService {
    ServiceEndpoints savedEndpoints = ServiceEndpoints::shared();
    QString savedBase = apiBaseURL();
    FakeService service;
    bool listening = service.start();

    AnsweringService() {
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        speech::SpeechBackend::setCurrent(std::make_shared<speech::ScriptedSpeechBackend>());
    }
    ~AnsweringService() {
        speech::SpeechBackend::setCurrent(nullptr);
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
    }

    // The speech key, sealed with the preferences' key as the service seals it.
    void answerKeys() {
        Defaults::shared().set(DefaultsKeys::aesCodeKey(), QStringLiteral("0123456789abcdef0123456789abcdef"));
        Defaults::shared().set(DefaultsKeys::aesCodeIV(), QStringLiteral("abcdef9876543210"));
        service.setReply(QStringLiteral("/api/SecretKey/GetTokenV2"),
                         ScriptedReply::success({{"key", AESCode::encrypt(QStringLiteral("bench-key")).toStdString()},
                                                 {"area", "southeastasia"},
                                                 {"expires", 600}}));
    }
};

// A running mode-1 session of a page in an offscreen floating window, once
// the service has answered it and its history entry is made. `failure` says
// what it did not reach (empty when it runs); a case fails with it.
struct RunningPage {
    AnsweringService answering; // made first, gone last
    bench::FloatingWindowRig rig{{}, [this] { answering.answerKeys(); }};
    VtTranslatePagerVC* page = rig.page;
    QString failure;

    RunningPage() {
        if (!answering.listening) {
            failure = QStringLiteral("the local service could not listen");
            return;
        }
        const auto answered = [this] {
            const auto& session = page->shownSession();
            return session && (!session->isRunning() || (!session->isConnecting() && page->historyWriter()));
        };
        if (!bench::spinUntil(answered, 20000) || !page->shownSession()->isRunning()) {
            failure = QStringLiteral("the session did not run answered within 20 s (%1)")
                          .arg(page->shownSession() ? QStringLiteral("it ended") : QStringLiteral("none started"));
            return;
        }
        bench::spinFor(1600); // the start overlay goes after 1.5 s
        if (!page->shownSession()->isRunning()) failure = QStringLiteral("the session ended on its own");
    }

    // The session answered and `count` more sentences in its table; when
    // not, the case fails with what was missed, and false.
    bool reach(benchmark::State& state, int count) {
        if (failure.isEmpty()) addSentences(count);
        if (failure.isEmpty()) return true;
        state.SkipWithError(failure.toStdString().c_str());
        return false;
    }

    // `count` final sentences; `failure` says so when the table does not
    // show them all.
    void addSentences(int count) {
        const int before = int(page->dataArr().size());
        for (int i = 0; i < count; ++i) {
            page->showResult(QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i),
                             QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i),
                             true);
        }
        QCoreApplication::processEvents();
        page->historyWriter()->flush();
        const int shown = int(page->dataArr().size()) - before;
        if (shown == count && page->shownSession()->isRunning()) return;
        failure = QStringLiteral("%1 of %2 sentences reached the table (the session %3)")
                      .arg(shown)
                      .arg(count)
                      .arg(page->shownSession()->isRunning() ? QStringLiteral("runs") : QStringLiteral("ended"));
    }
};

void BM_PartialResultUpdatesItsRow(benchmark::State& state) {
    RunningPage running;
    if (!running.reach(state, int(state.range(0)))) return;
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
    if (!running.reach(state, int(state.range(0)))) return;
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
    if (!running.reach(state, int(state.range(0)))) return;
    SessionHistoryWriter* writer = running.page->historyWriter();
    // What the sentences left queued (the table's reloads) is not the save's.
    bench::spinFor(500);
    double mainMs = 0;
    double worstMainMs = 0;
    double processMs = 0;
    for (auto _ : state) {
        const double main0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const int before = writer->writes();
        writer->changed();
        writer->startWrite(); // what the clock does when it runs out
        // The write ends on this thread (the entry's text comes back from
        // its worker): the loop sleeps until then, as the app's would.
        if (!bench::sleepUntil([&] { return writer->writes() != before; }, 30000)) {
            state.SkipWithError("the deferred write did not end within 30 s");
            return;
        }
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
        if (!running.reach(state, 10)) return; // the first rows make the cells that are reused after
        SessionHistoryWriter* writer = running.page->historyWriter();
        writer->setDelayMs(50); // many deferred writes in the run, as in a long session
        ui::TableView* table = running.page->mTableView();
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
        if (int(running.page->dataArr().size()) != 10 + sentences) {
            state.SkipWithError("the table did not show every sentence fed through the window");
            return;
        }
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
