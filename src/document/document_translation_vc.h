#pragma once

#include "api/language_list_model.h"
#include "document/document_job.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "shell/base_view_controller.h"
#include "shell/custom_button.h"
#include "shell/custom_tip_view.h"
#include "shell/loading_view.h"

#include <QPointer>

#include <optional>
#include <vector>

// The page form of document translation: the same languages, upload, stored
// job and poll as the popup, shown as four lines and one action button that
// asks again ("获取结果") or copies the link ("复制译文下载链接").
class DocumentTranslationVC : public BaseViewController {
    Q_OBJECT
public:
    explicit DocumentTranslationVC(FNetworkTool* tool = nullptr);
    ~DocumentTranslationVC() override;

    DocumentJob& job() { return *job_; }

    ui::PopUpButton* sourceBtn() const { return sourceBtn_; }
    ui::PopUpButton* targetBtn() const { return targetBtn_; }
    ui::ImageView* changeImg() const { return changeImg_; }
    CustomButton* selectLab() const { return selectLab_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::TextField* res1Lab() const { return res1Lab_; }
    ui::TextField* res2Lab() const { return res2Lab_; }
    ui::TextField* res3Lab() const { return res3Lab_; }
    ui::TextField* res5Lab() const { return res5Lab_; }
    CustomButton* sureLab() const { return sureLab_; }
    LoadingView* tipView();
    CustomTipView* errorView();
    CustomTipView* successView();

    std::vector<LanguageListModel> leftLanguages;
    std::vector<LanguageListModel> rightLanguages;
    std::optional<LanguageListModel> leftModel;
    std::optional<LanguageListModel> rightModel;
    QStringList selectImgArr;

    void viewDidLoad() override;
    void toSelct();
    void toSelct1();
    void didTap();   // choose a file (also the arrows icon)
    void didTap2();  // the action button
    void loadLanguages(int isOriginal);
    void reloadSourceItems();
    void reloadTargetItems();
    void uploadDocument(const QString& path);
    void refreshResult();

private:
    DocumentJob* job_;
    ui::PopUpButton* sourceBtn_ = nullptr;
    ui::PopUpButton* targetBtn_ = nullptr;
    ui::ImageView* changeImg_ = nullptr;
    CustomButton* selectLab_ = nullptr;
    ui::TextField* tipLab_ = nullptr;
    ui::TextField* res1Lab_ = nullptr;
    ui::TextField* res2Lab_ = nullptr;
    ui::TextField* res3Lab_ = nullptr;
    ui::TextField* res5Lab_ = nullptr;
    CustomButton* sureLab_ = nullptr;
    QPointer<LoadingView> tipView_;
    QPointer<CustomTipView> errorView_;
    QPointer<CustomTipView> successView_;
};
