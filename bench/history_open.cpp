// The history at 1,000, 10,000 and 100,000 sentences (about a hundred per
// session), and at 100,000 in a tenth as many sessions:
// - opening the history database at start, integrity check included;
// - opening the history popup as the account page does (it lists the
//   signed-in user's saved list in the preferences and the database's
//   sessions, half the sentences in each store, merged newest first) and
//   closing it: the time for the open (the rows in), and the heap and
//   resident memory the process holds with the popup open and once closed,
//   against before the popup was made;
// - reading the saved list's rows (what the lists show) and the whole saved
//   list, all the sentences in it;
// - the history page as it runs, at 1,000 saved sessions of 100 sentences,
//   in a shown window (BM_HistoryPageAsItRuns): each step run as the event
//   loop runs it, the turn that takes its input and then the turns that
//   follow from it (what it posted, Qt's own layout and paint of what
//   changed) until the loop has nothing left: opening it up to its first
//   paint and up to the paint that shows the rows, every wheel step (one
//   notch, as a mouse wheel sends it, scrolling the desktop's lines: 3
//   unless it says otherwise) down to the list's end, the main thread's time
//   for it (wall and CPU) and the longest of them, the distance a notch
//   moved, a jump to the end (the scroll bar dragged there), the table's
//   cells alive against the rows in sight, and deleting five sessions one
//   after another: each up to the paint without its row, and the heap that
//   stays in use after them. Every turn is timed, its wall time and the
//   main thread's own CPU: the longest is what a user's click or repaint
//   would wait for at most;
// - the same page at 1,000 sessions scrolled to its end twice from the top
//   (BM_HistoryScrollBarDragged): by the wheel, and by the scroll bar's
//   handle pressed and dragged with the pointer a few pixels a motion event,
//   the longest turn of each (what a drag answers against the wheel).

#include "store/defaults.h"
#include "history/saved_session_list.h"
#include "history/sqlite_data_manager.h"
#include "history/views/history_main_vc.h"
#include "history/views/history_view.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/window.h"
#include "shell/tip_alert_view.h"
#include "platform/audio/fake_audio_player.h"
#include "platform/audio/fake_input_queue.h"
#include "platform/keychain/memory_keychain.h"
#include "voice/recording_tool.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include "bounded_wait.h"
#include "process_memory.h"
#include "widgets_benchmark_main.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <malloc.h>
#include <time.h>

namespace {

constexpr int kPerSession = 100;

QString source(int i) { return QStringLiteral("这是第%1句识别出来的话，长度和平常的一句话差不多。").arg(i); }
QString result(int i) { return QStringLiteral("This is recognised sentence number %1, about as long as usual.").arg(i); }

void fill(SQLiteDataManager& store, int sentences, int perSession = kPerSession) {
    store.dbQueue().write([&](SQLite::Database& db) {
        qint64 historyId = 0;
        for (int i = 0; i < sentences; ++i) {
            if (i % perSession == 0) {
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

void fillList(int sentences, int perSession = kPerSession) {
    SavedSessionList list;
    for (int i = 0; i < sentences; ++i) {
        if (i % perSession == 0) {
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
    // Written on the store's thread: a read timed now would wait behind the
    // write, and the process's CPU would count it.
    Defaults::shared().waitForWrites();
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

// Preferences of their own with `sessions` saved sessions (of kPerSession
// sentences each) on disk, the history database beside them (none where it
// could not be set up: `failure` says why) and a recording tool over their
// folder, as the history pages use them.
struct FilledHistory {
    explicit FilledHistory(int sessions)
        : store(SQLiteDataManager::setup(path("db"), failure)), recording(path("recordings"), queues, players) {
        if (!store) return;
        fillList(sessions * kPerSession);
        Defaults::shared().waitForWrites();
    }
    QString path(const char* name) const { return QDir(preferences.dir.path()).filePath(QString::fromLatin1(name)); }

    Preferences preferences;
    QString failure;
    std::unique_ptr<SQLiteDataManager> store;
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    RecordingTool recording;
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

double mib(double kib) { return kib / 1024.0; }

// Args: sentences, sentences per session.
void BM_OpenHistoryPage(benchmark::State& state) {
    const int sentences = static_cast<int>(state.range(0));
    const int perSession = static_cast<int>(state.range(1));
    Preferences preferences;
    QString failure;
    auto store = SQLiteDataManager::setup(QDir(preferences.dir.path()).filePath(QStringLiteral("db")), failure);
    fill(*store, sentences / 2, perSession);
    fillList(sentences - sentences / 2, perSession);
    Defaults::shared().waitForWrites();
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    RecordingTool recording(QDir(preferences.dir.path()).filePath(QStringLiteral("recordings")), queues, players);
    malloc_trim(0);
    const bench::ProcessMemory before = bench::sampleProcessMemory();
    // Made once and kept by its owner, closed until the user opens it.
    ui::View host(ui::Rect{0, 0, 800, 600});
    HistoryView popup(ui::Rect{0, 0, 600, 500}, store.get(), &recording);
    popup.didTap1();
    malloc_trim(0);
    const bench::ProcessMemory made = bench::sampleProcessMemory();
    bench::ProcessMemory open;
    bench::ProcessMemory closed;
    double listingMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        popup.loadData();
        // The saved list's rows come from the store's thread through the
        // event loop.
        if (!bench::sleepUntil([&] { return !popup.isLoading(); }, 60000)) {
            state.SkipWithError("the saved list did not load within 60 s");
            return;
        }
        listingMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        host.addSubview(&popup);
        popup.setFrame(ui::Rect{0, 0, 800, 600});
        host.layoutSubtreeIfNeeded();
        const auto shown = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        open = bench::sampleProcessMemory();
        popup.didTap1();
        closed = bench::sampleProcessMemory();
    }
    state.counters["sessions"] = double((sentences / 2 + perSession - 1) / perSession * 2);
    state.counters["listingMs"] = listingMs / double(state.iterations());
    // The popup made and closed, as its owner keeps it, against before it was made.
    state.counters["madeHeapMiB"] = mib(made.heapInUseKiB - before.heapInUseKiB);
    // Open and closed against the popup made and closed.
    state.counters["openHeapMiB"] = mib(open.heapInUseKiB - made.heapInUseKiB);
    state.counters["closedHeapMiB"] = mib(closed.heapInUseKiB - made.heapInUseKiB);
    state.counters["openRssMiB"] = mib(open.rssKiB - made.rssKiB);
    state.counters["closedRssMiB"] = mib(closed.rssKiB - made.rssKiB);
}
BENCHMARK(BM_OpenHistoryPage)
    ->Args({1'000, kPerSession})
    ->Args({10'000, kPerSession})
    ->Args({100'000, kPerSession})
    ->Args({100'000, 10 * kPerSession})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

double cpuMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// CPU time of the calling thread.
double threadCpuMs() { return cpuMs(CLOCK_THREAD_CPUTIME_ID); }

// A read that the main thread asks and waits for while the preferences
// store's thread does it: the "CPU" column is the process's (every thread,
// MeasureProcessCPUTime), and the counters split it per iteration into the
// main thread's and the other threads' (the store's thread; the process has
// no other busy thread while it waits).
template <class Read>
void readOnTheStoresThread(benchmark::State& state, const Read& read) {
    double mainMs = 0, processMs = 0;
    for (auto _ : state) {
        const double main0 = threadCpuMs(), process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        benchmark::DoNotOptimize(read());
        mainMs += threadCpuMs() - main0;
        processMs += cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    }
    const double n = double(state.iterations());
    state.counters["mainThreadCpuMs"] = mainMs / n;
    state.counters["otherThreadsCpuMs"] = (processMs - mainMs) / n;
}

void BM_ReadSavedRows(benchmark::State& state) {
    Preferences preferences;
    fillList(static_cast<int>(state.range(0)));
    readOnTheStoresThread(state, [] { return SavedSessionList::loadRows(); });
}
BENCHMARK(BM_ReadSavedRows)->Arg(1'000)->Arg(10'000)->Arg(100'000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_ReadSavedList(benchmark::State& state) {
    Preferences preferences;
    fillList(static_cast<int>(state.range(0)));
    readOnTheStoresThread(state, [] { return SavedSessionList::load(); });
}
BENCHMARK(BM_ReadSavedList)->Arg(1'000)->Arg(10'000)->Arg(100'000)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One turn of the main thread as a user meets it: its wall time and its own
// CPU time (the thread's clock, so a wait for a processor on a loaded
// machine does not count).
struct Turn {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double cpu0 = threadCpuMs();
    double ms() const { return msSince(start); }
    double cpuMs() const { return threadCpuMs() - cpu0; }
};

// What the main thread delivers, counted as it goes: a turn that delivered
// nothing is told apart from one that did, and one that painted from one
// that did not.
struct Deliveries : QObject {
    long long events = 0;
    long long paints = 0;
    Deliveries() { QCoreApplication::instance()->installEventFilter(this); }
    ~Deliveries() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        ++events;
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The turns of one step, as a user meets them: the longest wall and CPU of
// one turn, and the wall time up to its first and its last paint.
struct Turns {
    double longestMs = 0;
    double longestCpuMs = 0;
    double cpuMs = 0;          // all its turns together
    double firstPaintMs = -1;  // from the step's start
    double lastPaintMs = -1;
    void add(const Turn& turn, double sinceStartMs, bool painted) {
        longestMs = std::max(longestMs, turn.ms());
        longestCpuMs = std::max(longestCpuMs, turn.cpuMs());
        cpuMs += turn.cpuMs();
        if (painted) {
            if (firstPaintMs < 0) firstPaintMs = sinceStartMs;
            lastPaintMs = sinceStartMs;
        }
    }
};

// One turn of the event loop as the program runs it: whatever is due
// handled, Qt's own painting included (a view's update posts a request, a
// later turn paints the window's dirty part; a layout pass is posted the
// same way). Returns whether it delivered anything.
bool oneTurn(Deliveries& deliveries, std::chrono::steady_clock::time_point start, Turns& turns) {
    std::this_thread::sleep_for(std::chrono::microseconds(200)); // idle, not an answer
    const long long events = deliveries.events, paints = deliveries.paints;
    const Turn turn;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const bool delivered = deliveries.events != events;
    if (delivered) turns.add(turn, msSince(start), deliveries.paints != paints);
    return delivered;
}

// Turns until `done` holds, then until the loop has nothing left (the
// paint of what `done` saw included): the main thread's answers while a
// step settles (the list read, a delete written on the store's thread).
// False when that did not come within 30 s.
template <class Done>
bool settle(Deliveries& deliveries, std::chrono::steady_clock::time_point start, const Done& done, Turns& turns) {
    const auto deadline = start + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        oneTurn(deliveries, start, turns);
    }
    // A chain of one-per-turn work (cells made ahead) may go on: a bounded
    // number of turns, each still timed.
    for (int i = 0; i < 50 && oneTurn(deliveries, start, turns); ++i) {
    }
    return true;
}

// A step as the event loop runs it: the turn that takes the input (the
// click, the wheel, the scroll bar let go) and does what it asks, then the
// turns that follow from it until the loop has nothing left (what the input
// posted handled: a shown widget asks for its repaint that way, one event
// each; the layout pass; the paint). Done in the step's own turns, posted
// work lands where it would: left for later, that of 777 wheel notches
// (10,000 events) once fell on the turn of the first delete's answer.
template <class Action, class Done>
Turns step(Deliveries& deliveries, const Action& action, const Done& done, double& inputCpuMs) {
    Turns turns;
    const auto start = std::chrono::steady_clock::now();
    const Turn input;
    action();
    inputCpuMs = input.cpuMs();
    turns.add(input, msSince(start), false);
    if (!settle(deliveries, start, done, turns)) turns.lastPaintMs = -1;
    return turns;
}

template <class Action>
Turns step(Deliveries& deliveries, const Action& action) {
    double inputCpuMs = 0;
    return step(deliveries, action, [] { return true; }, inputCpuMs);
}

// Shows `window` with the page the user clicks on, painted with its texts
// (the account page's tile says 历史记录): the process has loaded its fonts
// before the click, as the program has. Returns the window's content view.
ui::View* showPageWithTexts(ui::Window& window) {
    window.setReleasedWhenClosed(false);
    window.orderFront();
    QCoreApplication::processEvents();
    ui::View* host = window.contentView();
    auto* tile = ui::TextField::labelWithString(QStringLiteral("历史记录"));
    tile->setFont(ui::Font::systemFont(14));
    host->addSubview(tile);
    tile->setFrame(ui::Rect{20, 20, 200, 30});
    host->layoutSubtreeIfNeeded();
    window.widget()->repaint();
    return host;
}

constexpr int kDeletes = 5;

// The history popup `atTheClick` gives (made or listed then) shown in `host`
// as its owner shows it at the click, up to the paint that shows its rows;
// the click's own turn's CPU in `clickCpuMs`.
template <class AtTheClick>
Turns showAtTheClick(Deliveries& deliveries, ui::View* host, const AtTheClick& atTheClick, double& clickCpuMs) {
    HistoryView* shown = nullptr;
    return step(
        deliveries,
        [&] {
            shown = atTheClick();
            shown->showIn(host);
            shown->setFrame(ui::Rect{0, 0, 900, 600});
        },
        [&] { return shown->contentView()->mTableView()->numberOfRows() > 0; }, clickCpuMs);
}

// The scroll view wheeled down a notch at a time (one notch as a mouse wheel
// sends it, over its rows) until it moves no more; `each` is told every
// notch that moved it: its turns and how far it moved.
template <class Each>
void wheelToTheEnd(Deliveries& deliveries, ui::ScrollView* scroller, const Each& each) {
    ui::ClipView* clip = scroller->contentView();
    const QPointF inside(50, 50);
    for (;;) {
        const double before = clip->bounds().origin.y;
        const Turns notch = step(deliveries, [&] {
            QWheelEvent wheel(inside, scroller->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(scroller, &wheel);
        });
        if (clip->bounds().origin.y == before) break;
        each(notch, clip->bounds().origin.y - before);
    }
}

// Args: saved sessions (of kPerSession sentences each), all in the saved list,
// and whether the popup is made ahead.
// The popup is made ahead, as the account page makes it while it shows, or
// at the first click on 历史记录 (where the click comes before that); either
// way the open is what a user meets the first time. Every turn of the
// main thread is timed twice: its wall time (what a click waits for, the
// machine's load included) and its own CPU time (what the main thread did;
// *CpuMs, the longest turn of each step's turns in *TurnCpuMaxMs).
void BM_HistoryPageAsItRuns(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    const bool madeAhead = state.range(1) != 0;
    FilledHistory history(sessions);
    if (!history.store) {
        state.SkipWithError(history.failure.toStdString().c_str());
        return;
    }
    const std::unique_ptr<SQLiteDataManager>& store = history.store;
    RecordingTool& recording = history.recording;
    ui::Window window(ui::Rect{100, 100, 900, 600}, ui::StyleMask::titled);
    ui::View* host = showPageWithTexts(window);
    Deliveries deliveries;
    double openMs = 0, openCpuMs = 0, rowsMs = 0, openLongestMs = 0, openTurnCpuMaxMs = 0, wheelMs = 0,
           wheelMaxMs = 0, wheelCpuMs = 0, wheelCpuMaxMs = 0, notchPoints = 0, jumpMs = 0, jumpMaxMs = 0,
           jumpCpuMaxMs = 0, deleteMs = 0, deleteMaxMs = 0, deleteCpuMaxMs = 0, deleteTurnCpuMaxMs = 0,
           deleteLongestMs = 0, deleteKeptMiB = 0, deleteRssMiB = 0;
    double steps = 0, mostAlive = 0, mostInSight = 0, openCells = 0;
    std::unique_ptr<HistoryView> popup;
    double madeAheadCpuMs = 0;
    if (madeAhead) {
        // As the account page makes it while it shows, in a turn of its own.
        const Turns made = step(deliveries, [&] {
            popup = std::make_unique<HistoryView>(ui::Rect(), store.get(), &recording, HistoryView::Listing::whenShown);
        });
        madeAheadCpuMs = made.longestCpuMs;
    }
    for (auto _ : state) {
        // Shown at the click (made then, unless it was made ahead), as its
        // owner does; up to the paint that shows the rows.
        double clickCpuMs = 0;
        const Turns open = showAtTheClick(
            deliveries, host,
            [&] {
                if (!popup)
                    popup = std::make_unique<HistoryView>(ui::Rect{0, 0, 900, 600}, store.get(), &recording);
                else
                    popup->loadData();
                return popup.get();
            },
            clickCpuMs);
        if (open.lastPaintMs < 0) {
            state.SkipWithError("the rows did not come within 30 s");
            return;
        }
        ui::TableView* table = popup->contentView()->mTableView();
        ui::ScrollView* scroller = popup->contentView()->scrollView();
        ui::ClipView* clip = scroller->contentView();
        const double thisOpenMs = open.firstPaintMs;
        openMs += thisOpenMs;
        openCpuMs += clickCpuMs;
        rowsMs += open.lastPaintMs;
        openLongestMs = std::max(openLongestMs, open.longestMs);
        openTurnCpuMaxMs = std::max(openTurnCpuMaxMs, open.longestCpuMs);
        openCells = table->cellCount();

        // Down to the end, a notch at a time.
        wheelToTheEnd(deliveries, scroller, [&](const Turns& notch, double moved) {
            notchPoints = std::max(notchPoints, moved);
            const double ms = std::max(notch.lastPaintMs, 0.0);
            wheelMs += ms;
            wheelMaxMs = std::max(wheelMaxMs, ms);
            wheelCpuMs += notch.cpuMs;
            wheelCpuMaxMs = std::max(wheelCpuMaxMs, notch.longestCpuMs);
            ++steps;
            mostAlive = std::max(mostAlive, double(table->cellCount()));
            mostInSight = std::max(mostInSight, double(table->rowsInRect(table->visibleRect()).second));
        });
        // Back to the top, then the scroll bar dragged to the end at once.
        step(deliveries, [&] { clip->scrollToPoint(ui::Point(0, 0)); });
        const Turns jump = step(deliveries, [&] {
            clip->scrollToPoint(ui::Point(0, table->frame().size.height));
            scroller->reflectScrolledClipView(clip);
        });
        jumpMs += std::max(jump.lastPaintMs, 0.0);
        jumpMaxMs = std::max(jumpMaxMs, jump.lastPaintMs);
        jumpCpuMaxMs = std::max(jumpCpuMaxMs, jump.longestCpuMs);
        mostAlive = std::max(mostAlive, double(table->cellCount()));

        // Sessions deleted one after another: the middle row in sight, each
        // up to the paint without its row.
        const bench::ProcessMemory beforeDelete = bench::sampleProcessMemory();
        for (int d = 0; d < kDeletes; ++d) {
            const auto [first, count] = table->rowsInRect(table->visibleRect());
            const int rowsBefore = table->numberOfRows();
            double askCpuMs = 0;
            const Turns removal = step(
                deliveries, [&] { popup->deleteSession(first + count / 2); },
                [&] { return table->numberOfRows() < rowsBefore; }, askCpuMs);
            if (removal.lastPaintMs < 0) {
                state.SkipWithError("a delete did not end within 30 s");
                return;
            }
            deleteMs += removal.lastPaintMs;
            deleteMaxMs = std::max(deleteMaxMs, removal.lastPaintMs);
            deleteLongestMs = std::max(deleteLongestMs, removal.longestMs);
            deleteCpuMaxMs = std::max(deleteCpuMaxMs, askCpuMs);
            deleteTurnCpuMaxMs = std::max(deleteTurnCpuMaxMs, removal.longestCpuMs);
            step(deliveries, [] {
                TipAlertView::shared().sureTip();
                TipAlertView::shared().sureTip1();
            });
        }
        const bench::ProcessMemory afterDelete = bench::sampleProcessMemory();
        deleteKeptMiB += mib(afterDelete.heapInUseKiB - beforeDelete.heapInUseKiB);
        deleteRssMiB += mib(afterDelete.rssKiB - beforeDelete.rssKiB);
        step(deliveries, [&] { popup->didTap1(); });
        state.SetIterationTime(thisOpenMs / 1000.0);
    }
    const double n = double(state.iterations());
    state.counters["openMs"] = openMs / n;
    state.counters["openCpuMs"] = openCpuMs / n; // the click's own turn (the popup made in it the first time)
    state.counters["madeAheadCpuMs"] = madeAheadCpuMs; // the longest turn of making it ahead
    state.counters["rowsShownMs"] = rowsMs / n;
    state.counters["openLongestAnswerMs"] = openLongestMs;
    state.counters["openTurnCpuMaxMs"] = openTurnCpuMaxMs; // from the click to the painted rows
    state.counters["openCells"] = openCells;
    state.counters["wheelStepMs"] = steps > 0 ? wheelMs / steps : 0;
    state.counters["wheelStepMaxMs"] = wheelMaxMs;
    state.counters["wheelStepCpuMs"] = steps > 0 ? wheelCpuMs / steps : 0;
    state.counters["wheelStepCpuMaxMs"] = wheelCpuMaxMs;
    state.counters["wheelNotchPoints"] = notchPoints;
    state.counters["wheelSteps"] = steps / n;
    state.counters["jumpToEndMs"] = jumpMs / n;
    state.counters["jumpToEndCpuMaxMs"] = jumpCpuMaxMs;
    state.counters["cellsAlive"] = mostAlive;
    state.counters["rowsInSight"] = mostInSight;
    state.counters["deleteMs"] = deleteMs / (n * kDeletes);
    state.counters["deleteMaxMs"] = deleteMaxMs;
    state.counters["deleteLongestAnswerMs"] = deleteLongestMs;
    state.counters["deleteCpuMaxMs"] = deleteCpuMaxMs; // the main thread's, in the turn that asked it
    state.counters["deleteTurnCpuMaxMs"] = deleteTurnCpuMaxMs; // any turn from the click to the paint without it
    state.counters["longestAnswerMs"] = std::max({openLongestMs, wheelMaxMs, jumpMaxMs, deleteLongestMs});
    state.counters["longestTurnCpuMs"] = std::max({openTurnCpuMaxMs, wheelCpuMaxMs, jumpCpuMaxMs, deleteTurnCpuMaxMs});
    state.counters["deleteKeptMiB"] = deleteKeptMiB / n;
    state.counters["deleteRssMiB"] = deleteRssMiB / n;
}
// Args: saved sessions; whether the popup was made ahead (as the account
// page makes it while it shows) or is made at the click.
BENCHMARK(BM_HistoryPageAsItRuns)
    ->Args({10, 1})
    ->Args({1'000, 0})
    ->Args({1'000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The handle of a scroll bar, where its style draws it now.
QRect handleOf(QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
}

// Pixels the pointer moves between two motion events of a drag: a hand's
// steady drag as the window system delivers it.
constexpr int kDragPixels = 3;

// The pointer's event at `at` in `window`, as the window system delivers it:
// the window hands it to the widget under the pointer (or the one holding
// the press), hover and enter included, and posts what follows from it.
void pointerEvent(QWindow* window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), window->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

// Arg: saved sessions (of kPerSession sentences each), all in the saved list.
// The history page open with its rows, then scrolled to the end twice, each
// time from the top: by the wheel, a notch at a time, and by the scroll bar,
// its handle pressed with the pointer and dragged down the bar a few pixels
// a motion event, as a hand drags it, and let go past its end. The pointer's
// events go through the window as the window system's do (the hover and the
// press of the bar included). Each notch and each motion event is a step up
// to the paint it led to; the longest turn of a step is the longest a click
// or a repaint of the window would wait then (`dragLongestAnswerMs`,
// `wheelLongestAnswerMs`; their CPU in *TurnCpuMaxMs).
void BM_HistoryScrollBarDragged(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    FilledHistory history(sessions);
    if (!history.store) {
        state.SkipWithError(history.failure.toStdString().c_str());
        return;
    }
    ui::Window window(ui::Rect{100, 100, 900, 600}, ui::StyleMask::titled);
    ui::View* host = showPageWithTexts(window);
    Deliveries deliveries;
    double dragMs = 0, dragMaxMs = 0, dragLongestMs = 0, dragCpuMaxMs = 0, moves = 0;
    double wheelMs = 0, wheelLongestMs = 0, wheelCpuMaxMs = 0, notches = 0;
    bool reachedEnd = true;
    for (auto _ : state) {
        auto popup = std::make_unique<HistoryView>(ui::Rect{0, 0, 900, 600}, history.store.get(), &history.recording);
        double clickCpuMs = 0;
        const Turns open = showAtTheClick(deliveries, host, [&] { return popup.get(); }, clickCpuMs);
        if (open.lastPaintMs < 0) {
            state.SkipWithError("the rows did not come within 30 s");
            return;
        }
        ui::TableView* table = popup->contentView()->mTableView();
        ui::ScrollView* scroller = popup->contentView()->scrollView();
        ui::ClipView* clip = scroller->contentView();
        const double end = table->frame().size.height - clip->frame().size.height;

        // By the wheel, over the rows.
        wheelToTheEnd(deliveries, scroller, [&](const Turns& notch, double) {
            wheelMs += std::max(notch.lastPaintMs, 0.0);
            wheelLongestMs = std::max(wheelLongestMs, notch.longestMs);
            wheelCpuMaxMs = std::max(wheelCpuMaxMs, notch.longestCpuMs);
            ++notches;
        });

        // By the scroll bar, from the top.
        step(deliveries, [&] { clip->scrollToPoint(ui::Point(0, 0)); });
        QScrollBar* bar = scroller->verticalScroller();
        QWindow* shownIn = window.widget()->windowHandle();
        const QPoint grip = bar->mapTo(window.widget(), handleOf(bar).center());
        const int past = bar->mapTo(window.widget(), QPoint(0, bar->height())).y() + 10;
        step(deliveries, [&] { pointerEvent(shownIn, QEvent::MouseMove, grip, Qt::NoButton, Qt::NoButton); });
        step(deliveries, [&] { pointerEvent(shownIn, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton); });
        for (QPoint at = grip; at.y() < past;) {
            at.ry() += kDragPixels;
            const Turns move =
                step(deliveries, [&] { pointerEvent(shownIn, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); });
            dragMs += std::max(move.lastPaintMs, 0.0);
            dragMaxMs = std::max(dragMaxMs, move.lastPaintMs);
            dragLongestMs = std::max(dragLongestMs, move.longestMs);
            dragCpuMaxMs = std::max(dragCpuMaxMs, move.longestCpuMs);
            ++moves;
        }
        const Turns letGo = step(deliveries, [&] {
            pointerEvent(shownIn, QEvent::MouseButtonRelease, QPoint(grip.x(), past), Qt::LeftButton, Qt::NoButton);
        });
        dragLongestMs = std::max(dragLongestMs, letGo.longestMs);
        reachedEnd = reachedEnd && std::abs(clip->bounds().origin.y - end) < 1;
        step(deliveries, [&] { popup->didTap1(); });
        state.SetIterationTime(std::max(dragMaxMs, 0.0) / 1000.0);
    }
    if (!reachedEnd) {
        state.SkipWithError("the drag did not bring the list to its end");
        return;
    }
    state.counters["dragMoves"] = moves / double(state.iterations());
    state.counters["dragMoveMs"] = moves > 0 ? dragMs / moves : 0; // a motion event up to its paint, mean
    state.counters["dragMoveMaxMs"] = dragMaxMs;
    state.counters["dragLongestAnswerMs"] = dragLongestMs;
    state.counters["dragTurnCpuMaxMs"] = dragCpuMaxMs;
    state.counters["wheelNotches"] = notches / double(state.iterations());
    state.counters["wheelNotchMs"] = notches > 0 ? wheelMs / notches : 0;
    state.counters["wheelLongestAnswerMs"] = wheelLongestMs;
    state.counters["wheelTurnCpuMaxMs"] = wheelCpuMaxMs;
}
BENCHMARK(BM_HistoryScrollBarDragged)->Arg(1'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Arg: saved sessions (of kPerSession sentences each). A crash left a
// recording without a session before each open: the open takes it into the
// saved list (read the list, add one element) and lists it. Timed, from the
// click to the paint with the taken-in row: the click's own turn, the main
// thread's longest turn (CPU) and its longest answer.
void BM_HistoryOpenAfterACrash(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    FilledHistory history(sessions);
    if (!history.store) {
        state.SkipWithError(history.failure.toStdString().c_str());
        return;
    }
    const std::unique_ptr<SQLiteDataManager>& store = history.store;
    RecordingTool& recording = history.recording;
    const QDir recordings(history.path("recordings"));
    recordings.mkpath(QStringLiteral("."));
    ui::Window window(ui::Rect{100, 100, 900, 600}, ui::StyleMask::titled);
    ui::View* host = showPageWithTexts(window);
    Deliveries deliveries;
    std::unique_ptr<HistoryView> popup;
    double clickCpuMsSum = 0, clickCpuMaxMs = 0, turnCpuMaxMs = 0, longestMs = 0, rowsMs = 0;
    int crashes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // What a killed recording leaves: its sound and the marker naming
        // its account (the newest name, so it lists first).
        const QString name = QString::number(1766000000 + crashes++);
        QFile sound(recordings.filePath(name + QStringLiteral(".caf")));
        QFile marker(recordings.filePath(name + QStringLiteral(".caf.recording")));
        if (!sound.open(QIODevice::WriteOnly) || sound.write(QByteArray(4096, '\0')) != 4096 ||
            !marker.open(QIODevice::WriteOnly) || marker.write(R"({"owner":"bench"})") < 0) {
            state.SkipWithError("cannot write the recording a crash left");
            return;
        }
        sound.close();
        marker.close();
        state.ResumeTiming();
        double clickCpuMs = 0;
        const Turns open = step(
            deliveries,
            [&] {
                if (!popup)
                    popup = std::make_unique<HistoryView>(ui::Rect{0, 0, 900, 600}, store.get(), &recording);
                else
                    popup->loadData();
                popup->showIn(host);
                popup->setFrame(ui::Rect{0, 0, 900, 600});
            },
            [&] {
                const auto& shown = popup->contentView()->dataArr;
                return !popup->isLoading() && !shown.empty() && shown.front().fileName == name;
            },
            clickCpuMs);
        if (open.lastPaintMs < 0) {
            state.SkipWithError("the taken-in row did not show within 30 s");
            return;
        }
        clickCpuMsSum += clickCpuMs;
        clickCpuMaxMs = std::max(clickCpuMaxMs, clickCpuMs);
        turnCpuMaxMs = std::max(turnCpuMaxMs, open.longestCpuMs);
        longestMs = std::max(longestMs, open.longestMs);
        rowsMs += open.lastPaintMs;
        state.SetIterationTime(open.lastPaintMs / 1000.0);
        step(deliveries, [&] { popup->didTap1(); });
    }
    const double n = double(state.iterations());
    state.counters["clickCpuMs"] = clickCpuMsSum / n;
    state.counters["clickCpuMaxMs"] = clickCpuMaxMs;
    state.counters["openTurnCpuMaxMs"] = turnCpuMaxMs; // from the click to the paint with the taken-in row
    state.counters["openLongestAnswerMs"] = longestMs;
    state.counters["rowsShownMs"] = rowsMs / n;
    state.counters["takenIn"] = double(store ? SavedSessionList::loadRows().size() - size_t(sessions) : 0);
}
BENCHMARK(BM_HistoryOpenAfterACrash)->Arg(1'000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Zeroes one interior page of the sentences' tree in the closed store at
// `path`, as a torn write leaves it; false when the store has none.
bool zeroInteriorPieces(const QString& path) {
    int64_t page = 0;
    int pageSize = 0;
    {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        pageSize = db.execAndGet("PRAGMA page_size").getInt();
        const int64_t root = db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name = 'pieces'").getInt64();
        std::vector<int64_t> interior;
        SQLite::Statement pages(db, "SELECT pageno FROM dbstat WHERE name = 'pieces' AND pagetype = 'internal' "
                                    "ORDER BY pageno");
        while (pages.executeStep()) {
            if (pages.getColumn(0).getInt64() != root) interior.push_back(pages.getColumn(0).getInt64());
        }
        if (interior.empty()) return false;
        page = interior[interior.size() / 2];
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek((page - 1) * pageSize)) return false;
    return file.write(QByteArray(pageSize, '\0')) == pageSize;
}

// Arg: saved sessions (of kPerSession sentences each). The store was closed
// with one interior page of the sentences' tree zeroed; the program starts
// again (the profile read, the start's check of the whole file under way)
// and the user opens the history at once: the store is made again on its
// own thread while the popup waits for its rows. Timed: the open up to its
// first paint, up to the paint with the rows, the main thread's longest
// answer meanwhile, and the turns that showed an empty table without the
// waiting message (none is right).
void BM_HistoryPageAsItRunsOnADamagedStore(benchmark::State& state) {
    const int sessions = static_cast<int>(state.range(0));
    const bool listPage = state.range(1) != 0;
    QTemporaryDir dir;
    platform::MemoryKeychain keychain;
    const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
    QString failure;
    auto store = SQLiteDataManager::setup(QDir(dir.path()).filePath(QStringLiteral("db")), failure);
    if (!store) {
        state.SkipWithError(failure.toStdString().c_str());
        return;
    }
    audio::FakeInputQueueFactory queues;
    audio::FakeAudioPlayerFactory players;
    RecordingTool recording(QDir(dir.path()).filePath(QStringLiteral("recordings")), queues, players);
    ui::Window window(ui::Rect{100, 100, 900, 600}, ui::StyleMask::titled);
    ui::View* host = showPageWithTexts(window);
    Deliveries deliveries;
    double openMs = 0, rowsMs = 0, longestMs = 0, longestCpuMs = 0, silentTurns = 0, rows = 0, madeAgain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Defaults::setShared(std::make_unique<Defaults>(path, keychain));
        Defaults::shared().set(Defaults::Key<nlohmann::json>{QStringLiteral("userInfo"), {}},
                               nlohmann::json{{"userId", "bench"}});
        fillList(sessions * kPerSession);
        Defaults::shared().waitForWrites();
        Defaults::setShared(nullptr);
        if (!zeroInteriorPieces(path)) {
            state.SkipWithError("the sentences' tree has no interior page");
            return;
        }
        state.ResumeTiming();
        // The next start: the profile read as the start reads it.
        Defaults::setShared(std::make_unique<Defaults>(path, keychain));
        (void)SavedSessionList::currentKeyName();
        // Made at the first click, as its owner makes it, and shown.
        std::unique_ptr<HistoryView> popup;
        std::unique_ptr<HistoryMainVC> page;
        ui::TableView* table = nullptr;
        std::function<bool()> loading;
        double clickCpuMs = 0;
        const Turns open = step(
            deliveries,
            [&] {
                if (listPage) {
                    page = std::make_unique<HistoryMainVC>();
                    host->addSubview(page->view());
                    page->view()->setFrame(ui::Rect{0, 0, 900, 600});
                    page->loadData(); // as it does when it appears
                    table = page->mTableView();
                    loading = [&] { return page->isLoading(); };
                } else {
                    popup = std::make_unique<HistoryView>(ui::Rect{0, 0, 900, 600}, store.get(), &recording);
                    popup->showIn(host);
                    popup->setFrame(ui::Rect{0, 0, 900, 600});
                    table = popup->contentView()->mTableView();
                    loading = [&] { return popup->isLoading(); };
                }
            },
            [&] {
                if (table->numberOfRows() > 0) return true;
                if (!loading()) ++silentTurns;
                return false;
            },
            clickCpuMs);
        if (open.lastPaintMs < 0) {
            state.SkipWithError("the rows did not come within 30 s");
            return;
        }
        const double thisOpenMs = open.firstPaintMs;
        const double thisRowsMs = open.lastPaintMs;
        openMs += thisOpenMs;
        rowsMs += thisRowsMs;
        longestMs = std::max(longestMs, open.longestMs);
        longestCpuMs = std::max(longestCpuMs, open.longestCpuMs);
        rows = table->numberOfRows();
        step(deliveries, [&] {
            if (popup) popup->didTap1();
            if (page) page->view()->removeFromSuperview();
            popup.reset();
            page.reset();
        });
        madeAgain += QDir(dir.path()).entryList({QStringLiteral("preferences.sqlite.corrupt-*")}).isEmpty() ? 0 : 1;
        state.SetIterationTime(thisRowsMs / 1000.0);
        state.PauseTiming();
        Defaults::setShared(nullptr);
        for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("preferences.sqlite*")}))
            QFile::remove(dir.filePath(name));
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["openMs"] = openMs / n;
    state.counters["rowsShownMs"] = rowsMs / n;
    state.counters["longestAnswerMs"] = longestMs;
    state.counters["longestTurnCpuMs"] = longestCpuMs;
    state.counters["silentEmptyTurns"] = silentTurns;
    state.counters["rowsListed"] = rows;
    state.counters["madeAgain"] = madeAgain / n; // the damage met and the store made again, of the runs
}
BENCHMARK(BM_HistoryPageAsItRunsOnADamagedStore)
    ->Args({1'000, 0})
    ->Args({1'000, 1})
    ->ArgNames({"sessions", "listPage"})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

TOLKARO_WIDGETS_BENCHMARK_MAIN()
