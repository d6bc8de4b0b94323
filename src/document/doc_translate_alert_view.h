#pragma once

#include "api/language_list_model.h"
#include "document/doc_translate_res_view.h"
#include "translation_kit/doc_translate_top_view.h"
#include "document/doc_translate_usr_view.h"
#include "document/document_job.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "shell/custom_tip_view.h"
#include "shell/loading_view.h"
#include "shell/tip_popup_view.h"

#include <QPointer>

#include <optional>
#include <vector>

// The document translation popup laid over the home window: languages (lists
// from the server, choices kept in "leftWdModel"/"rightWdModel"), upload of one
// document, the user's last job with its status poll, and the link copy.
// Closing only removes it: lists, choices and a running poll go on.
class DocTranslateAlertView : public TipPopupView {
    Q_OBJECT
public:
    explicit DocTranslateAlertView(const ui::Rect& frame = {}, FNetworkTool* tool = nullptr);
    ~DocTranslateAlertView() override;

    DocumentJob& job() { return *job_; }

    std::vector<LanguageListModel> leftLanguages;
    std::vector<LanguageListModel> rightLanguages;
    std::optional<LanguageListModel> leftModel;
    std::optional<LanguageListModel> rightModel;

    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    DocTranslateTopView* topView() const { return topView_; }
    DocTranslateResView* resView() const { return resView_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::ImageView* tipImg() const { return tipImg_; }
    ui::TextField* tip0Lab() const { return tip0Lab_; }
    ui::TextField* tip2Lab() const { return tip2Lab_; }
    ui::TextField* tip3Lab() const { return tip3Lab_; }
    ui::TextField* tip4Lab() const { return tip4Lab_; }
    LoadingView* tipView();
    CustomTipView* errorView();
    DocTranslateUsrView* useView();

    // Actions.
    void didTap1() override;  // close
    void toSelct();           // source menu choice
    void toSelct1();          // target menu choice
    void changeClick();       // swap the stored languages
    void upLoadTap();         // choose a file and upload it
    void useTap();            // usage guide
    void didTap2();           // ask again about the stored job
    void didTap3();           // copy the stored link

    void loadLanguages(int isOriginal);
    void reloadSourceItems();
    void reloadTargetItems();
    void uploadDocument(const QString& path);
    void refreshResult();

private:
    DocumentJob* job_;
    ui::ImageView* bgImg_;
    ui::ImageView* closeImg_;
    ui::TextField* tip1Lab_;
    DocTranslateTopView* topView_;
    DocTranslateResView* resView_;
    ui::TextField* tipLab_;
    ui::ImageView* tipImg_;
    ui::TextField* tip0Lab_;
    ui::TextField* tip2Lab_;
    ui::TextField* tip3Lab_;
    ui::TextField* tip4Lab_;
    QPointer<LoadingView> tipView_;
    QPointer<CustomTipView> errorView_;
    QPointer<DocTranslateUsrView> useView_;
};
