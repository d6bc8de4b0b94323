#pragma once

#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "history/vt_history_list_model.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_cell_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

class SettingSelectBtnView;

// One saved session in the sessions table: its time, its title and the
// three row tiles "查看", "导出" and "删除", which report 2, 1 and 0.
class SubtitleExportCell : public ui::TableCellView {
    Q_OBJECT
public:
    SubtitleExportCell();

    std::optional<VtTranslationHistoryDetailsModel> model;
    // Called with the tile's action: 0 delete, 1 export, 2 view.
    std::function<void(int action)> didSelectItem;

    SettingSelectBtnView* lookBtn() const { return lookBtn_; }
    SettingSelectBtnView* delBtn() const { return delBtn_; }
    SettingSelectBtnView* exportBtn() const { return exportBtn_; }
    ui::TextField* codeLab() const { return codeLab_; }
    ui::TextField* nametLab() const { return nametLab_; }
    ui::View* line() const { return line_; }

    void didTap();
    void didTap1();
    void didTap2();

    // The row's session is being removed: the delete tile says so
    // (removingTitle()) and the tiles report no click.
    void setRemoving(bool removing);
    bool removing() const { return removing_; }
    static QString removingTitle();

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    SettingSelectBtnView* makeTile(const QString& title, const ui::Color& color, double rightInset,
                                   void (SubtitleExportCell::*action)());

    SettingSelectBtnView* lookBtn_;
    SettingSelectBtnView* delBtn_;
    SettingSelectBtnView* exportBtn_;
    bool removing_ = false;
    ui::TextField* codeLab_;
    ui::TextField* nametLab_;
    ui::View* line_;
};

// The saved-sessions table: column titles "编号", "名称", "操作" over one row
// per session. It decides nothing: the owner assigns `dataArr`, reloads
// `mTableView()` and receives every tile click as (row, action).
class SubtitleExportView : public ui::View, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit SubtitleExportView(const ui::Rect& frame = {});

    std::vector<VtHistoryListModel> dataArr;
    // (row, action): 0 delete, 1 export, 2 view.
    std::function<void(int row, int action)> didSelectItem;
    // Whether the row's session is being removed (its cell says so); none:
    // no row is.
    std::function<bool(int row)> isRemoving;

    ui::TextField* codeTitleView() const { return codeTitleView_; }
    ui::TextField* nameTitleView() const { return nameTitleView_; }
    ui::TextField* optionTitleView() const { return optionTitleView_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::TableView* mTableView() const { return mTableView_; }

    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    void tableViewSelectionDidChange(ui::TableView* table) override {}

    // While the table waits for its rows (a listing on another thread),
    // makes the cells the rows in sight will take, one per turn of the event
    // loop, and keeps them for reuse: the turn that shows the rows fills
    // cells instead of making them. Stops once the rows came or the cells
    // are there.
    void prepareCells();

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void didTap() {}
    void bgTap();

private:
    ui::TextField* makeColumnTitle(const QString& text);

    ui::TextField* codeTitleView_;
    ui::TextField* nameTitleView_;
    ui::TextField* optionTitleView_;
    void prepareNextCell();

    ui::ScrollView* scrollView_;
    ui::TableView* mTableView_;
    bool preparing_ = false;
    int unlaidTurns_ = 0;
    bool sawSight_ = false;  // the chain has seen the table laid out
};
