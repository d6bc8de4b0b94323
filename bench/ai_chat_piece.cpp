// One streamed piece of the AI chat in a conversation of 500 turns (1000
// messages), natively and in the page. Run under Xvfb (the page runs in
// Chromium): xvfb-run -a build/ci/bench/ai_chat_piece
//
// Native: the view model takes the piece as the stream client reports it:
// the piece is buffered for the page and the hand-over rescheduled; with the
// hand-over, the turn's row in a real SQLite file gets the answer so far.
// Page: receiveMessage() with the piece, until the page's DOM has it: /0 is
// the engine's script round trip alone (a script that changes nothing; its
// result waits for the page's next frame), /1 the same round trip carrying
// the piece, /inPage the page's own time for the piece and its layout.
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "bounded_wait.h"

#include <memory>
#include <optional>

#include "ai/ai_stream_view_model.h"
#include "ai/ai_web_view_controller.h"
#include "api/api_base_url.h"
#include "history/sqlite_data_manager.h"
#include "platform/appkit/window.h"
#include "platform/web/web_engine_backend.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <memory>
#include <string>

namespace {

constexpr int kPageTimeoutMs = 180000;
constexpr const char* kNoAnswer = "the page did not answer a script within 180 s";

// What the page shows of the stored conversation: its message rows, asked
// one query at a time, at most every 50 ms. A new query at every pass of the
// event loop, thousands in flight, kept the page from ever showing its
// records on a loaded machine (none after 180 s; one query at a time: 2.4 s).
struct PageRows {
    int rows = -1;          // -1: not answered yet, or the page not on its own origin
    bool asking = false;
};

// Waits until the page shows `wanted` rows or `timeoutMs` pass. The state is
// shared with the queries, which may be answered after the wait.
std::shared_ptr<PageRows> waitForRows(web::WebView* view, int wanted, qint64& waitedMs, int timeoutMs) {
    auto state = std::make_shared<PageRows>();
    QElapsedTimer timer;
    timer.start();
    qint64 lastAsked = -1000;
    while (state->rows < wanted && timer.elapsed() < timeoutMs) {
        if (!state->asking && timer.elapsed() - lastAsked >= 50) {
            state->asking = true;
            lastAsked = timer.elapsed();
            view->evaluateJavaScript(QStringLiteral("document.querySelectorAll('.row').length"),
                                     [state](const QVariant& value) {
                                         state->rows = value.isValid() ? value.toInt() : -1;
                                         state->asking = false;
                                     });
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    waitedMs = timer.elapsed();
    return state;
}

// Runs `script` in the page and waits for its value without polling; an
// invalid value when the page has not answered within kPageTimeoutMs.
QVariant evaluate(web::WebView* view, const QString& script) {
    auto answer = std::make_shared<std::optional<QVariant>>();
    view->evaluateJavaScript(script, [answer](const QVariant& result) { *answer = result; });
    if (!bench::sleepUntil([&] { return answer->has_value(); }, kPageTimeoutMs)) return {};
    return **answer;
}

std::unique_ptr<SQLiteDataManager> conversationOf500(const QTemporaryDir& temp) {
    QString failure;
    auto store = SQLiteDataManager::setup(temp.filePath("db"), failure);
    for (int i = 0; i < 500; ++i) {
        const qint64 id = *store->insertChatMessage(9, 1, QStringLiteral("第 %1 个问题：这个项目怎么开始？").arg(i));
        store->dbQueue().write([&](SQLite::Database& db) {
            SQLiteDataManager::finishChatMessage(db, id, QStringLiteral("这是第 %1 个回答，").arg(i).repeated(8));
        });
    }
    return store;
}

void NativePieceInto500Turns(benchmark::State& state) {
    QTemporaryDir temp;
    auto store = conversationOf500(temp);
    // The hand-over never fires here: each piece only reschedules it.
    AIStreamViewModel model(store.get(), [](double, std::function<void()>) { return AIStreamViewModel::Cancel([] {}); });
    // No service: the request cannot be built, the turn's end waits in the
    // main queue, which this loop never runs.
    apiBaseURL() = QStringLiteral("not a url");
    model.send(QStringLiteral("新的问题"));
    const std::shared_ptr<AIStreamModel> turn = model.streamModels.back();
    for (auto _ : state) {
        turn->responseText += QStringLiteral("回答");
        turn->onUpdate(QStringLiteral("回答"));
    }
    state.counters["rows"] = 501;
}
BENCHMARK(NativePieceInto500Turns)->Unit(benchmark::kMicrosecond)->Iterations(500);

// A piece followed by its hand-over: the row write in the SQLite file and the
// batch handed to the page's closure.
void NativePieceWithHandOverInto500Turns(benchmark::State& state) {
    QTemporaryDir temp;
    auto store = conversationOf500(temp);
    std::function<void()> handOver;
    AIStreamViewModel model(store.get(), [&handOver](double, std::function<void()> work) {
        handOver = std::move(work);
        return AIStreamViewModel::Cancel([] {});
    });
    int batches = 0;
    model.didStreamTextBack = [&batches](qint64, const QString&) { ++batches; };
    apiBaseURL() = QStringLiteral("not a url");
    model.send(QStringLiteral("新的问题"));
    const std::shared_ptr<AIStreamModel> turn = model.streamModels.back();
    for (auto _ : state) {
        turn->responseText += QStringLiteral("回答");
        turn->onUpdate(QStringLiteral("回答"));
        std::exchange(handOver, nullptr)();
    }
    state.counters["batches"] = batches;
}
BENCHMARK(NativePieceWithHandOverInto500Turns)->Unit(benchmark::kMicrosecond)->Iterations(500);

void PagePieceInto500Turns(benchmark::State& state) {
    QTemporaryDir temp;
    auto store = conversationOf500(temp);
    auto* vc = new AIWebViewController(store.get());
    ui::Window window(ui::Rect(0, 0, 320, 600), ui::StyleMask::titled);
    window.setContentViewController(vc);
    window.makeKeyAndOrderFront();
    qint64 waitedMs = 0;
    const auto shown = waitForRows(vc->webView, 1000, waitedMs, kPageTimeoutMs);
    const int messages = shown->rows;
    if (messages < 1000) {
        const std::string why = "the page did not show the stored conversation in " +
                                std::to_string(kPageTimeoutMs / 1000) + " s (" +
                                (messages < 0 ? std::string("the page was not loaded")
                                              : std::to_string(messages) + " of 1000 message rows") +
                                ")";
        state.SkipWithError(why.c_str());
        return;
    }
    state.counters["pageShownMs"] = double(waitedMs);
    vc->webView->evaluateJavaScript(QStringLiteral("sendMessage('新的问题', '9999')"));
    int length = 0;
    if (state.range(0) == 0) {
        // The round trip alone: a script that changes nothing.
        for (auto _ : state) {
            const QVariant value = evaluate(vc->webView, QStringLiteral("1"));
            if (!value.isValid()) {
                state.SkipWithError(kNoAnswer);
                break;
            }
            benchmark::DoNotOptimize(value);
        }
        return;
    }
    if (state.range(0) == 1) {
        // Round trip: the native call until the page's answer has the piece.
        for (auto _ : state) {
            const QVariant value =
                evaluate(vc->webView, QStringLiteral("receiveMessage('回答', '9999'); "
                                                     "document.querySelector('.row:last-child .bubble').textContent.length"));
            if (!value.isValid()) {
                state.SkipWithError(kNoAnswer);
                return;
            }
            length = value.toInt();
        }
        state.counters["answerLength"] = length;
        return;
    }
    // In the page alone: receiveMessage until the DOM has the piece and its
    // layout is done, timed by the page's own clock.
    for (auto _ : state) {
        const QVariant value = evaluate(vc->webView, QStringLiteral("(function () { var t = performance.now(); "
                                                                    "receiveMessage('回答', '9999'); "
                                                                    "document.querySelector('.row:last-child .bubble').offsetHeight; "
                                                                    "return performance.now() - t; })()"));
        if (!value.isValid()) {
            state.SkipWithError(kNoAnswer);
            return;
        }
        state.SetIterationTime(value.toDouble() / 1000.0);
    }
    state.counters["messages"] = messages + 2;
}
BENCHMARK(PagePieceInto500Turns)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(PagePieceInto500Turns)->Name("PagePieceInto500Turns/inPage")->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

int main(int argc, char** argv) {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-gpu --disable-gpu-compositing").trimmed());
    web::prepareWebEngine();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
