// The first start over an earlier version's document whose saved-session
// list holds one long session: the carry-over reads the document as a
// stream and keeps each list element as its text, so what it peaks at
// follows the longest element's text, not a tree of its values. Each case
// runs in a child process of its own; the figures are the resident memory
// the carry-over grows the process by at its peak, against the element's
// text, and the process's whole peak. And a document of many small members
// in its sessions, where the peak must follow a session's text too.

#include "store/defaults.h"
#include "history/vt_history_list_model.h"
#include "measuring_child.h"
#include "platform/keychain/memory_keychain.h"
#include "saved_sessions.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <string>

namespace {

// An earlier document whose one saved session's text is about `mib` MiB
// (none: an empty document), written sentence by sentence so that this
// process never holds it; returns the session's text length. `unordered`:
// its sentences come before its other members, out of their keys' order,
// as a writer other than a dump may have put them.
size_t writeDocument(const QString& path, int mib, bool unordered) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (mib == 0) {
        file.write("{\"values\": {}}");
        return 0;
    }
    // The session's members around its sentences, in the order a dump writes them.
    std::string whole = nlohmann::json(savedSession(QStringLiteral("1765533600"), 0)).dump();
    const std::string sentencesAt = "\"models\":[";
    if (unordered) {
        nlohmann::json others = nlohmann::json(savedSession(QStringLiteral("1765533600"), 0));
        others.erase("models");
        whole = "{" + sentencesAt + "]," + others.dump().substr(1);
    }
    const size_t cut = whole.find(sentencesAt) + sentencesAt.size();
    size_t length = 0;
    const auto put = [&](const std::string& text) {
        file.write(text.data(), qint64(text.size()));
        length += text.size();
    };
    file.write("{\"values\": {\"tcTranslationType\": 2, \"historys987\": [");
    put(whole.substr(0, cut));
    for (int i = 0; length < size_t(mib) << 20; ++i)
        put((i ? "," : "") + nlohmann::json(savedSentence(i)).dump());
    put(whole.substr(cut));
    file.write("]}}");
    return length;
}

// Carries the document beside `store` in a child process of its own, and
// gives the case its time and the resident memory the carry-over grows the
// process by at its peak, with the process's whole peak and what it held
// before. That peak in KiB; none when the case failed (`carries`: the
// document holds "tcTranslationType": 2, which must read after).
std::optional<double> carryInChild(benchmark::State& state, const QString& store, bool carries) {
    const auto figures = bench::inChild<4>(state, [&] {
        platform::MemoryKeychain keychain;
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
        const double before = bench::kibField("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        Defaults defaults(store, keychain);
        const int carried = defaults.get(Defaults::Key<int>{QStringLiteral("tcTranslationType"), 0});
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double peak = bench::kibField("VmHWM:");
        if (carries && carried != 2)
            return std::array<double, 4>{-1, 0, 0, 0};
        return std::array<double, 4>{ms, peak - before, peak, before};
    });
    if (!figures)
        return std::nullopt;
    if ((*figures)[0] < 0) {
        state.SkipWithError("the document was not carried");
        return std::nullopt;
    }
    state.SetIterationTime((*figures)[0] / 1000);
    state.counters["peakMiB"] = (*figures)[1] / 1024;
    state.counters["processPeakMiB"] = (*figures)[2] / 1024;
    state.counters["beforeMiB"] = (*figures)[3] / 1024;
    return (*figures)[1];
}

// Args: the session's text in MiB (0: an empty document); 1 for its
// members out of their keys' order.
void BM_CarryOneLongSession(benchmark::State& state) {
    const int mib = int(state.range(0));
    const bool unordered = state.range(1) == 1;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("preferences.sqlite"));
        const size_t elementBytes = writeDocument(Defaults::earlierDocumentPath(store), mib, unordered);
        const std::optional<double> peak = carryInChild(state, store, mib > 0);
        if (!peak) break;
        if (elementBytes > 0)
            state.counters["peak/element"] = *peak * 1024 / double(elementBytes);
    }
}
BENCHMARK(BM_CarryOneLongSession)->Args({0, 0})->Args({1, 0})->Args({4, 0})->Args({16, 0})->Args({16, 1})->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// An earlier document whose saved sessions hold `members` small members in
// all, 10,000 a session (as a session whose sentences are kept as members
// of one object would): what the carry-over peaks at must follow one
// session's text, not the number of members. Returns the document's size.
size_t writeManyMembers(const QString& path, int members) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    constexpr int kPerSession = 10000;
    std::string text = "{\"values\": {\"tcTranslationType\": 2, \"historys987\": [";
    for (int m = 0; m < members; ++m) {
        if (m % kPerSession == 0)
            text += m ? "},{" : "{";
        else
            text += ",";
        text += "\"s" + std::to_string(100000 + m % kPerSession) + "\":" + std::to_string(m % 1000);
    }
    text += members ? "}]}}" : "]}}";
    file.write(text.data(), qint64(text.size()));
    return text.size();
}

// Arg: the members the document's sessions hold in all.
void BM_CarryManySmallMembers(benchmark::State& state) {
    const int members = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString store = dir.filePath(QStringLiteral("preferences.sqlite"));
        const size_t documentBytes = writeManyMembers(Defaults::earlierDocumentPath(store), members);
        if (!carryInChild(state, store, true)) break;
        state.counters["documentMiB"] = double(documentBytes) / (1 << 20);
    }
}
BENCHMARK(BM_CarryManySmallMembers)->Arg(100000)->Arg(300000)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
