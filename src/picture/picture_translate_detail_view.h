#pragma once

#include "api/picture_history_model.h"
#include "picture/look_pictrue_alert_view.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "shell/custom_button.h"
#include "shell/custom_tip_view.h"
#include "shell/tip_popup_view.h"

#include <QPointer>

#include <optional>

// One picture translation result: the recognised and the translated text
// side by side with copy icons, and buttons to preview either picture and to
// save the translated one. It only reads the entry; pictures are decoded when
// asked for, never kept.
class PictureTranslateDetailView : public TipPopupView {
    Q_OBJECT
public:
    explicit PictureTranslateDetailView(const ui::Rect& frame = {});
    ~PictureTranslateDetailView() override;

    const std::optional<PictureHistoryModel>& model() const { return model_; }
    void setModel(const PictureHistoryModel& model);

    ui::TextField* tipLab() const { return tipLab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    LookPictrueAlertView* lookImgView();
    CustomSuccessTipView* suceessView();
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::View* bg1View() const { return bg1View_; }
    ui::View* bg2View() const { return bg2View_; }
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::TextField* tip2Lab() const { return tip2Lab_; }
    ui::TextField* res1Lab() const { return res1Lab_; }
    ui::TextField* res2Lab() const { return res2Lab_; }
    CustomButton* lookOldBtn() const { return lookOldBtn_; }
    CustomButton* lookNewBtn() const { return lookNewBtn_; }
    CustomButton* savetBtn() const { return savetBtn_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::View* contentView() const { return contentView_; }
    ui::ScrollView* scroll1View() const { return scroll1View_; }
    ui::View* content1View() const { return content1View_; }
    ui::ImageView* changeImg() const { return changeImg_; }
    ui::ImageView* copy1Img() const { return copy1Img_; }
    ui::ImageView* copy2Img() const { return copy2Img_; }

    void didTap1() override;
    void copyTap();
    void copy1Tap();
    void copyText(const QString& text);
    void lookTap();
    void look1Tap();
    void saveTap();
    void bgTap();

private:
    void preview(const QString& storedText);

    std::optional<PictureHistoryModel> model_;
    ui::TextField* tipLab_;
    ui::ImageView* bgImg_;
    QPointer<LookPictrueAlertView> lookImgView_;
    QPointer<CustomSuccessTipView> suceessView_;
    ui::ImageView* closeImg_;
    ui::View* bg1View_;
    ui::View* bg2View_;
    ui::TextField* tip1Lab_;
    ui::TextField* tip2Lab_;
    ui::TextField* res1Lab_;
    ui::TextField* res2Lab_;
    CustomButton* lookOldBtn_;
    CustomButton* lookNewBtn_;
    CustomButton* savetBtn_;
    ui::ScrollView* scrollView_;
    ui::View* contentView_;
    ui::ScrollView* scroll1View_;
    ui::View* content1View_;
    ui::ImageView* changeImg_;
    ui::ImageView* copy1Img_;
    ui::ImageView* copy2Img_;
};
