// One save of a running session, as the floating subtitle session makes after
// every final sentence, with the session already holding N sentences:
// through the per-user list in the preferences (read the list, replace the
// session's entry, write the whole list) and through the history database
// (add the one new sentence row; or, for comparison, rewrite all N rows).

#include "api/defaults.h"
#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "platform/keychain/memory_keychain.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

VtTranslationHistoryDetailsModel line(int i) {
    VtTranslationHistoryDetailsModel model;
    model.index = i;
    model.timeStr = 1765533600.0 + i;
    model.sourceText = QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i);
    model.resultText = QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i);
    return model;
}

VtHistoryListModel session(const QString& fileName, int lines) {
    VtHistoryListModel model;
    model.timeStr = 1765533600.0;
    model.title = QStringLiteral("同声传译");
    model.time = QStringLiteral("2026-12-12 10:00:00");
    model.fileName = fileName;
    for (int i = 0; i < lines; ++i) {
        model.models.push_back(line(i));
    }
    return model;
}

TranslationDetailRecord row(qint64 historyId, int i) {
    const VtTranslationHistoryDetailsModel model = line(i);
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
    earlier.sessions = {session(QStringLiteral("1765000000"), 50), session(QStringLiteral("1765100000"), 50)};
    earlier.save();
    const VtHistoryListModel running = session(QStringLiteral("1765533600"), sentences);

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
    stored.sessions = {session(QStringLiteral("1765000000"), 50), session(QStringLiteral("1765100000"), 50),
                       session(QStringLiteral("1765533600"), sentences)};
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

}  // namespace

BENCHMARK(BM_SaveThroughPreferencesList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadPreferencesList)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSentenceThroughDatabase)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteSessionThroughDatabase)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
