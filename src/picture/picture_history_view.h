#pragma once

#include "api/picture_history_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_cell_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "shell/custom_button.h"
#include "shell/tip_popup_view.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class PictureTranslateDetailView;

// One row of the picture history: the entry's title, a thumbnail of the
// translated picture and the buttons "查看" (0) and "删除" (1).
class PictureTanslateHistroyCell : public ui::TableCellView {
    Q_OBJECT
public:
    static const QString kIdentifier;

    PictureTanslateHistroyCell();

    const std::optional<PictureHistoryModel>& model() const { return model_; }
    void setModel(const PictureHistoryModel& model);
    // What the row's title shows: the saving date and time.
    static QString displayTitle(const PictureHistoryModel& model);
    std::function<void(int action)> didSelectItem;

    ui::TextField* titleLab() const { return titleLab_; }
    ui::ImageView* iconView() const { return iconView_; }
    // The "查看" and "删除" buttons (titled, rounded, clickable views).
    CustomButton* lookLab() const { return lookLab_; }
    CustomButton* delLab() const { return delLab_; }

    void didTap();
    void didTap1();
    void bgTap();
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    std::optional<PictureHistoryModel> model_;
    ui::TextField* titleLab_;
    ui::ImageView* iconView_;
    CustomButton* lookLab_;
    CustomButton* delLab_;
};

// The popup that lists the signed-in user's picture history. Its owner sets
// `dataArr` from the stored history and reloads the table when it opens it;
// "查看" lays the result detail over the list, "删除" removes the entry on
// screen and in the stored history.
class PictureHistoryView : public TipPopupView, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    explicit PictureHistoryView(const ui::Rect& frame = {});
    ~PictureHistoryView() override;

    std::vector<PictureHistoryModel> dataArr;

    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    PictureTranslateDetailView* pictureDetailView();
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::TableView* mTableView() const { return mTableView_; }

    void didTap1() override;
    void rowAction(int action, const PictureHistoryModel& model, int row);

    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    bool tableViewShouldSelectRow(ui::TableView*, int) override { return false; }
    void tableViewSelectionDidChange(ui::TableView*) override {}

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    QPointer<PictureTranslateDetailView> pictureDetailView_;
    ui::ImageView* closeImg_;
    ui::ScrollView* scrollView_;
    ui::TableView* mTableView_;
};

// A clickable, rounded title view (the history rows' and the page forms'
// small buttons): a title in system font 14, no icon.
CustomButton* makeTitleButton(const QString& title, const ui::Color& titleColor, double cornerRadius);
