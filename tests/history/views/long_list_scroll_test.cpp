// The history's tables at 1,000 rows, scrolled to the end on real widgets:
// each keeps to the few cells it made for its first screens, hands them out
// again for the rows that scroll into sight, and a cell handed out again
// shows and reports its new row.

#include "history/views/history_main_vc.h"
#include "history/views/subtitle_detail_alert_view.h"
#include "history/views/subtitle_export_view.h"

#include "history_views_fixture.h"
#include "interpret/translate_cell.h"
#include "platform/appkit/constraint_maker.h"
#include "shell/setting_select_btn_view.h"
#include "shell/shell_test_support.h"
#include "support/table_scroll_check.h"

namespace {

constexpr int kRows = 1000;
// Cells beyond those in sight: rows measured taller than the table's
// estimate leave the cells made for the estimate in the pool.
constexpr int kPool = 6;

void expectReused(const TableScroll& scroll) {
    EXPECT_GT(scroll.steps, 100) << "scrolled through";
    EXPECT_TRUE(scroll.wrongRows.isEmpty()) << scroll.wrongRows.mid(0, 5).join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(scroll.destroyedCells, 0) << "a cell that left the sight was destroyed, not kept";
    EXPECT_LE(scroll.distinctCells, scroll.mostInSight + kPool) << "cells made for rows scrolling into sight";
    EXPECT_LE(scroll.mostAlive, scroll.mostInSight + kPool);
}

class LongHistoryListTest : public HistoryViewsFixture {};

// The sessions table of the history popup and of the export page.
TEST_F(LongHistoryListTest, TheSessionsTableReusesItsCellsAndACellReportsItsNewRow) {
    TestWindow host(600, 500);
    auto* table = new SubtitleExportView(ui::Rect());
    host.content()->addSubview(table);
    ui::snp(table).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    for (int i = 0; i < kRows; ++i) {
        VtHistoryListModel s;
        s.time = QStringLiteral("时间 %1").arg(i);
        s.title = QStringLiteral("会话 %1").arg(i);
        table->dataArr.push_back(s);
    }
    table->mTableView()->reloadData();
    host.content()->layoutSubtreeIfNeeded();
    const TableScroll scroll = scrollThroughTable(
        table->mTableView(),
        [&](int row) { return table->dataArr[size_t(row)].time + u'|' + table->dataArr[size_t(row)].title; },
        [](ui::View* cell) {
            auto* c = qobject_cast<SubtitleExportCell*>(cell);
            return c ? c->codeLab()->stringValue() + u'|' + c->nametLab()->stringValue() : QString();
        });
    expectReused(scroll);

    // A tile of a cell handed out again reports the row it shows now.
    std::vector<std::pair<int, int>> reported;
    table->didSelectItem = [&](int row, int action) { reported.emplace_back(row, action); };
    const int last = kRows - 1;
    auto* cell = qobject_cast<SubtitleExportCell*>(table->mTableView()->viewAtColumn(0, last, false));
    ASSERT_TRUE(cell);
    clickView(cell->delBtn());
    clickView(cell->lookBtn());
    EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{last, 0}, {last, 2}}));
}

TEST_F(LongHistoryListTest, TheNumberedListReusesItsCells) {
    std::vector<VtHistoryListModel> sessions;
    for (int i = 0; i < kRows; ++i) sessions.push_back(session(QString::number(i), kRows - i));
    saveList(sessions);
    TestWindow host(600, 500);
    HistoryMainVC page;
    host.content()->addSubview(page.view());
    page.view()->setFrame(ui::Rect(0, 0, 600, 500));
    page.loadData();
    ASSERT_TRUE(waitUntil([&] { return !page.isLoading(); })) << "the listing never came";
    host.content()->layoutSubtreeIfNeeded();
    const TableScroll scroll = scrollThroughTable(
        page.mTableView(),
        [&](int row) { return QStringLiteral("%1.同声传译 %2").arg(row + 1).arg(row); },
        [](ui::View* cell) {
            auto* c = qobject_cast<HistoryListCell*>(cell);
            return c ? c->titleLab()->stringValue() : QString();
        });
    expectReused(scroll);
    page.view()->removeFromSuperview();
}

// A long session's sentences in its detail popup.
TEST_F(LongHistoryListTest, TheDetailReusesItsSentenceCells) {
    TestWindow host(900, 600);
    auto* popup = new SubtitleDetailAlertView(ui::Rect(0, 0, 900, 600), tool.get());
    host.content()->addSubview(popup);
    const VtHistoryListModel s = session(QStringLiteral("1765533600"), 1765533600.0, {}, kRows);
    popup->model = s;
    popup->dataArr = s.models;
    popup->mTableView()->reloadData();
    host.content()->layoutSubtreeIfNeeded();
    const TableScroll scroll = scrollThroughTable(
        popup->mTableView(),
        [&](int row) { return s.models[size_t(row)].sourceText + u'|' + s.models[size_t(row)].resultText; },
        [](ui::View* cell) {
            auto* c = qobject_cast<HistoryTranslateCell*>(cell);
            return c ? c->sourceLab()->stringValue() + u'|' + c->targetLab()->stringValue() : QString();
        });
    expectReused(scroll);
}

}  // namespace
