/*
 * Exercises pages that list stored sessions, from asking for the rows to what the cells show.
 * Sessions are saved through the fixture, a page is told to load, and the checks on its rows wait
 * for isLoading() to turn false, since loadData() returns before the rows are there. The last test
 * damages the store's file and drives three different pages through one loop, reaching each by a
 * small set of closures. It has to close the store before editing the file and open it again
 * before a page is shown.
 */
#include "history/views/history_main_vc.h"

#include <QFile>
#include <SQLiteCpp/Database.h>
#include <functional>
#include <memory>

#include "history/views/history_view.h"
#include "history/views/subtitle_export_vc.h"
#include "history_views_fixture.h"
#include "shell/shell_test_support.h"
#include "store/store_pages.h"

namespace {

class HistoryListPageTest : public HistoryViewsFixture {};

TEST_F(HistoryListPageTest, RowsAreNumberedNewestFirstAndEqualTimesKeepTheirOrder) {
    VtHistoryListModel a = session("a", 100);
    // A stored index that matches neither the row nor its number, so the check of storedList()
    // below would notice a page that renumbered the saved entries.
    a.index = 7;
    // Saved out of order: times 50, 100, 100, 300 must show as 300, 100, 100, 50, with "a" ahead
    // of "b" because it was stored first.
    saveList({session("old", 50), a, session("b", 100), session("new", 300)});
    TestWindow host(900, 600);
    HistoryMainVC page;
    host.content()->addSubview(page.view());
    page.loadData();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); })) << "the listing never came";
    host.content()->layoutSubtreeIfNeeded();
    QStringList order;
    for (const auto& s : page.dataArr()) order << s.fileName;
    EXPECT_EQ(order, QStringList({"new", "a", "b", "old"}));
    // Rows count from 0 and titles from 1, so row 2, which holds "b", is titled "3.".
    auto* third = qobject_cast<HistoryListCell*>(page.mTableView()->viewAtColumn(0, 2, true));
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->titleLab()->stringValue().startsWith(QStringLiteral("3."))) << third->titleLab()->stringValue().toStdString();
    EXPECT_EQ(third->titleLab()->stringValue(), QStringLiteral("3.同声传译 b"));
    EXPECT_EQ(third->timeLab()->stringValue(), QStringLiteral("2026-12-12 10:00:00"));
    EXPECT_EQ(storedList()[1].index, 7) << "the page never writes the list";
    page.view()->removeFromSuperview();
}

TEST_F(HistoryListPageTest, AnEmptyListShowsNoRows) {
    HistoryMainVC page;
    page.view();
    page.loadData();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); })) << "the listing never came";
    EXPECT_EQ(page.mTableView()->numberOfRows(), 0);
}

// The store was closed with a page of pointers of the sentences' tree
// zeroed; at the next start it is made again on its own thread (the start's
// check finds the damage, or the listing meets it) while a history page
// waits for its rows. Each page says it is loading from the moment it is
// asked, never shows an empty table without saying so, and then lists what
// the store made again holds.
TEST_F(HistoryListPageTest, WhileADamagedStoreIsMadeAgainEachHistoryPageSaysItIsLoadingThenListsWhatWasKept) {
    // What the loop needs from an open page, whatever its class. The closures refer to the page
    // holders below, which therefore have to outlive them.
    struct Shown {
        std::function<void()> close;
        std::function<bool()> loading;
        std::function<bool()> saysSo;
        std::function<int()> rows;
    };
    struct Case {
        const char* what;
        std::function<Shown(TestWindow&)> open;
    };
    std::unique_ptr<HistoryMainVC> page;
    QPointer<HistoryView> popup;
    std::unique_ptr<SubtitleExportVC> exportPage;
    const auto saying = [](ui::TextField* label) {
        return label && !label->isHiddenOrHasHiddenAncestor() && label->stringValue() == QStringLiteral("正在加载…");
    };
    const Case cases[] = {
        {"the history list page",
         [&](TestWindow& host) {
             page = std::make_unique<HistoryMainVC>();
             host.content()->addSubview(page->view());
             page->view()->setFrame(ui::Rect(0, 0, 900, 600));
             page->loadData();
             // Closing only takes the view out of the window: the page object stays in its holder
             // after this case's window is gone.
             return Shown{[&] { page->view()->removeFromSuperview(); }, [&] { return page->isLoading(); },
                          [&, saying] { return saying(page->waitingLab()); },
                          [&] { return page->mTableView()->numberOfRows(); }};
         }},
        {"the history popup",
         [&](TestWindow& host) {
             popup = new HistoryView(ui::Rect(0, 0, 900, 600), store.get(), tool.get());
             popup->showIn(host.content());
             return Shown{[&] { delete popup.data(); }, [&] { return popup->isLoading(); },
                          [&, saying] { return saying(popup->waitingLab()); },
                          [&] { return popup->contentView()->mTableView()->numberOfRows(); }};
         }},
        {"the subtitle export page",
         [&](TestWindow& host) {
             exportPage = std::make_unique<SubtitleExportVC>(tool.get());
             host.content()->addSubview(exportPage->view());
             exportPage->view()->setFrame(ui::Rect(300, 0, 600, 500));
             exportPage->loadData();
             return Shown{[&] { exportPage.reset(); }, [&] { return exportPage->isLoading(); },
                          [&, saying] { return saying(exportPage->waitingLab()); },
                          [&] { return exportPage->contentView()->mTableView()->numberOfRows(); }};
         }},
    };
    // As at a start: the store's first use does not wait for the check.
    Defaults::setStartCheckAwaited(false);
    std::vector<VtHistoryListModel> sessions;
    // 50 sessions of 60 sentences make 3000 in all, meant to give the tree pointer pages below its
    // root; the assertion on `interior` checks that they did.
    for (int i = 0; i < 50; ++i) sessions.push_back(session(QStringLiteral("s%1").arg(i), 100 + i, {}, 60));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The shared store is let go before its files are removed, so no case starts from the
        // store damaged in the one before.
        Defaults::setShared(nullptr);
        for (const char* companion : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(companion));
        reopen();
        signIn("u7");
        saveList(sessions);
        // The sessions must be in the file before the store is dropped, as the page to damage is
        // looked up there.
        defaults().waitForWrites();
        Defaults::setShared(nullptr);
        {
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
            const int64_t root = db.execAndGet("SELECT rootpage FROM sqlite_schema WHERE name = 'pieces'").getInt64();
            std::vector<int64_t> interior = storepages::pagesOf(path, "pieces", "internal");
            // The root is left whole, so the damage cuts off only part of the tree.
            std::erase(interior, root);
            ASSERT_FALSE(interior.empty()) << "a sentences' tree of three levels";
            const int size = db.execAndGet("PRAGMA page_size").getInt();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // SQLite numbers pages from 1: with pages of 4096 bytes, page 10 starts at byte 36864.
            ASSERT_TRUE(file.seek((interior[interior.size() / 2] - 1) * size));
            ASSERT_EQ(file.write(QByteArray(size, '\0')), size);
        }
        // Listening starts before the store is reopened, so a notice given early in the repair is
        // counted too.
        DamageNotices notices;
        reopen();
        (void)SavedSessionList::currentKeyName();  // the profile, read as the start reads it
        TestWindow host(900, 600);
        const Shown shown = c.open(host);
        // No event loop turn has been awaited since the page opened, so these checks see its very
        // first state.
        EXPECT_TRUE(shown.loading());
        EXPECT_TRUE(shown.saysSo()) << "says it is loading from the start";
        EXPECT_EQ(shown.rows(), 0);
        int silentTurns = 0;
        ASSERT_TRUE(waitUntil(
            [&] {
                // Tested first, because the message rightly goes once loading ends; only polls
                // made while still loading can count as silent.
                if (!shown.loading()) return true;
                if (shown.rows() > 0 || !shown.saysSo()) ++silentTurns;
                return false;
            },
            30000))
            << "the rows never came";
        EXPECT_EQ(silentTurns, 0) << "a turn showed rows or an empty table without the message";
        EXPECT_FALSE(shown.saysSo());
        EXPECT_EQ(notices.told().size(), 1) << "the store was made again, and the user told";
        // The repair may lose sessions, so the count is not held to 50: the page must match what a
        // fresh read of the store gives, and that must not be nothing.
        const size_t kept = SavedSessionList::loadRows().size();
        EXPECT_GT(kept, 0u);
        EXPECT_EQ(shown.rows(), int(kept)) << "what the store made again holds";
        shown.close();
    }
}

}  // namespace
