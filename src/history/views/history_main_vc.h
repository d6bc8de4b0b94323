#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "history/views/saved_rows_listing.h"
#include "history/vt_history_list_model.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_cell_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "shell/base_view_controller.h"

// A row of the history list: the numbered title over the session's time.
class HistoryListCell : public ui::TableCellView {
    Q_OBJECT
public:
    explicit HistoryListCell(const ui::Rect& frame = {});

    const std::optional<VtHistoryListModel>& model() const { return model_; }
    // Shows "<index + 1>.<title>" and the time.
    void setModel(const VtHistoryListModel& model);

    ui::TextField* titleLab() const { return titleLab_; }
    ui::View* lineView() const { return lineView_; }
    ui::TextField* timeLab() const { return timeLab_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    std::optional<VtHistoryListModel> model_;
    ui::TextField* titleLab_;
    ui::View* lineView_;
    ui::TextField* timeLab_;
};

// A page listing the signed-in user's saved sessions, newest first, one
// numbered row each; it offers no actions and never writes the list.
class HistoryMainVC : public BaseViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    HistoryMainVC() = default;

    const std::vector<VtHistoryListModel>& dataArr() const { return dataArr_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::TableView* mTableView() const { return mTableView_; }

    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    void tableViewSelectionDidChange(ui::TableView* table) override;

    // The saved list by `timeStr`, newest first, equal times in stored order,
    // read on the preferences store's thread: the table is empty and
    // waitingLab() says the history is loading until the rows come in one
    // piece. A listing asked later drops what an earlier one brings.
    void loadData();
    // Whether a listing is under way (waitingLab() shows).
    bool isLoading() const { return listing_ && listing_->isLoading(); }
    ui::TextField* waitingLab() const { return listing_ ? listing_->waitingLab() : nullptr; }

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    std::vector<VtHistoryListModel> dataArr_;
    ui::ScrollView* scrollView_ = nullptr;
    ui::TableView* mTableView_ = nullptr;
    std::unique_ptr<SavedRowsListing> listing_;
};
