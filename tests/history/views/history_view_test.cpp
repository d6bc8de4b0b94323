#include "history/views/history_view.h"

#include <QFile>
#include <QPointer>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "history/views/session_export.h"
#include "history/views/session_rows.h"
#include "history/views/subtitle_detail_alert_view.h"
#include "history/views/subtitle_export_vc.h"
#include "history_views_fixture.h"
#include "support/audio_test_support.h"
#include "shell/setting_select_btn_view.h"
#include "platform/appkit/constraint_maker.h"
#include "shell/shell_test_support.h"

namespace {

using nlohmann::json;

class HistoryPopupTest : public HistoryViewsFixture {
protected:
    void SetUp() override {
        HistoryViewsFixture::SetUp();
        host = std::make_unique<TestWindow>(900, 600);
    }
    void TearDown() override {
        host.reset();
        HistoryViewsFixture::TearDown();
    }
    // As the account page does: made once, pinned over the content; its
    // listing asked, not waited for.
    HistoryView* pin() {
        popup = new HistoryView(ui::Rect(), store.get(), tool.get());
        host->content()->addSubview(popup);
        ui::snp(popup).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        host->content()->layoutSubtreeIfNeeded();
        return popup;
    }
    // The same, once its rows came.
    HistoryView* show() {
        pin();
        listed();
        return popup;
    }
    // The listing under way, if any, has brought its rows.
    void listed() {
        EXPECT_TRUE(waitUntil([&] { return !popup->isLoading(); })) << "the listing never came";
        host->content()->layoutSubtreeIfNeeded();
    }
    QStringList shown() {
        listed();
        QStringList names;
        for (const auto& s : popup->contentView()->dataArr) names << s.fileName;
        return names;
    }
    void clickDelete(int row) {
        listed();
        popup->contentView()->mTableView()->scrollRowToVisible(row);
        auto* cell = qobject_cast<SubtitleExportCell*>(
            popup->contentView()->mTableView()->viewAtColumn(0, row, true));
        ASSERT_TRUE(cell);
        clickView(cell->delBtn());
        // A saved session's removal is answered through the event loop.
        EXPECT_TRUE(waitUntil([&] { return !popup->removalsUnderWay(); })) << "the delete was never answered";
    }
    int detailRows(qint64 id) { return int(store->fetchDetails(id, DetailOrder::streamID).size()); }

    // Holds the preferences store's thread in a read of the saved list until
    // letGo() (or 10 s, after which letGo() says a caller waited for it).
    class StoreHold {
    public:
        explicit StoreHold(Defaults& defaults) {
            // Shared with the store's thread, which may still be leaving the
            // read when the hold goes.
            defaults.forEachElementEndsLater(
                SavedSessionList::currentKeyName(), 64,
                [state = state_](const Defaults::ElementEnds&) {
                    std::unique_lock lock(state->mutex);
                    state->holding = true;
                    state->changed.notify_all();
                    state->gaveUp = !state->changed.wait_for(lock, std::chrono::seconds(10),
                                                             [&] { return state->letGo; });
                    return Defaults::EndsAnswer::stop;
                },
                [](bool) {});
            std::unique_lock lock(state_->mutex);
            held_ = state_->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state_->holding; });
        }
        ~StoreHold() { letGo(); }
        bool held() const { return held_; }
        // Lets the thread go; says whether the hold had given up waiting.
        bool letGo() {
            std::lock_guard lock(state_->mutex);
            state_->letGo = true;
            state_->changed.notify_all();
            return state_->gaveUp;
        }

    private:
        struct State {
            std::mutex mutex;
            std::condition_variable changed;
            bool holding = false, letGo = false, gaveUp = false;
        };
        std::shared_ptr<State> state_ = std::make_shared<State>();
        bool held_ = false;
    };

    std::unique_ptr<TestWindow> host;
    QPointer<HistoryView> popup;
};

TEST_F(HistoryPopupTest, MergesBothStoresNewestFirstWithTheSavedEntryFirstAmongEqualTimes) {
    saveList({session("p100", 100), session("p300", 300)});
    insertDbSession("d200", 200, 22);
    insertDbSession("d300", 300, 19);
    show();
    EXPECT_EQ(shown(), QStringList({"p300", "d300", "d200", "p100"}));
    EXPECT_EQ(popup->bgView()->frame().size, ui::Size(600, 500));
    EXPECT_EQ(popup->tip1Lab()->stringValue(), QStringLiteral("历史记录"));
}

// The saved list is read on the preferences store's thread: until its rows
// come the popup says it is loading and offers no row; a listing asked
// again, or the popup closed meanwhile, drops what an earlier listing brings.
TEST_F(HistoryPopupTest, AListingSaysItIsLoadingAndOnlyTheLastOneAskedShowsItsRows) {
    signIn("demo");
    saveList({session("a1", 1), session("a2", 2)});
    signIn("other");
    saveList({session("b1", 1)});
    signIn("demo");
    pin();
    // The answer reaches the main thread through its event loop, which has
    // not run yet.
    EXPECT_TRUE(popup->isLoading());
    EXPECT_FALSE(popup->waitingLab()->isHiddenOrHasHiddenAncestor());
    EXPECT_EQ(popup->waitingLab()->stringValue(), QStringLiteral("正在加载…"));
    EXPECT_EQ(popup->contentView()->mTableView()->numberOfRows(), 0);
    EXPECT_EQ(shown(), QStringList({"a2", "a1"}));
    EXPECT_TRUE(popup->waitingLab()->isHidden());
    EXPECT_EQ(popup->contentView()->mTableView()->numberOfRows(), 2);

    // Listed again under another account before the first answer came.
    popup->loadData();
    EXPECT_EQ(popup->contentView()->mTableView()->numberOfRows(), 0) << "no stale row is offered";
    signIn("other");
    popup->loadData();
    EXPECT_EQ(shown(), QStringList({"b1"}));

    // Closed while its listing is under way.
    popup->loadData();
    popup->didTap1();
    EXPECT_FALSE(popup->isLoading());
    defaults().waitForWrites();  // every read asked of the store has answered
    QCoreApplication::processEvents();
    EXPECT_TRUE(popup->contentView()->dataArr.empty());
    EXPECT_EQ(popup->contentView()->mTableView()->numberOfRows(), 0) << "a closed popup holds no rows";
    delete popup.data();
}

// The first open after a start while the preferences store's thread is
// busy (a long listing, a store made again from a damaged file): the popup
// shows at once, saying it is loading, without waiting for that thread,
// even where the database's rows from before rows had owners are still to
// be claimed (the account chosen for them is a preference); its rows come
// when the store answers, the claimed ones among them.
TEST_F(HistoryPopupTest, TheFirstOpenWaitsForNoBusyPreferencesStoreAndListsTheClaimedRowsWhenItAnswers) {
    // The database's store opened while nobody was signed in: the rows from
    // before rows had owners wait for an account.
    defaults().removeObject(QStringLiteral("userInfo"));
    defaults().removeObject(QStringLiteral("historyEarlierRowsOwner"));
    QString failure;
    store = SQLiteDataManager::setup(dir.filePath(QStringLiteral("Documents/Tolkaro")), failure);
    ASSERT_TRUE(store) << failure.toStdString();
    store->dbQueue().write([](SQLite::Database& db) {
        db.exec("INSERT INTO historys (title, timeStr, fileName, \"index\", count, time, type, owner) VALUES "
                "('旧会议', 300.0, 'old300', 0, 0, '2026-01-01 10:00:00', 22, NULL), "
                "('面试翻译', 200.0, 'd200', 0, 0, '2026-01-01 10:00:00', 19, 'demo')");
    });
    signIn("demo");
    saveList({session("p100", 100)});
    // What the preferences store read so far is forgotten, as when it is
    // made again from a damaged file; the profile is read again.
    defaults().waitForWrites();
    reopen();
    (void)SavedSessionList::currentKeyName();

    // The store's thread held in a read of the list until let go; a main
    // thread that waits for it lets it go after a while instead.
    StoreHold hold(defaults());
    ASSERT_TRUE(hold.held());
    pin();
    EXPECT_FALSE(hold.letGo()) << "the open waited for the preferences store's thread";
    EXPECT_TRUE(popup->isLoading());
    EXPECT_FALSE(popup->waitingLab()->isHiddenOrHasHiddenAncestor());
    EXPECT_EQ(shown(), QStringList({"old300", "d200", "p100"}));
}

// A recording left by a crash is taken in on the preferences store's thread:
// the open does not wait for the store, says it is loading until the rows
// come, and lists them once the recording is in; a listing asked again
// meanwhile does not add it a second time.
TEST_F(HistoryPopupTest, ARecordingLeftByACrashIsTakenInWithoutTheOpenWaitingForTheStore) {
    signIn("demo");
    saveList({session("p1", 1)});
    {
        RecordingTool crashed(recordings, queues, players);
        crashed.setOwnerSource([] { return QStringLiteral("demo"); });
        crashed.startRecording("1765533601");
        ASSERT_TRUE(queues.last());
        queues.last()->deliver(QByteArray(4410 * 4, '\x03'));
    }
    defaults().waitForWrites();
    {
        // The store's thread held in a read of the list until let go; a
        // main thread that waits for it lets it go after a while instead.
        StoreHold hold(defaults());
        ASSERT_TRUE(hold.held());
        pin();
        popup->loadData();
        EXPECT_FALSE(hold.letGo()) << "the open waited for the preferences store's thread";
        EXPECT_TRUE(popup->isLoading());
        EXPECT_FALSE(popup->waitingLab()->isHiddenOrHasHiddenAncestor());
    }
    EXPECT_EQ(shown(), QStringList({"1765533601", "p1"}));
    ASSERT_EQ(storedList().size(), 2u) << "taken in once";
    EXPECT_EQ(storedList()[1].title, session_rows::unfinishedTitle());
    EXPECT_TRUE(tool->unfinishedRecordings("demo").isEmpty());
}

// The first open's turns stay short: the popup is laid out in the turn that
// shows it; the next turn paints it; while its rows are on their way it
// makes the cells the rows in sight will take, one per turn and none in the
// turn that paints it.
TEST_F(HistoryPopupTest, TheFirstOpenIsLaidOutWhenShownAndMakesItsCellsOneATurnAfterItsPaint) {
    std::vector<VtHistoryListModel> sessions;
    for (int i = 0; i < 40; ++i) sessions.push_back(session(QStringLiteral("p%1").arg(i), i));
    saveList(sessions);
    defaults().waitForWrites();
    StoreHold hold(defaults());
    ASSERT_TRUE(hold.held());

    popup = new HistoryView(ui::Rect(), store.get(), tool.get());
    popup->showIn(host->content());
    ui::TableView* table = popup->contentView()->mTableView();
    const double sight = popup->contentView()->scrollView()->contentView()->frame().size.height;
    EXPECT_GT(sight, 0) << "not laid out in the turn that showed it";

    QCoreApplication::processEvents();  // the turn that paints it
    EXPECT_EQ(table->cellCount(), 0) << "a cell was made in the turn that paints the popup";

    const int wanted = int(std::ceil(sight / table->rowHeight())) + 1;
    int turns = 0;
    while (table->cellCount() < wanted && turns < 200) {
        const int before = table->cellCount();
        QCoreApplication::processEvents();
        ++turns;
        ASSERT_LE(table->cellCount(), before + 1) << "more than one cell made in turn " << turns;
    }
    EXPECT_EQ(table->cellCount(), wanted);
    EXPECT_TRUE(popup->isLoading()) << "the rows came while the store's thread was held";

    EXPECT_FALSE(hold.letGo());
    EXPECT_EQ(shown().size(), 40);
    EXPECT_EQ(table->cellCount(), wanted) << "the rows in sight took the cells made for them";
}

TEST_F(HistoryPopupTest, DatabaseSentencesFollowTimeForMeetingsAndStreamIdOtherwise) {
    insertDbSession("meeting", 20, 22, {{1, 3.0}, {2, 1.0}, {3, 2.0}});
    insertDbSession("interview", 10, 19, {{3, 1.0}, {1, 3.0}, {2, 2.0}});
    show();
    ASSERT_EQ(shown(), QStringList({"meeting", "interview"}));
    auto segIds = [&](int row) {
        std::vector<int> ids;
        // The session first: a loop over a member of the temporary would walk it after its end.
        const auto session = popup->sessionWithSentences(row).value();
        for (const auto& line : session.models) ids.push_back(line.segId.value_or(-1));
        return ids;
    };
    EXPECT_EQ(segIds(0), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(segIds(1), (std::vector<int>{1, 2, 3}));
    const auto line = popup->sessionWithSentences(0).value().models[0];
    EXPECT_EQ(line.sourceText, QStringLiteral("s2"));
    EXPECT_EQ(line.resultColor, QStringLiteral("#222222"));
    EXPECT_EQ(line.font, 14) << "other fields keep the defaults";
}

// The rows hold what they show, never the sentences, and a closed popup
// holds no rows. A session's sentences are read when it is viewed: from
// where the list keeps it, or found again when the list was written whole
// since; a session whose sentences are damaged is listed and says so when
// viewed, one removed since says so and the list is read again.
TEST_F(HistoryPopupTest, RowsHoldNoSentencesAndASessionsSentencesAreReadWhenItIsViewed) {
    const auto detailShown = [&]() -> SubtitleDetailAlertView* {
        for (ui::View* v : host->content()->subviews())
            if (auto* d = qobject_cast<SubtitleDetailAlertView*>(v)) return d;
        return nullptr;
    };
    const auto clickView0 = [&](const QString& fileName) {
        host->content()->layoutSubtreeIfNeeded();
        const int row = int(shown().indexOf(fileName));
        ASSERT_GE(row, 0);
        auto* cell = qobject_cast<SubtitleExportCell*>(popup->contentView()->mTableView()->viewAtColumn(0, row, true));
        ASSERT_TRUE(cell);
        clickView(cell->lookBtn());
    };
    // A sentence a whole read refuses, and a stored piece in the middle of
    // the session's text overwritten.
    const auto wrongSentence = [&] {
        json list = defaults().get(Defaults::Key<json>{QStringLiteral("historys"), json::array()});
        list[0]["models"][1]["sourceText"] = 5;
        defaults().set(Defaults::Key<json>{QStringLiteral("historys"), json::array()}, list);
    };
    const auto overwrittenPiece = [&] {
        defaults().waitForWrites();
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement first(db, "SELECT MIN(id) FROM elements WHERE list = 'historys' AND kept = 0");
        ASSERT_TRUE(first.executeStep());
        const int64_t from = first.getColumn(0).getInt64() << 20;
        SQLite::Statement count(db, "SELECT COUNT(*) FROM pieces WHERE key >= ? AND key < ?");
        count.bind(1, from);
        count.bind(2, from + (int64_t(1) << 20));
        ASSERT_TRUE(count.executeStep());
        SQLite::Statement damage(db, "UPDATE pieces SET text = X'00ff7b' WHERE key = ?");
        damage.bind(1, from + count.getColumn(0).getInt64() / 2);
        ASSERT_EQ(damage.exec(), 1);
    };
    struct Case {
        const char* what;
        std::function<void()> meanwhile;  // after listing, before the click
        bool listAgain;                   // the popup lists again after it
        int sentences;                    // in the detail; -1: none opens
        QString said;
    };
    const Case cases[] = {
        {"as listed", [] {}, false, 40, {}},
        {"the list written whole since",
         [&] { saveList({session("p9", 9), session("p5", 5, {}, 40), session("p1", 1, {}, 2)}); }, false, 40, {}},
        {"a sentence that does not decode", wrongSentence, true, -1, session_rows::damagedMessage()},
        {"a piece of its text overwritten", overwrittenPiece, true, -1, session_rows::damagedMessage()},
        {"removed since", [&] { saveList({session("p1", 1, {}, 2)}); }, false, -1, session_rows::goneMessage()},
    };
    insertDbSession("d3", 3, 22, {{1, 1.0}, {2, 2.0}});
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TipAlertView::shared().sureTip();
        defaults().removeObject(QStringLiteral("historys"));  // no damaged session of the case before
        saveList({session("p5", 5, {}, 40), session("p1", 1, {}, 2)});
        popup->loadData();
        c.meanwhile();
        if (c.listAgain) popup->loadData();
        ASSERT_TRUE(shown().contains(QStringLiteral("p5")));
        for (const auto& row : popup->contentView()->dataArr) EXPECT_TRUE(row.models.empty()) << row.fileName.toStdString();
        clickView0(QStringLiteral("p5"));
        SubtitleDetailAlertView* detail = detailShown();
        if (c.sentences < 0) {
            EXPECT_FALSE(detail);
            EXPECT_EQ(alertText(), c.said);
        } else {
            ASSERT_TRUE(detail);
            EXPECT_EQ(int(detail->dataArr.size()), c.sentences);
            EXPECT_EQ(detail->model->fileName, QStringLiteral("p5"));
            EXPECT_FALSE(alertShown());
            detail->didTap1();
        }
        EXPECT_EQ(shown().contains(QStringLiteral("p5")), c.said != session_rows::goneMessage());
    }
    // The database's sessions too.
    TipAlertView::shared().sureTip();
    popup->loadData();
    clickView0(QStringLiteral("d3"));
    ASSERT_TRUE(detailShown());
    EXPECT_EQ(detailShown()->dataArr.size(), 2u);
    detailShown()->didTap1();

    popup->didTap1();
    EXPECT_TRUE(popup->contentView()->dataArr.empty());
    EXPECT_EQ(popup->contentView()->dataArr.capacity(), 0u) << "a closed popup holds no rows";
    EXPECT_EQ(popup->contentView()->mTableView()->numberOfRows(), 0);
    delete popup.data();
}

TEST_F(HistoryPopupTest, DeletingRemovesTheShownSessionFromTheStoreThatHoldsIt) {
    // Two equal saved entries: the first in stored order goes.
    VtHistoryListModel first = session("p5", 5);
    VtHistoryListModel second = session("p5", 5);
    second.title = QStringLiteral("second");
    saveList({first, second, session("p1", 1)});
    const qint64 meeting = insertDbSession("d3", 3, 22, {{1, 1.0}, {2, 2.0}});
    show();
    ASSERT_EQ(shown(), QStringList({"p5", "p5", "d3", "p1"}));
    clickDelete(1);
    EXPECT_EQ(alertText(), QStringLiteral("删除成功"));
    ASSERT_EQ(storedList().size(), 2u);
    EXPECT_EQ(storedList()[0].title, QStringLiteral("second"));
    // A database session goes with its sentences.
    TipAlertView::shared().sureTip();
    clickDelete(1);
    EXPECT_EQ(alertText(), QStringLiteral("删除成功"));
    EXPECT_TRUE(store->fetchHistories().empty());
    EXPECT_EQ(detailRows(meeting), 0);
    EXPECT_EQ(shown(), QStringList({"p5", "p1"}));
}

TEST_F(HistoryPopupTest, DeletingAfterTheListChangedRemovesTheShownSessionAndNoMatchRemovesNothing) {
    saveList({session("p2", 2), session("p1", 1)});
    show();
    ASSERT_EQ(shown(), QStringList({"p2", "p1"}));
    auto list = storedList();
    list.insert(list.begin(), session("p9", 9));
    saveList(list);
    clickDelete(1);
    QStringList stored;
    for (const auto& s : storedList()) stored << s.fileName;
    EXPECT_EQ(stored, QStringList({"p9", "p2"}));
    EXPECT_EQ(shown(), QStringList({"p9", "p2"}));
    // The shown row's session was removed elsewhere: nothing is deleted.
    saveList({session("p2", 2)});
    TipAlertView::shared().sureTip();
    clickDelete(0);
    EXPECT_TRUE(alertShown());
    EXPECT_NE(alertText(), QStringLiteral("删除成功"));
    EXPECT_EQ(storedList().size(), 1u);
    EXPECT_EQ(shown(), QStringList({"p2"}));
}

// The database refuses the delete (here a trigger of another writer): the
// session stays, so the popup must not say it was deleted.
TEST_F(HistoryPopupTest, ADatabaseDeleteThatFailsIsNotReportedAsDone) {
    insertDbSession("d3", 3, 22, {{1, 1.0}});
    {
        SQLite::Database db(QFile::encodeName(dir.filePath(QStringLiteral("Documents/Tolkaro/")) +
                                              SQLiteDataManager::databaseFileName())
                                .toStdString(),
                            SQLite::OPEN_READWRITE);
        db.exec("CREATE TRIGGER keep BEFORE DELETE ON historys BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    }
    show();
    ASSERT_EQ(shown(), QStringList({"d3"}));
    clickDelete(0);
    EXPECT_TRUE(alertShown());
    EXPECT_NE(alertText(), QStringLiteral("删除成功"));
    EXPECT_EQ(store->fetchHistories().size(), 1u);
    EXPECT_EQ(shown(), QStringList({"d3"}));
}

// Deleting a saved session in a long history writes that session's element
// away and drops its row: the other sessions stay as stored (an element no
// reader understands too), and the list is not read again for it (a session
// another writer added meanwhile shows at the next listing).
TEST_F(HistoryPopupTest, DeletingASavedSessionDropsItsRowAndLeavesTheOthersAsStored) {
    std::vector<VtHistoryListModel> sessions;
    for (int i = 0; i < 50; ++i) sessions.push_back(session(QStringLiteral("p%1").arg(i), 100 - i, {}, 3));
    saveList(sessions);
    const QString key = SavedSessionList::currentKeyName();
    json raw = defaults().get(Defaults::Key<json>{key, json::array()});
    raw.insert(raw.begin() + 20, json{{"title", "bad"}});
    defaults().set(Defaults::Key<json>{key, {}}, raw);
    show();
    ASSERT_EQ(shown().size(), 50);
    QString before = shown().join(u',');
    // Another writer adds one element meanwhile, the list itself unchanged.
    ASSERT_TRUE(SavedSessionList::appendSession(key, session(QStringLiteral("late"), 1)));

    clickDelete(30);
    EXPECT_EQ(alertText(), QStringLiteral("删除成功"));
    before.remove(QStringLiteral("p30,"));
    EXPECT_EQ(shown().join(u','), before) << "that row alone went";
    raw.erase(raw.begin() + 31); // p30, after the unreadable element
    raw.push_back(session(QStringLiteral("late"), 1));
    EXPECT_TRUE(defaults().get(Defaults::Key<json>{key, json::array()}) == raw);
    // The rows after it report their own rows.
    TipAlertView::shared().sureTip();
    clickDelete(30);
    before.remove(QStringLiteral("p31,"));
    EXPECT_EQ(shown().join(u','), before);
    popup->loadData();
    EXPECT_TRUE(shown().contains(QStringLiteral("late")));
}

// Another copy of the program holds the preferences' write lock past the
// busy wait: the delete is said to have failed, the session stays stored
// and shown; once the lock is gone the same click deletes it.
TEST_F(HistoryPopupTest, ADeleteThePreferencesDidNotTakeIsSaidAndTheSessionStays) {
    saveList({session("p2", 2), session("p1", 1)});
    show();
    {
        HeldWriteLock lock(path);
        clickDelete(0);
        EXPECT_EQ(alertText(), session_rows::deleteFailedMessage());
    }
    EXPECT_EQ(storedList().size(), 2u);
    EXPECT_EQ(shown(), QStringList({"p2", "p1"}));
    TipAlertView::shared().sureTip();
    clickDelete(0);
    EXPECT_EQ(alertText(), QStringLiteral("删除成功"));
    ASSERT_EQ(storedList().size(), 1u);
    EXPECT_EQ(storedList()[0].fileName, QStringLiteral("p1"));
    EXPECT_EQ(shown(), QStringList({"p1"}));
}

// The popup of this kind laid over `host`, if any.
template <class Popup>
QPointer<Popup> shownOver(ui::View* host) {
    for (ui::View* view : host->subviews())
        if (auto* found = qobject_cast<Popup*>(view)) return found;
    return nullptr;
}

// A saved session is removed on the preferences store's thread, on either
// page that deletes one (this popup and the subtitle export page): until the
// store answers, its row says it is being removed and a second click on it,
// delete or view, does nothing; then the row goes, or, where another
// program's lock kept the removal from the disk, it is offered again and the
// user is told.
TEST_F(HistoryPopupTest, ARowBeingRemovedOnEitherPageSaysSoTakesNoClickAndGoesOrComesBackWhenTheStoreAnswers) {
    struct Case {
        const char* what;
        bool locked;
        QStringList shownAfter;
        QString said;
    };
    const Case cases[] = {
        {"the disk takes it", false, {"p1"}, QStringLiteral("删除成功")},
        {"another program holds the write lock", true, {"p2", "p1"}, session_rows::deleteFailedMessage()},
    };
    // Both pages list equal times in stored order: the same rows on each.
    const auto check = [&](auto* page, const Case& c) {
        SCOPED_TRACE(c.what);
        TipAlertView::shared().sureTip();
        saveList({session("p2", 2, {}, 3), session("p1", 1)});
        const auto shownNames = [&] {
            EXPECT_TRUE(waitUntil([&] { return !page->isLoading(); })) << "the listing never came";
            host->content()->layoutSubtreeIfNeeded();
            QStringList names;
            for (const auto& s : page->contentView()->dataArr) names << s.fileName;
            return names;
        };
        page->loadData();
        ASSERT_EQ(shownNames(), QStringList({"p2", "p1"}));
        std::optional<HeldWriteLock> lock;
        if (c.locked) lock.emplace(path);
        const auto cellAt = [&](int row) {
            return qobject_cast<SubtitleExportCell*>(page->contentView()->mTableView()->viewAtColumn(0, row, true));
        };
        // The store answers through the event loop, which does not run
        // until the wait below: the tiles' clicks are handed over as a click
        // hands them.
        page->contentView()->didSelectItem(0, 0);
        EXPECT_TRUE(page->isRemoving(0));
        EXPECT_FALSE(page->isRemoving(1));
        EXPECT_FALSE(alertShown()) << "nothing is said before the store answers";
        host->content()->layoutSubtreeIfNeeded();
        ASSERT_TRUE(cellAt(0) && cellAt(1)) << "both rows still shown";
        EXPECT_EQ(cellAt(0)->delBtn()->titleLab()->stringValue(), SubtitleExportCell::removingTitle());
        EXPECT_EQ(cellAt(1)->delBtn()->titleLab()->stringValue(), QStringLiteral("删除"));
        page->deleteSession(0);
        page->contentView()->didSelectItem(0, 0);
        page->contentView()->didSelectItem(0, 2);  // its view tile
        EXPECT_FALSE(shownOver<SubtitleDetailAlertView>(host->content())) << "a row being removed opens nothing";
        EXPECT_EQ(page->contentView()->mTableView()->numberOfRows(), 2);
        ASSERT_TRUE(waitUntil([&] { return !page->removalsUnderWay(); })) << "the delete was never answered";
        lock.reset();
        EXPECT_EQ(alertText(), c.said);
        EXPECT_EQ(shownNames(), c.shownAfter);
        QStringList stored;
        for (const auto& s : storedList()) stored << s.fileName;
        EXPECT_EQ(stored, c.shownAfter) << "removed once at most";
        EXPECT_FALSE(page->isRemoving(0));
        ASSERT_TRUE(cellAt(0));
        EXPECT_EQ(cellAt(0)->delBtn()->titleLab()->stringValue(), QStringLiteral("删除"));
    };
    {
        SCOPED_TRACE("the history popup");
        show();
        for (const Case& c : cases) check(popup.data(), c);
        popup->didTap1();
        delete popup.data();  // closed, it has no owner here
    }
    {
        SCOPED_TRACE("the subtitle export page");
        // As the settings window hosts it.
        SubtitleExportVC page(tool.get());
        host->content()->addSubview(page.view());
        page.view()->setFrame(ui::Rect(300, 0, 600, 500));
        for (const Case& c : cases) check(&page, c);
    }
}

TEST_F(HistoryPopupTest, AClickOnTheDimmedAreaClosesAndOneOnThePanelDoesNot) {
    show();
    clickView(popup->bgView(), ui::Point(300, 30));
    EXPECT_EQ(popup->superview(), host->content());
    clickView(popup, ui::Point(20, 20));
    EXPECT_EQ(popup->superview(), nullptr);
    ASSERT_TRUE(popup) << "the owner keeps it";
    popup->showIn(host->content());
    clickView(popup->closeImg());
    EXPECT_EQ(popup->superview(), nullptr);
    delete popup.data();
}

TEST_F(HistoryPopupTest, ViewOpensTheDetailAndItsChooserInTheOwnersView) {
    insertDbSession("1765533600", 3, 22, {{1, 1.0}});
    show();
    auto* cell = qobject_cast<SubtitleExportCell*>(popup->contentView()->mTableView()->viewAtColumn(0, 0, true));
    clickView(cell->lookBtn());
    SubtitleDetailAlertView* detail = nullptr;
    for (ui::View* v : host->content()->subviews())
        if (auto* d = qobject_cast<SubtitleDetailAlertView*>(v)) detail = d;
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->dataArr.size(), 1u);
    EXPECT_EQ(detail->dataArr[0].sourceText, QStringLiteral("s1"));
    panelAnswer = dir.filePath(QStringLiteral("h.txt"));
    clickView(detail->iconImg());
    SubtitleDetailAlertShareView* chooser = nullptr;
    for (ui::View* v : host->content()->subviews())
        if (auto* c = qobject_cast<SubtitleDetailAlertShareView*>(v)) chooser = c;
    ASSERT_TRUE(chooser);
    clickView(chooser->selectLab());
    ASSERT_TRUE(waitUntil([] { return successShown(); }));
    EXPECT_EQ(successText(), HistoryView::textExportMessage());
    EXPECT_EQ(proposedNames, QStringList({"3.txt"}));
}


// The card's picture lies under the whole list: none of its rows sits on
// the card's grey below the picture.
TEST_F(HistoryPopupTest, TheCardsPictureLiesUnderTheWholeList) {
    show();
    const ui::Rect picture = popup->bgImg()->frame();
    const ui::Rect list = popup->contentView()->frame();
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(picture.intersection(list), list)
        << "list " << list.minY() << "-" << list.maxY() << ", picture " << picture.minY() << "-" << picture.maxY();
}

// A session opened from the list shows its recording's length as its total
// before anything plays, as its header gives it; without a recording, or
// with one that does not say, the total reads 00:00 until the player counts it.
TEST_F(HistoryPopupTest, TheDetailShowsTheRecordingsLengthBeforeItPlays) {
    enum class Recording { none, sixtyFiveSeconds, lengthNotSaid };
    struct Case {
        Recording recording;
        const char* what;
        const char* total;
    };
    const Case cases[] = {{Recording::none, "no recording", "00:00"},
                          {Recording::sixtyFiveSeconds, "a recording of 65 s", "01:05"},
                          {Recording::lengthNotSaid, "a stream whose header gives no length", "00:00"}};
    for (const auto& [recording, what, total] : cases) {
        SCOPED_TRACE(what);
        const QString name = QString::number(1765533600 + int(recording));
        if (recording == Recording::sixtyFiveSeconds) writeRecording(name, 65 * 8000, 8000, 1);
        if (recording == Recording::lengthNotSaid) {
            testsupport::FlacStream stream;
            stream.declaredFrames = 0;
            QDir().mkpath(recordings);
            QFile file(QDir(recordings).filePath(name + QStringLiteral(".caf")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(testsupport::flacBytes(stream));
        }
        insertDbSession(name, 3, 22, {{1, 1.0}});
        show();
        auto* cell = qobject_cast<SubtitleExportCell*>(popup->contentView()->mTableView()->viewAtColumn(0, 0, true));
        ASSERT_TRUE(cell);
        clickView(cell->lookBtn());
        SubtitleDetailAlertView* detail = nullptr;
        for (ui::View* v : host->content()->subviews())
            if (auto* d = qobject_cast<SubtitleDetailAlertView*>(v)) detail = d;
        ASSERT_TRUE(detail);
        ASSERT_EQ(detail->model->fileName, name);
        EXPECT_EQ(detail->playView()->timeLab()->stringValue().toStdString(), "00:00");
        EXPECT_EQ(detail->playView()->timeAllLab()->stringValue().toStdString(), total);
        EXPECT_FALSE(tool->player()) << "nothing plays until asked";
        detail->didTap1();
        delete popup.data();
        for (const HistoryRecord& record : store->fetchHistories()) store->deleteHistory(*record.id);
    }
}

// Escape pressed in the window closes what is on top and only that: the
// export chooser, then the detail, then an alert laid over the history, then
// the history itself; the window's own content stays.
TEST_F(HistoryPopupTest, EscapeClosesTheTopPopupOnly) {
    insertDbSession("1765533600", 3, 22, {{1, 1.0}});
    show();
    auto* cell = qobject_cast<SubtitleExportCell*>(popup->contentView()->mTableView()->viewAtColumn(0, 0, true));
    ASSERT_TRUE(cell);
    clickView(cell->lookBtn());
    const QPointer<SubtitleDetailAlertView> detail = shownOver<SubtitleDetailAlertView>(host->content());
    ASSERT_TRUE(detail);
    clickView(detail->iconImg());
    const QPointer<SubtitleDetailAlertShareView> chooser = shownOver<SubtitleDetailAlertShareView>(host->content());
    ASSERT_TRUE(chooser);

    host->press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(chooser);
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->superview(), host->content());
    EXPECT_EQ(popup->superview(), host->content());

    host->press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(detail);
    EXPECT_EQ(popup->superview(), host->content());

    TipAlertView::show(popup, QStringLiteral("删除成功"), QStringLiteral("确定"));
    HomeTipNoView* alert = TipAlertView::shared().tipView();
    ASSERT_EQ(alert->superview(), host->content());
    host->press(Qt::Key_Escape);
    EXPECT_EQ(alert->superview(), nullptr);
    EXPECT_EQ(popup->superview(), host->content());

    host->press(Qt::Key_Escape);
    EXPECT_EQ(popup->superview(), nullptr);
    ASSERT_TRUE(popup) << "the owner keeps it";
    EXPECT_TRUE(popup->contentView()->dataArr.empty()) << "closed as its close icon closes it";
    host->press(Qt::Key_Escape);  // nothing left to close
    delete popup.data();
}

// One account never lists (and so never opens, plays or exports) another's
// sessions, from either store.
TEST_F(HistoryPopupTest, EachAccountSeesOnlyTheSessionsItWrote) {
    signIn("demo");
    saveList({session("1765533601", 1, {}, 2)});
    const qint64 meeting = insertDbSession("1765533602", 2, 22, {{1, 1.0}});
    signIn("13800000000");
    show();
    EXPECT_TRUE(shown().isEmpty());
    insertDbSession("1765533603", 3, 19);
    popup->loadData();
    EXPECT_EQ(shown(), QStringList({"1765533603"}));

    signIn("demo");
    popup->loadData();
    EXPECT_EQ(shown(), QStringList({"1765533602", "1765533601"}));
    EXPECT_EQ(popup->sessionWithSentences(0).value().models.size(), 1u);
    EXPECT_EQ(detailRows(meeting), 1);
}

// The running session's entry is the one the user clicked even though the
// session re-stamps its time at every write; while it runs it is not deleted
// (its session would write it back), once it stopped it is. A session whose
// recorder could not start runs all the same.
TEST_F(HistoryPopupTest, ARunningSessionIsRefusedAndAReStampedOneIsStillTheClickedOne) {
    for (const bool recorderStarts : {true, false}) {
        SCOPED_TRACE(recorderStarts ? "recording" : "recorder failed to start");
        TipAlertView::shared().sureTip();
        queues.startStatus = recorderStarts ? 0 : -9;
        saveList({session("1765533600", 5), session("1765533500", 4)});
        tool->startRecording("1765533600");
        ASSERT_EQ(queues.last() && queues.last()->running, recorderStarts);
        show();
        ASSERT_EQ(shown(), QStringList({"1765533600", "1765533500"}));
        saveList({session("1765533600", 9), session("1765533500", 4)});  // the session wrote again

        clickDelete(0);
        EXPECT_EQ(alertText(), session_rows::stillRunningMessage());
        EXPECT_EQ(storedList().size(), 2u);

        tool->stopRecording();
        TipAlertView::shared().sureTip();
        clickDelete(0);
        EXPECT_EQ(alertText(), QStringLiteral("删除成功"));
        ASSERT_EQ(storedList().size(), 1u);
        EXPECT_EQ(storedList()[0].fileName, "1765533500");
    }
}

// What an audio export writes: the sound recorded so far, also of a running
// session; a recording without sound is said to be empty, with no panel and
// no file, and a damaged one unreadable.
TEST_F(HistoryPopupTest, AnAudioExportWritesTheSoundSoFarOrSaysThereIsNone) {
    show();
    writeRecording("1765533601", 0);
    panelAnswer = dir.filePath(QStringLiteral("empty.wav"));
    popup->exportAudio(session("1765533601", 1));
    EXPECT_EQ(alertText(), session_export::emptyRecordingMessage());
    EXPECT_TRUE(proposedNames.isEmpty());
    EXPECT_FALSE(QFile::exists(*panelAnswer));
    runEventLoopFor(400);
    EXPECT_FALSE(successShown());

    // A damaged recording whose header claims sound that no read gives: the
    // export fails as an unreadable recording, with no file and no success.
    TipAlertView::shared().sureTip();
    {
        QFile damaged(QDir(recordings).filePath(QStringLiteral("1765533603.caf")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(testsupport::damagedRecordingBytes());
    }
    panelAnswer = dir.filePath(QStringLiteral("damaged.wav"));
    popup->exportAudio(session("1765533603", 3));
    ASSERT_TRUE(waitUntil([] { return alertShown(); }));
    EXPECT_EQ(alertText(), session_export::unreadableRecordingMessage());
    EXPECT_FALSE(QFile::exists(*panelAnswer));
    runEventLoopFor(400);
    EXPECT_FALSE(successShown());

    TipAlertView::shared().sureTip();
    tool->startRecording("1765533602");
    ASSERT_TRUE(queues.last());
    queues.last()->deliver(QByteArray(4410 * 4, '\x02'));  // 0.1 s of stereo sound
    panelAnswer = dir.filePath(QStringLiteral("running.wav"));
    popup->exportAudio(session("1765533602", 2));
    ASSERT_TRUE(waitUntil([] { return successShown(); }));
    SF_INFO info{};
    SNDFILE* wav = sf_open(QFile::encodeName(*panelAnswer).constData(), SFM_READ, &info);
    ASSERT_TRUE(wav);
    sf_close(wav);
    EXPECT_EQ(info.frames, 4410);
    tool->stopRecording();
}

// A recording cut short before its session was stored shows in its own
// account's history (once), never in another's; one whose session is stored
// is not shown twice.
TEST_F(HistoryPopupTest, ARecordingLeftByACrashShowsInItsOwnAccountsHistoryOnly) {
    auto recordCutShort = [&](const QString& owner, const QString& name) {
        RecordingTool crashed(recordings, queues, players);
        crashed.setOwnerSource([owner] { return owner; });
        crashed.startRecording(name);
        ASSERT_TRUE(queues.last());
        queues.last()->deliver(QByteArray(4410 * 4, '\x03'));
        // Gone without a stop, as a killed program is.
    };
    recordCutShort("demo", "1765533601");
    recordCutShort("demo", "1765533602");
    recordCutShort("other", "1765533603");
    signIn("demo");
    insertDbSession("1765533602", 2, 22);  // the meeting was stored before the crash

    show();
    EXPECT_EQ(shown(), QStringList({"1765533601", "1765533602"}));
    ASSERT_EQ(storedList().size(), 1u);
    EXPECT_EQ(storedList()[0].title, session_rows::unfinishedTitle());
    EXPECT_EQ(storedList()[0].timeStr, 1765533601.0);
    popup->loadData();
    EXPECT_EQ(storedList().size(), 1u) << "taken in once";
    EXPECT_EQ(tool->unfinishedRecordings("other"), QStringList({"1765533603"}));

    signIn("other");
    popup->loadData();
    EXPECT_EQ(shown(), QStringList({"1765533603"}));
}

// A recording left by a crash joins the saved list as one element at its
// end: what the list held stays as it was, an element no reader
// understands included. While the disk takes no writes, nothing is added
// and the recording keeps its marker, so the next listing adds it.
TEST_F(HistoryPopupTest, ARecordingLeftByACrashIsAddedAsOneElementOnceTheDiskTakesIt) {
    signIn("demo");
    {
        RecordingTool crashed(recordings, queues, players);
        crashed.setOwnerSource([] { return QStringLiteral("demo"); });
        crashed.startRecording("1765533601");
        ASSERT_TRUE(queues.last());
        queues.last()->deliver(QByteArray(4410 * 4, '\x03'));
    }
    saveList({session("p1", 1)});
    const QString key = SavedSessionList::currentKeyName();
    json raw = defaults().get(Defaults::Key<json>{key, json::array()});
    raw.push_back(json{{"title", "bad"}});
    defaults().set(Defaults::Key<json>{key, {}}, raw);
    {
        HeldWriteLock lock(path);
        show();
        EXPECT_EQ(shown(), QStringList({"p1"}));
    }
    EXPECT_EQ(defaults().get(Defaults::Key<json>{key, json::array()}), raw) << "nothing added";
    EXPECT_EQ(tool->unfinishedRecordings("demo"), QStringList({"1765533601"})) << "kept for the next listing";

    popup->loadData();
    EXPECT_EQ(shown(), QStringList({"1765533601", "p1"}));
    const json now = defaults().get(Defaults::Key<json>{key, json::array()});
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(json::array({now[0], now[1]}), raw) << "the others as they were";
    EXPECT_EQ(now[2].value("fileName", ""), "1765533601");
    EXPECT_EQ(now[2].value("title", ""), session_rows::unfinishedTitle().toStdString());
    EXPECT_TRUE(tool->unfinishedRecordings("demo").isEmpty());
}

}  // namespace
