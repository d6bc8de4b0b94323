// Opening the history database at start, integrity check included, with a
// file that holds N sentences (about a hundred sentences per session).

#include "history/sqlite_data_manager.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void fill(SQLiteDataManager& store, int sentences) {
    store.dbQueue().write([&](SQLite::Database& db) {
        qint64 historyId = 0;
        for (int i = 0; i < sentences; ++i) {
            if (i % 100 == 0) {
                HistoryRecord session;
                session.title = QStringLiteral("同声传译");
                session.timeStr = 1765533600.0 + i;
                session.fileName = QString::number(1765533600 + i);
                session.time = QStringLiteral("2026-12-12 10:00:00");
                session.insert(db);
                historyId = db.getLastInsertRowid();
            }
            TranslationDetailRecord row;
            row.historyId = historyId;
            row.timeStr = 1765533600.0 + i;
            row.streamID = i;
            row.sourceText = QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i);
            row.resultText = QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i);
            row.insert(db);
        }
    });
}

void BM_OpenHistoryDatabase(benchmark::State& state) {
    QTemporaryDir dir;
    QString failure;
    {
        auto store = SQLiteDataManager::setup(dir.path(), failure);
        if (!store) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        fill(*store, static_cast<int>(state.range(0)));
    }
    for (auto _ : state) {
        auto store = SQLiteDataManager::setup(dir.path(), failure);
        benchmark::DoNotOptimize(store.get());
    }
}
BENCHMARK(BM_OpenHistoryDatabase)->Arg(0)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
