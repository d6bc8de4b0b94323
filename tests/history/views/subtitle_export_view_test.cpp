#include "history/views/subtitle_export_view.h"

#include "history_views_fixture.h"
#include "platform/appkit/constraint_maker.h"
#include "shell/setting_select_btn_view.h"
#include "shell/shell_test_support.h"

namespace {

class SessionsTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        table = new SubtitleExportView(ui::Rect());
        host.content()->addSubview(table);
        ui::snp(table).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
        for (int i = 0; i < 3; ++i) {
            VtHistoryListModel s;
            s.time = QStringLiteral("2026-12-1%1 10:00:00").arg(i);
            s.title = QStringLiteral("会话 %1").arg(i);
            table->dataArr.push_back(s);
        }
        table->mTableView()->reloadData();
        host.content()->layoutSubtreeIfNeeded();
    }
    SubtitleExportCell* cell(int row) {
        return qobject_cast<SubtitleExportCell*>(table->mTableView()->viewAtColumn(0, row, true));
    }

    TestWindow host{600, 400};
    SubtitleExportView* table = nullptr;
};

TEST_F(SessionsTableTest, RowsShowTimeAndTitleAndTheTilesReportRowAndAction) {
    std::vector<std::pair<int, int>> reported;
    table->didSelectItem = [&](int row, int action) { reported.emplace_back(row, action); };
    SubtitleExportCell* third = cell(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->codeLab()->stringValue(), QStringLiteral("2026-12-12 10:00:00"));
    EXPECT_EQ(third->nametLab()->stringValue(), QStringLiteral("会话 2"));
    EXPECT_EQ(third->lookBtn()->titleLab()->stringValue(), QStringLiteral("查看"));
    EXPECT_TRUE(third->lookBtn()->iconImg()->isHidden());
    clickView(third->delBtn());
    clickView(third->exportBtn());
    clickView(third->lookBtn());
    EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{2, 0}, {2, 1}, {2, 2}}));
}

TEST_F(SessionsTableTest, WithoutAHandlerTileClicksDoNothing) {
    SubtitleExportCell* first = cell(0);
    ASSERT_TRUE(first);
    clickView(first->delBtn());
    clickView(first->lookBtn());
    EXPECT_EQ(table->dataArr.size(), 3u);
}

TEST_F(SessionsTableTest, TilesSitAtTheirRightInsetsAndTitlesStayOnAnEmptyTable) {
    SubtitleExportCell* first = cell(0);
    const double width = first->frame().size.width;
    EXPECT_EQ(first->lookBtn()->frame().maxX(), width - 120);
    EXPECT_EQ(first->exportBtn()->frame().maxX(), width - 70);
    EXPECT_EQ(first->delBtn()->frame().maxX(), width - 20);
    EXPECT_EQ(first->delBtn()->frame().size, ui::Size(45, 25));
    table->dataArr.clear();
    table->mTableView()->reloadData();
    EXPECT_EQ(table->mTableView()->numberOfRows(), 0);
    EXPECT_FALSE(table->codeTitleView()->isHidden());
    EXPECT_EQ(table->optionTitleView()->stringValue(), QStringLiteral("操作"));
}

TEST_F(SessionsTableTest, ALongTitleWrapsAndTheRowGrows) {
    const double plain = table->mTableView()->rectOfRow(1).size.height;
    table->dataArr[1].title = QString(40, QChar(0x4F1A));
    table->mTableView()->reloadData();
    host.content()->layoutSubtreeIfNeeded();
    QCoreApplication::processEvents();
    const double grown = table->mTableView()->rectOfRow(1).size.height;
    EXPECT_GT(grown, plain + 10);
    EXPECT_LE(cell(1)->nametLab()->frame().size.width, 220);
}

}  // namespace
