#pragma once

#include "api/f_response_status.h"
#include "api/language_list_model.h"
#include "api/picture_history_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/table_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"
#include "shell/base_view_controller.h"
#include "shell/custom_button.h"
#include "shell/custom_tip_view.h"
#include "shell/loading_view.h"

#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

// The page forms of picture translation. They share the popups' request,
// reply reading, history entries and language table (picture_translation.h)
// and differ from them as listed with each class.

// One history entry as a page: the translated (or uploaded) picture, the
// language pair, both texts with copy buttons, and saving the translated
// picture (no notice afterwards).
class PictureDetailVC : public BaseViewController {
    Q_OBJECT
public:
    PictureDetailVC();

    const std::optional<PictureHistoryModel>& model() const { return model_; }
    void setModel(const PictureHistoryModel& model);

    CustomButton* newLab() const { return newLab_; }
    CustomButton* oldLab() const { return oldLab_; }
    CustomButton* saveLab() const { return saveLab_; }
    ui::ImageView* imageImg() const { return imageImg_; }
    ui::TextField* langueLab() const { return langueLab_; }
    ui::TextField* shebieJieguoLab() const { return shebieJieguoLab_; }
    ui::TextField* fanyijieguoLab() const { return fanyijieguoLab_; }

    void viewDidLoad() override;
    void didTap();   // "译图"
    void didTap1();  // "原图"
    void didTap2();  // "保存译图"
    void didTap3();  // copy the recognised text
    void didTap4();  // copy the translated text

private:
    void refresh();

    std::optional<PictureHistoryModel> model_;
    CustomButton* newLab_ = nullptr;
    CustomButton* oldLab_ = nullptr;
    CustomButton* saveLab_ = nullptr;
    ui::ImageView* imageImg_ = nullptr;
    ui::TextField* langueLab_ = nullptr;
    ui::TextField* shebieLab_ = nullptr;
    ui::TextField* fanyiLab_ = nullptr;
    ui::TextField* shebieJieguoLab_ = nullptr;
    ui::TextField* fanyijieguoLab_ = nullptr;
    ui::ScrollView* scrollView_ = nullptr;
    ui::ScrollView* scroll1View_ = nullptr;
    CustomButton* copy1Lab_ = nullptr;
    CustomButton* copy2Lab_ = nullptr;
};

// A window over a page controller, made once and kept: titled, closable,
// miniaturisable, resizable, white, released never.
std::unique_ptr<ui::Window> makePictureWindow(ui::ViewController* controller);
// Shows the window (de-miniaturised and brought to the front).
void openPictureWindow(ui::Window* window);

// The history as a page in a window: the list is read each time the page
// appears; "查看" opens the one detail window, "删除" removes silently.
class PictureHistoryVC : public BaseViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    PictureHistoryVC();
    ~PictureHistoryVC() override;

    std::vector<PictureHistoryModel> dataArr;
    ui::TableView* mTableView() const { return mTableView_; }
    PictureDetailVC* vc() { return vc_; }
    ui::Window* detailWindow();

    void viewDidLoad() override;
    void viewWillAppear() override;
    void handleRowAction(int action, int row);

    int numberOfRowsInTableView(ui::TableView* table) override;
    ui::View* tableViewViewForTableColumn(ui::TableView* table, ui::TableColumn* column, int row) override;
    double tableViewHeightOfRow(ui::TableView*, int) override { return 120; }
    bool tableViewShouldSelectRow(ui::TableView*, int) override { return false; }

private:
    PictureDetailVC* vc_;
    std::unique_ptr<ui::Window> detailWindow_;
    ui::ScrollView* scrollView_ = nullptr;
    ui::TableView* mTableView_ = nullptr;
};

// Picture translation as a page: its own language menus (kept in
// "leftTpModel"/"rightTpModel"), the arrows icon opens the chooser, results
// and history open in windows, a click on the picture shows the newest entry.
class PictureTranslationVC : public BaseViewController {
    Q_OBJECT
public:
    explicit PictureTranslationVC(FNetworkTool* tool = nullptr);
    ~PictureTranslationVC() override;

    std::vector<LanguageListModel> leftLanguages;
    std::vector<LanguageListModel> rightLanguages;
    std::optional<LanguageListModel> leftModel;
    std::optional<LanguageListModel> rightModel;
    QStringList selectImgArr;

    ui::PopUpButton* sourceBtn() const { return sourceBtn_; }
    ui::PopUpButton* targetBtn() const { return targetBtn_; }
    ui::ImageView* changeImg() const { return changeImg_; }
    ui::ImageView* selectImg() const { return selectImg_; }
    CustomButton* selectLab() const { return selectLab_; }
    CustomButton* historyLab() const { return historyLab_; }
    CustomButton* sureLab() const { return sureLab_; }
    ui::TextField* tipLab() const { return tipLab_; }
    LoadingView* tipView();
    CustomTipView* errorView();
    PictureDetailVC* vc() { return vc_; }
    ui::Window* historyWindow();
    ui::Window* detailWindow();

    void viewDidLoad() override;
    static std::vector<LanguageListModel> languageTable(int kind);
    void reloadSourceMenu();
    void reloadTargetMenu();
    void toSelct();
    void toSelct1();
    void didTap();   // choose a picture (also the arrows icon)
    void didTap2();  // history window
    void didTap3();  // upload
    void didTap4();  // the newest entry in the detail window
    void translatePicture(const ui::Image& image);
    void handlePictureReply(FResponseStatus status, const std::optional<nlohmann::json>& json,
                            const std::optional<QString>& message, const ui::Image& image);

private:
    FNetworkTool& networkTool();

    FNetworkTool* tool_ = nullptr;
    PictureDetailVC* vc_;
    std::unique_ptr<ui::Window> historyWindow_;
    std::unique_ptr<ui::Window> detailWindow_;
    ui::PopUpButton* sourceBtn_ = nullptr;
    ui::PopUpButton* targetBtn_ = nullptr;
    ui::ImageView* changeImg_ = nullptr;
    ui::ImageView* selectImg_ = nullptr;
    CustomButton* selectLab_ = nullptr;
    CustomButton* historyLab_ = nullptr;
    CustomButton* sureLab_ = nullptr;
    ui::TextField* tipLab_ = nullptr;
    QPointer<LoadingView> tipView_;
    QPointer<CustomTipView> errorView_;
};
