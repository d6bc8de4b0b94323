#include "history/views/history_main_vc.h"

#include "history_views_fixture.h"
#include "shell/shell_test_support.h"

namespace {

class HistoryListPageTest : public HistoryViewsFixture {};

TEST_F(HistoryListPageTest, RowsAreNumberedNewestFirstAndEqualTimesKeepTheirOrder) {
    VtHistoryListModel a = session("a", 100);
    a.index = 7;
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

}  // namespace
