// The start of a user whose saved sessions sit under two names, the one an
// id read with a zero fraction made ("historys987.0") and the integer one
// ("historys987"), each holding N sessions of which half are in both:
// carryWholeNumberUserIds joins them before any window shows, so its time
// is time the user waits at that start. A session holds 20 sentences.

#include "store/defaults.h"
#include "platform/keychain/memory_keychain.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace {

nlohmann::json session(int n) {
    nlohmann::json rows = nlohmann::json::array();
    for (int r = 0; r < 20; ++r)
        rows.push_back({{"sourceText", "第" + std::to_string(r) + "句，会议记录"}, {"resultText", "sentence"}, {"index", r}});
    return {{"fileName", std::to_string(1765000000 + n)}, {"title", "会议"}, {"models", rows}};
}

void BM_JoinWholeNumberIdLists(benchmark::State& state) {
    const int sessions = int(state.range(0));
    nlohmann::json older = nlohmann::json::array();
    nlohmann::json newer = nlohmann::json::array();
    for (int i = 0; i < sessions; ++i) {
        older.push_back(session(i));
        newer.push_back(session(i + sessions / 2)); // the first half of these repeats the second half of those
    }
    using Json = Defaults::Key<nlohmann::json>;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        platform::MemoryKeychain keychain;
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
        {
            Defaults store(path, keychain);
            store.set(Json{QStringLiteral("userInfo"), {}}, nlohmann::json{{"userId", "987.0"}});
            store.set(Json{QStringLiteral("historys987.0"), {}}, older);
            store.set(Json{QStringLiteral("historys987"), {}}, newer);
        }
        Defaults store(path, keychain);
        state.ResumeTiming();
        const QStringList carried = store.carryWholeNumberUserIds();
        benchmark::DoNotOptimize(carried);
        state.PauseTiming();
        if (carried != QStringList{QStringLiteral("historys987")})
            state.SkipWithError("not joined");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JoinWholeNumberIdLists)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
