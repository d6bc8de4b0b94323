// One save of a running session, as the floating subtitle session makes after
// every final sentence, with the session already holding N sentences:
// through the per-user list in the preferences (read the list, replace the
// session's entry, write the whole list) and through the history database
// (add the one new sentence row; or, for comparison, rewrite all N rows).
//
// And the preferences store at the scale of a long history, with 1,000,
// 10,000 and 100,000 earlier sentences in the saved list (a hundred per
// session), each case measured in a child process of its own so that no
// case inherits another's heap:
// - BM_StartWithHistory: the first use at start (carryWholeNumberUserIds),
//   the resident memory it peaks at and keeps, against the stored data's
//   size; "carry" is the first start over the earlier version's document,
//   "open" a later start;
// - BM_DeferredWrite: one deferred write of a running 100-sentence session
//   (the entry's text made as the session writer makes it, put in the list,
//   on disk): bytes the process writes and the CPU of the store's writer;
// - BM_SessionMinute: a minute of a session (24 new sentences, a deferred
//   write every 3 s) after ten minutes of it: bytes written against the new
//   sentences' own text;
// - BM_UnrelatedSettingWrite: one settings change with that history, until
//   it is on disk (the hand-off to the store's thread apart).

#include "store/defaults.h"
#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "platform/keychain/memory_keychain.h"
#include "measuring_child.h"
#include "saved_sessions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using bench::inChild;
using bench::kibField;

TranslationDetailRecord row(qint64 historyId, int i) {
    const VtTranslationHistoryDetailsModel model = savedSentence(i);
    TranslationDetailRecord record;
    record.historyId = historyId;
    record.timeStr = model.timeStr;
    record.sourceText = model.sourceText;
    record.resultText = model.resultText;
    record.sourceColor = model.sourceColor;
    record.resultColor = model.resultColor;
    record.streamID = i;
    return record;
}

void BM_SaveThroughPreferencesList(benchmark::State& state) {
    const int sentences = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(dir.filePath(QStringLiteral("preferences.sqlite")), keychain));
    SavedSessionList earlier;
    earlier.sessions = {savedSession(QStringLiteral("1765000000"), 50), savedSession(QStringLiteral("1765100000"), 50)};
    earlier.save();
    const VtHistoryListModel running = savedSession(QStringLiteral("1765533600"), sentences);

    for (auto _ : state) {
        SavedSessionList list = SavedSessionList::load();
        auto same = std::find_if(list.sessions.begin(), list.sessions.end(),
                                 [&](const VtHistoryListModel& s) { return s.fileName == running.fileName; });
        if (same != list.sessions.end()) {
            *same = running;
        } else {
            list.sessions.push_back(running);
        }
        list.save();
        Defaults::shared().waitForWrites(); // the list is queued to the store's thread: until it is on disk
    }
    Defaults::setShared(nullptr);
}

// The read half of the save above, to tell reading from writing.
void BM_LoadPreferencesList(benchmark::State& state) {
    const int sentences = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    Defaults::setShared(std::make_unique<Defaults>(dir.filePath(QStringLiteral("preferences.sqlite")), keychain));
    SavedSessionList stored;
    stored.sessions = {savedSession(QStringLiteral("1765000000"), 50), savedSession(QStringLiteral("1765100000"), 50),
                       savedSession(QStringLiteral("1765533600"), sentences)};
    stored.save();
    for (auto _ : state) {
        benchmark::DoNotOptimize(SavedSessionList::load());
    }
    Defaults::setShared(nullptr);
}

std::unique_ptr<SQLiteDataManager> storeWithSession(const QTemporaryDir& dir, int sentences, qint64& historyId) {
    QString failure;
    auto store = SQLiteDataManager::setup(QDir(dir.path()).filePath(QStringLiteral("Tolkaro")), failure);
    HistoryRecord record;
    record.title = QStringLiteral("同声传译");
    record.fileName = QStringLiteral("1765533600");
    record.time = QStringLiteral("2026-12-12 10:00:00");
    historyId = store->insertHistory(record).value_or(0);
    store->dbQueue().write([&](SQLite::Database& db) {
        for (int i = 0; i < sentences; ++i) {
            row(historyId, i).insert(db);
        }
    });
    return store;
}

void BM_SaveSentenceThroughDatabase(benchmark::State& state) {
    const int sentences = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    qint64 historyId = 0;
    auto store = storeWithSession(dir, sentences, historyId);
    int next = sentences;
    for (auto _ : state) {
        store->insertDetail(row(historyId, next++));
    }
}

void BM_RewriteSessionThroughDatabase(benchmark::State& state) {
    const int sentences = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    qint64 historyId = 0;
    auto store = storeWithSession(dir, sentences, historyId);
    for (auto _ : state) {
        store->dbQueue().write([&](SQLite::Database& db) {
            SQLite::Statement clear(db, "DELETE FROM translation_details WHERE historyId = ?");
            clear.bind(1, static_cast<int64_t>(historyId));
            clear.exec();
            for (int i = 0; i < sentences; ++i) {
                row(historyId, i).insert(db);
            }
        });
    }
}

// ---- the store at the scale of a long history ------------------------------------

// The store of this build keeps a database beside the earlier version's
// document; the earlier store kept the document itself.
template <class D>
constexpr bool kStoreBesideDocument = requires { D::earlierDocumentPath(QString()); };

QString storePath(const QTemporaryDir& dir) {
    return dir.filePath(kStoreBesideDocument<Defaults> ? QStringLiteral("preferences.sqlite")
                                                        : QStringLiteral("preferences.json"));
}

constexpr int kPerSession = 100;
const char* const kUser = "20461";

QString historyKey() { return QStringLiteral("historys") + QLatin1String(kUser); }

// The document the earlier version wrote for a user with `sentences` saved
// sentences and a few settings, written as it wrote it (one space per level),
// element by element. Its size in bytes.
qint64 writeEarlierDocument(const QString& path, int sentences) {
    using nlohmann::json;
    std::ofstream out(QFile::encodeName(path).toStdString(), std::ios::binary);
    const auto indented = [](const json& value, int depth) {
        std::string text = value.dump(1);
        std::string placed;
        for (char c : text) {
            placed.push_back(c);
            if (c == '\n') placed.append(size_t(depth), ' ');
        }
        return placed;
    };
    out << "{\n \"values\": {\n";
    out << "  \"aiChatFlag\": false,\n";
    out << "  " << json(historyKey().toStdString()).dump() << ": [";
    for (int s = 0; s * kPerSession < sentences; ++s) {
        const VtHistoryListModel one = savedSession(QString::number(1765000000 + s), std::min(kPerSession, sentences - s * kPerSession));
        out << (s ? ",\n   " : "\n   ") << indented(json(one), 3);
    }
    out << (sentences ? "\n  ],\n" : "],\n");
    out << "  \"tcTranslationType\": 1,\n";
    out << "  \"toDayTime\": \"2026-12-12\",\n";
    out << "  \"userInfo\": " << indented(json{{"userId", kUser}, {"mobile", "13800000000"}}, 2) << "\n";
    out << " }\n}";
    out.close();
    return QFileInfo(path).size();
}

// A store (of this build) holding that document, started once. Its size.
qint64 makeStore(const QTemporaryDir& dir, int sentences) {
    const QString document = dir.filePath(QStringLiteral("preferences.json"));
    const qint64 size = writeEarlierDocument(document, sentences);
    platform::MemoryKeychain keychain;
    Defaults(storePath(dir), keychain).carryWholeNumberUserIds();
    return size;
}

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Bytes this process has handed to write() and its kin.
double writtenBytes() {
    std::ifstream io("/proc/self/io");
    for (std::string line; std::getline(io, line);)
        if (line.rfind("wchar:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

// Arg 0: earlier sentences; arg 1: 1 for the first start over the earlier
// document (the store carries it), 0 for a later start.
void BM_StartWithHistory(benchmark::State& state) {
    const int sentences = int(state.range(0));
    const bool first = state.range(1) == 1;
    QTemporaryDir dir;
    const qint64 documentBytes = writeEarlierDocument(dir.filePath(QStringLiteral("preferences.json")), sentences);
    if (!first && kStoreBesideDocument<Defaults>) {
        platform::MemoryKeychain keychain;
        Defaults(storePath(dir), keychain).carryWholeNumberUserIds();
    }
    for (auto _ : state) {
        const auto figures = inChild<3>(state, [&] {
            platform::MemoryKeychain keychain;
            std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts from here
            const double before = kibField("VmRSS:");
            const auto start = std::chrono::steady_clock::now();
            {
                auto store = std::make_unique<Defaults>(storePath(dir), keychain);
                store->carryWholeNumberUserIds();
                benchmark::DoNotOptimize(store->get(Defaults::Key<int>{QStringLiteral("tcTranslationType"), 0}));
                const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
                const double peak = kibField("VmHWM:") - before;
                const double kept = kibField("VmRSS:") - before;
                return std::array<double, 3>{ms, peak, kept};
            }
        });
        if (!figures) break;
        state.SetIterationTime((*figures)[0] / 1000);
        state.counters["peakMiB"] = (*figures)[1] / 1024;
        state.counters["keptMiB"] = (*figures)[2] / 1024;
    }
    if (state.error_occurred()) return;
    const double dataMiB = double(documentBytes) / (1024 * 1024);
    state.counters["documentMiB"] = dataMiB;
    state.counters["peak/document"] = state.counters["peakMiB"] / dataMiB;
    state.counters["kept/document"] = state.counters["keptMiB"] / dataMiB;
}

// The running session's entry and the text the session writer makes of it.
struct RunningSession {
    VtHistoryListModel entry = savedSession(QStringLiteral("1766000000"), 0);
    std::vector<VtTranslationHistoryDetailsModel> rows;

    Defaults::ElementText text() const {
        return Defaults::elementText(nlohmann::json(entry), "models", rows.size(),
                                     [this](size_t i) { return nlohmann::json(rows[i]); });
    }
    void add() { rows.push_back(savedSentence(int(rows.size()))); }
};

// A store with `sentences` earlier sentences, open as the shared one, and a
// running session of `rows` sentences written once.
struct SessionStore {
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    RunningSession running;
    explicit SessionStore(int sentences, int rows) {
        makeStore(dir, sentences);
        Defaults::setShared(std::make_unique<Defaults>(storePath(dir), keychain));
        Defaults::shared().carryWholeNumberUserIds();
        for (int i = 0; i < rows; ++i) running.add();
        write(true);
    }
    ~SessionStore() { Defaults::setShared(nullptr); }
    void write(bool first = false) {
        Defaults::shared().setListElement(historyKey(), running.entry.fileName, running.text(), first);
        Defaults::shared().waitForWrites();
    }
};

// Arg: earlier sentences.
void BM_DeferredWrite(benchmark::State& state) {
    const int sentences = int(state.range(0));
    for (auto _ : state) {
        const auto figures = inChild<3>(state, [&] {
            SessionStore store(sentences, 100);
            constexpr int kWrites = 5;
            double bytes = 0, writerCpu = 0, wall = 0;
            for (int i = 0; i < kWrites; ++i) {
                store.running.add();
                const double bytesBefore = writtenBytes();
                const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
                const double mainBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
                const auto start = std::chrono::steady_clock::now();
                store.write();
                wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The writer's CPU: the process's but the main thread's (which
                // makes the entry's text, alike in every case).
                writerCpu += (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) -
                             (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore);
                bytes += writtenBytes() - bytesBefore;
            }
            return std::array<double, 3>{wall / kWrites, bytes / kWrites, writerCpu / kWrites};
        });
        if (!figures) break;
        state.SetIterationTime((*figures)[0]);
        state.counters["bytesPerWrite"] = (*figures)[1];
        state.counters["writerCpuMs"] = (*figures)[2] * 1000;
    }
}

// Arg: earlier sentences.
void BM_SessionMinute(benchmark::State& state) {
    const int sentences = int(state.range(0));
    for (auto _ : state) {
        const auto figures = inChild<2>(state, [&] {
            SessionStore store(sentences, 240); // ten minutes at 24 sentences a minute
            double bytes = 0, own = 0;
            constexpr int kMinutes = 2;
            for (int minute = 0; minute < kMinutes; ++minute) {
                const double before = writtenBytes();
                // 24 sentences, a deferred write every 3 s: 20 writes.
                for (int write = 0; write < 20; ++write) {
                    const size_t target = 240 + size_t(minute * 24 + (write + 1) * 24 / 20);
                    while (store.running.rows.size() < target) {
                        store.running.add();
                        own += double(nlohmann::json(store.running.rows.back()).dump().size());
                    }
                    store.write();
                }
                bytes += writtenBytes() - before;
            }
            return std::array<double, 2>{bytes / kMinutes, own / kMinutes};
        });
        if (!figures) break;
        state.SetIterationTime(1);
        state.counters["writtenKiBPerMinute"] = (*figures)[0] / 1024;
        state.counters["newSentencesKiBPerMinute"] = (*figures)[1] / 1024;
        state.counters["written/new"] = (*figures)[0] / (*figures)[1];
    }
}

// Arg: earlier sentences. The change is queued to the store's thread: the
// time is until it is on disk; the hand-off to that thread (what the caller
// waits for) is "handoffMs".
void BM_UnrelatedSettingWrite(benchmark::State& state) {
    const int sentences = int(state.range(0));
    for (auto _ : state) {
        const auto figures = inChild<2>(state, [&] {
            SessionStore store(sentences, 0);
            constexpr int kWrites = 20;
            double handOff = 0, onDisk = 0;
            for (int i = 0; i < kWrites; ++i) {
                const auto start = std::chrono::steady_clock::now();
                Defaults::shared().setValue(QStringLiteral("toDayTime"), QStringLiteral("2026-12-%1").arg(i % 28 + 1));
                const auto handedOff = std::chrono::steady_clock::now();
                Defaults::shared().waitForWrites();
                handOff += std::chrono::duration<double>(handedOff - start).count();
                onDisk += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            return std::array<double, 2>{onDisk / kWrites, handOff / kWrites};
        });
        if (!figures) break;
        state.SetIterationTime((*figures)[0]);
        state.counters["handoffMs"] = (*figures)[1] * 1000;
    }
}

}  // namespace

BENCHMARK(BM_SaveThroughPreferencesList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPreferencesList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSentenceThroughDatabase)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteSessionThroughDatabase)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_StartWithHistory)
    ->ArgsProduct({{0, 1'000, 10'000, 100'000}, {1, 0}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeferredWrite)->Arg(0)->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionMinute)->Arg(0)->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnrelatedSettingWrite)->Arg(0)->Arg(1'000)->Arg(10'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
