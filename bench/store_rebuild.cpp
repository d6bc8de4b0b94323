// A preferences store of 50 saved sessions (about 50 KB each, 2,500 pages)
// damaged in one place, opened and its history read whole: the time until
// the history reads, the store made again from what reads on the way.
// - zeroed: a page of sentences in the middle zeroed (a bad sector);
// - ends: the first and the last pages of sentences zeroed;
// - torn: a page of sentences in the middle replaced by a copy of the page
//   before it (a torn write), which SQLite itself does not see;
// - interior: a page of the sentences' tree that points to pages of
//   sentences zeroed (it holds no sentence);
// - root: the root page of the sentences' tree zeroed.
// Each iteration starts from the damaged file; "process_cpu_ms" is the CPU
// time of the whole process for it (the store's thread does the work), a
// figure that holds on a busy machine where the time does not.

#include "store/defaults.h"
#include "platform/keychain/memory_keychain.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <vector>

namespace {

using nlohmann::json;

// The CPU time of the whole process (the store's thread does the work), in ms.
double processCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

const QString kHistory = QStringLiteral("historysu7");

json sessionOf(int n) {
    json models = json::array();
    for (int i = 0; i < 400; ++i)
        models.push_back({{"index", i}, {"sourceText", "第" + std::to_string(i) + "句，和平常的一句话差不多长。"},
                          {"resultText", "Sentence " + std::to_string(i) + " of session " + std::to_string(n) + "."}});
    return {{"fileName", "s" + std::to_string(n)}, {"title", "会话 " + std::to_string(n)}, {"models", std::move(models)}};
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

struct Store {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prefs/preferences.sqlite"));
    QByteArray whole;
    std::vector<int64_t> leaves; // the pages of sentences
    std::vector<int64_t> interior; // the pages that point to them, the root first

    Store() {
        QDir().mkpath(QFileInfo(path).absolutePath());
        platform::MemoryKeychain keychain;
        {
            Defaults store(path, keychain);
            for (int n = 0; n < 50; ++n)
                store.setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(sessionOf(n)), true);
            store.waitForWrites();
        }
        whole = readFile(path);
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 'pieces' AND pagetype = 'leaf' ORDER BY pageno");
        while (pages.executeStep())
            leaves.push_back(pages.getColumn(0).getInt64());
        SQLite::Statement tree(db, "SELECT pageno FROM dbstat WHERE name = 'pieces' AND pagetype = 'internal' ORDER BY path");
        while (tree.executeStep())
            interior.push_back(tree.getColumn(0).getInt64());
    }
};

const Store& store() {
    static const Store made;
    return made;
}

enum Harm { zeroed, ends, torn, interior, root };

void BM_ReadTheHistoryOfADamagedStore(benchmark::State& state) {
    const Store& made = store();
    QByteArray damaged = made.whole;
    const auto put = [&](int64_t page, const QByteArray& bytes) { damaged.replace((page - 1) * 1024, 1024, bytes); };
    const int64_t middle = made.leaves[made.leaves.size() / 2];
    switch (Harm(state.range(0))) {
    case zeroed: put(middle, QByteArray(1024, '\0')); break;
    case ends:
        put(made.leaves.front(), QByteArray(1024, '\0'));
        put(made.leaves.back(), QByteArray(1024, '\0'));
        break;
    case torn: put(middle, made.whole.mid((middle - 2) * 1024, 1024)); break;
    case interior: put(made.interior[made.interior.size() / 2], QByteArray(1024, '\0')); break;
    case root: put(made.interior.front(), QByteArray(1024, '\0')); break;
    }
    platform::MemoryKeychain keychain;
    size_t listed = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir folder(QFileInfo(made.path).absolutePath());
        folder.removeRecursively();
        QDir().mkpath(folder.path());
        writeFile(made.path, damaged);
        state.ResumeTiming();
        const double before = processCpuMs();
        {
            Defaults store(made.path, keychain);
            listed = store.get(Defaults::Key<std::vector<json>>{kHistory, {}}).size();
        }
        cpuMs += processCpuMs() - before;
    }
    state.counters["listed"] = double(listed);
    state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(BM_ReadTheHistoryOfADamagedStore)->Arg(zeroed)->Arg(ends)->Arg(torn)->Arg(interior)->Arg(root)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
