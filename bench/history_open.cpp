// The history at 1,000, 10,000 and 100,000 sentences (about a hundred per
// session):
// - opening the history database at start, integrity check included;
// - listing it as the history popup does when it shows: the signed-in
//   user's saved list in the preferences and the database's sessions with
//   their sentences, merged newest first (half the sentences in each store),
//   with the heap the listed rows hold;
// - reading the saved list alone.

#include "api/defaults.h"
#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "history/views/history_view.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "platform/keychain/memory_keychain.h"
#include "voice/recording_tool.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "widgets_benchmark_main.h"

#include <malloc.h>

namespace {

constexpr int kPerSession = 100;

QString source(int i) { return QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i); }
QString result(int i) { return QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i); }

void fill(SQLiteDataManager& store, int sentences) {
    store.dbQueue().write([&](SQLite::Database& db) {
        qint64 historyId = 0;
        for (int i = 0; i < sentences; ++i) {
            if (i % kPerSession == 0) {
                HistoryRecord session;
                session.title = QStringLiteral("同声传译");
                session.timeStr = 1765533600.0 + i;
                session.fileName = QString::number(1765533600 + i);
                session.time = QStringLiteral("2026-12-12 10:00:00");
                session.owner = SQLiteDataManager::currentOwner();
                session.insert(db);
                historyId = db.getLastInsertRowid();
            }
            TranslationDetailRecord row;
            row.historyId = historyId;
            row.timeStr = 1765533600.0 + i;
            row.streamID = i;
            row.sourceText = source(i);
            row.resultText = result(i);
            row.insert(db);
        }
    });
}

void fillList(int sentences) {
    SavedSessionList list;
    for (int i = 0; i < sentences; ++i) {
        if (i % kPerSession == 0) {
            VtHistoryListModel session;
            session.timeStr = 1765000000.0 + i;
            session.title = QStringLiteral("同声传译");
            session.time = QStringLiteral("2026-12-12 10:00:00");
            session.fileName = QString::number(1765000000 + i);
            list.sessions.push_back(std::move(session));
        }
        VtTranslationHistoryDetailsModel row;
        row.index = i;
        row.sourceText = source(i);
        row.resultText = result(i);
        list.sessions.back().models.push_back(std::move(row));
    }
    list.save();
}

// Preferences of their own, with a signed-in user.
struct Preferences {
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    Preferences() {
        Defaults::setShared(std::make_unique<Defaults>(dir.filePath(QStringLiteral("preferences.sqlite")), keychain));
        Defaults::shared().set(Defaults::Key<nlohmann::json>{QStringLiteral("userInfo"), {}},
                               nlohmann::json{{"userId", "bench"}});
    }
    ~Preferences() { Defaults::setShared(nullptr); }
};

void BM_OpenHistoryDatabase(benchmark::State& state) {
    Preferences preferences;
    QString failure;
    {
        auto store = SQLiteDataManager::setup(preferences.dir.path(), failure);
        if (!store) {
            state.SkipWithError(failure.toStdString().c_str());
            return;
        }
        fill(*store, static_cast<int>(state.range(0)));
    }
    for (auto _ : state) {
        auto store = SQLiteDataManager::setup(preferences.dir.path(), failure);
        benchmark::DoNotOptimize(store.get());
    }
}
BENCHMARK(BM_OpenHistoryDatabase)->Arg(0)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ListHistory(benchmark::State& state) {
    const int sentences = static_cast<int>(state.range(0));
    Preferences preferences;
    QString failure;
    auto store = SQLiteDataManager::setup(QDir(preferences.dir.path()).filePath(QStringLiteral("db")), failure);
    fill(*store, sentences / 2);
    fillList(sentences - sentences / 2);
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    RecordingTool recording(QDir(preferences.dir.path()).filePath(QStringLiteral("recordings")), queues, players);
    // The heap the listed rows hold (the view lists once when it is made).
    const struct mallinfo2 before = mallinfo2();
    HistoryView view(ui::Rect{0, 0, 600, 500}, store.get(), &recording);
    const struct mallinfo2 after = mallinfo2();
    state.counters["heldMiB"] =
        double((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd)) / (1024.0 * 1024.0);
    for (auto _ : state) {
        view.loadData();
    }
    state.counters["sessions"] = double(view.contentView()->dataArr.size());
}
BENCHMARK(BM_ListHistory)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadSavedList(benchmark::State& state) {
    Preferences preferences;
    fillList(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(SavedSessionList::load());
    }
}
BENCHMARK(BM_ReadSavedList)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

TOLKARO_WIDGETS_BENCHMARK_MAIN()
