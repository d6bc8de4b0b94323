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
//
// The start's check of the whole file, on an intact store of N sessions of
// 100 sentences (1,000: about 16 MB):
// - BM_StartWhileTheFileIsChecked: a start as the program makes it (the
//   store opened, a setting read, as the first window reads it) while the
//   check runs on its own thread: "start_ms" until that read returned,
//   "checked_ms" until the check ended, "process_cpu_ms" for both;
// - BM_CheckTheWholeFile: the check alone, on its own connection, as the
//   check's thread runs it (readAhead:1, the file read in blocks) or
//   reading the file page by page (readAhead:0): "thread_cpu_ms" its CPU
//   time.
//
// BM_MakeALargeStoreAgain: the same store of N sessions with one page of the
// sentences' tree that points to pages of sentences zeroed (/1), opened in a
// child process of its own until the start's check has found the damage and
// the store was made again; /0 the intact store alike (the open and the
// check alone: the difference between the two is the rebuild's).
// "peak_growth_mib" is how much the child's resident memory grows at its
// peak (VmHWM over VmRSS before, the heap the child inherited given back
// first), "of_file" that against the file's size; "file_backed_mib" the
// part of it that is pages of files (the code run, paged in: RssFile, which
// stays until the end, where it is read); "process_cpu_ms" the child's CPU
// for all of it.

#include "store/defaults.h"
#include "store/read_ahead_vfs.h"
#include "platform/keychain/memory_keychain.h"

#include "measuring_child.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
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

// An intact store of `sessions` sessions of 100 sentences and a setting.
struct IntactStore {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prefs/preferences.sqlite"));
    explicit IntactStore(int sessions) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        platform::MemoryKeychain keychain;
        Defaults store(path, keychain);
        store.set(Defaults::Key<int>{QStringLiteral("fontSize"), 14}, 20);
        for (int n = 0; n < sessions; ++n) {
            json session = sessionOf(n);
            session["models"].erase(session["models"].begin() + 100, session["models"].end());
            store.setListElement(kHistory, QStringLiteral("s%1").arg(n), Defaults::elementText(session), true);
        }
        store.waitForWrites();
    }
};

const IntactStore& intactStore(int sessions) {
    static std::map<int, std::unique_ptr<IntactStore>> made;
    auto& store = made[sessions];
    if (!store)
        store = std::make_unique<IntactStore>(sessions);
    return *store;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_StartWhileTheFileIsChecked(benchmark::State& state) {
    const IntactStore& made = intactStore(int(state.range(0)));
    platform::MemoryKeychain keychain;
    double startMs = 0, checkedMs = 0, cpuMs = 0;
    for (auto _ : state) {
        const double cpu = processCpuMs();
        const auto began = std::chrono::steady_clock::now();
        {
            Defaults store(made.path, keychain);
            benchmark::DoNotOptimize(store.get(Defaults::Key<int>{QStringLiteral("fontSize"), 14}));
            startMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
            store.waitForStartCheck();
            checkedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
        }
        cpuMs += processCpuMs() - cpu;
    }
    state.counters["start_ms"] = startMs / double(state.iterations());
    state.counters["checked_ms"] = checkedMs / double(state.iterations());
    state.counters["process_cpu_ms"] = cpuMs / double(state.iterations());
    state.counters["file_mb"] = double(QFileInfo(made.path).size()) / 1e6;
}
BENCHMARK(BM_StartWhileTheFileIsChecked)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CheckTheWholeFile(benchmark::State& state) {
    const IntactStore& made = intactStore(int(state.range(0)));
    const bool readAhead = state.range(1) != 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const double cpu = threadCpuMs();
        SQLite::Database db(made.path.toStdString(), SQLite::OPEN_READONLY, 0,
                            readAhead ? prefs::readAheadVfs() : "");
        benchmark::DoNotOptimize(db.execAndGet("PRAGMA integrity_check(1)").getString());
        cpuMs += threadCpuMs() - cpu;
    }
    state.counters["thread_cpu_ms"] = cpuMs / double(state.iterations());
}
BENCHMARK(BM_CheckTheWholeFile)
    ->ArgNames({"sessions", "readAhead"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The bytes of the store at `path`, with one page of the sentences' tree that
// points to pages of sentences zeroed where `damaged`; none where the tree
// has no such page.
std::optional<QByteArray> storeBytes(const QString& path, bool damaged) {
    QByteArray bytes = readFile(path);
    if (!damaged)
        return bytes;
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    std::vector<int64_t> interior;
    SQLite::Statement tree(db, "SELECT pageno FROM dbstat WHERE name = 'pieces' AND pagetype = 'internal' ORDER BY path");
    while (tree.executeStep())
        interior.push_back(tree.getColumn(0).getInt64());
    if (interior.size() < 2)
        return std::nullopt;
    bytes.replace(qsizetype(interior[interior.size() / 2] - 1) * 1024, 1024, QByteArray(1024, '\0'));
    return bytes;
}

void BM_MakeALargeStoreAgain(benchmark::State& state) {
    const IntactStore& made = intactStore(int(state.range(0)));
    const bool damaged = state.range(1) != 0;
    const std::optional<QByteArray> stored = storeBytes(made.path, damaged);
    if (!stored) {
        state.SkipWithError("the sentences' tree has no page between its root and its leaves");
        return;
    }
    const QByteArray& bytes = *stored;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs/preferences.sqlite"));
    double growthMib = 0, cpuMs = 0, fileBackedMib = 0;
    bool madeAgain = true;
    for (auto _ : state) {
        state.PauseTiming();
        QDir folder(QFileInfo(path).absolutePath());
        folder.removeRecursively();
        QDir().mkpath(folder.path());
        writeFile(path, bytes);
        state.ResumeTiming();
        const auto figures = bench::inChild<3>(state, [&] {
            malloc_trim(0); // the heap inherited, given back: what the child grows by is its own
            std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
            const double before = bench::kibField("VmRSS:");
            const double fileBefore = bench::kibField("RssFile:");
            const double cpu = processCpuMs();
            platform::MemoryKeychain keychain;
            Defaults store(path, keychain);
            // The start's check finds the damage, and the store is made
            // again before this returns.
            store.waitForStartCheck();
            return std::array<double, 3>{(bench::kibField("VmHWM:") - before) / 1024, processCpuMs() - cpu,
                                         (bench::kibField("RssFile:") - fileBefore) / 1024};
        });
        if (!figures)
            return;
        growthMib += (*figures)[0];
        cpuMs += (*figures)[1];
        fileBackedMib += (*figures)[2];
        madeAgain = madeAgain && !folder.entryList({QStringLiteral("preferences.sqlite.corrupt-*")}, QDir::Files).isEmpty();
    }
    if (madeAgain != damaged) {
        state.SkipWithError(damaged ? "the damaged store was not made again" : "the intact store was made again");
        return;
    }
    const double iterations = double(state.iterations());
    const double fileMib = double(bytes.size()) / (1024 * 1024);
    state.counters["file_mib"] = fileMib;
    state.counters["peak_growth_mib"] = growthMib / iterations;
    state.counters["of_file"] = growthMib / iterations / fileMib;
    state.counters["process_cpu_ms"] = cpuMs / iterations;
    state.counters["file_backed_mib"] = fileBackedMib / iterations;
}
BENCHMARK(BM_MakeALargeStoreAgain)->Args({1000, 0})->Args({1000, 1})->Args({2000, 0})->Args({2000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// A start on the store of N sessions, intact (/0) or with one page of the
// sentences' tree that points to pages of sentences zeroed (/1), which only
// the start's check finds, and which makes the store again on its thread.
// The store is opened and the profile read as the program's start does, and
// the first window's settings read kFirstWindowAfterMs later (the program's
// own start in between: Qt, the window made): "first_reads_ms" is how long
// those reads take, "checked_ms" the time until the check ended and what it
// found was handled, from the open.
void BM_FirstWindowReadsWhileTheStoreIsChecked(benchmark::State& state) {
    constexpr int kFirstWindowAfterMs = 250;
    const IntactStore& made = intactStore(int(state.range(0)));
    const bool damaged = state.range(1) != 0;
    const std::optional<QByteArray> stored = storeBytes(made.path, damaged);
    if (!stored) {
        state.SkipWithError("the sentences' tree has no page between its root and its leaves");
        return;
    }
    const QByteArray& bytes = *stored;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs/preferences.sqlite"));
    platform::MemoryKeychain keychain;
    double readsMs = 0, longestMs = 0, checkedMs = 0;
    bool madeAgain = true;
    for (auto _ : state) {
        state.PauseTiming();
        QDir folder(QFileInfo(path).absolutePath());
        folder.removeRecursively();
        QDir().mkpath(folder.path());
        writeFile(path, bytes);
        state.ResumeTiming();
        const auto opened = std::chrono::steady_clock::now();
        {
            Defaults store(path, keychain);
            benchmark::DoNotOptimize(store.get(Defaults::Key<json>{QStringLiteral("userInfo"), nullptr}));
            std::this_thread::sleep_until(opened + std::chrono::milliseconds(kFirstWindowAfterMs));
            const auto reading = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(store.get(Defaults::Key<int>{QStringLiteral("fontSize"), 14}));
            for (int n = 0; n < 20; ++n)
                benchmark::DoNotOptimize(store.get(Defaults::Key<json>{QStringLiteral("setting%1").arg(n), nullptr}));
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - reading).count();
            readsMs += ms;
            longestMs = std::max(longestMs, ms);
            store.waitForStartCheck();
            checkedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened).count();
        }
        madeAgain = madeAgain && !QDir(QFileInfo(path).absolutePath())
                                      .entryList({QStringLiteral("preferences.sqlite.corrupt-*")}, QDir::Files)
                                      .isEmpty();
    }
    if (madeAgain != damaged) {
        state.SkipWithError(damaged ? "the damaged store was not made again" : "the intact store was made again");
        return;
    }
    const double iterations = double(state.iterations());
    state.counters["first_reads_ms"] = readsMs / iterations;
    state.counters["first_reads_longest_ms"] = longestMs;
    state.counters["checked_ms"] = checkedMs / iterations;
}
BENCHMARK(BM_FirstWindowReadsWhileTheStoreIsChecked)
    ->ArgNames({"sessions", "damaged"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
