#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/custom_button.h"

#include <functional>

namespace ui {
class GestureRecognizer;
}

// The row of controls at the top of the floating subtitle window: audio
// source, session time, source and target language with a swap icon, the
// mode, the start button and four icons (share, account, settings, pin). It
// keeps no session state: it reports clicks through two closures and shows
// every control so that its owner fills and reads them.
class TranslateOptionView : public ui::View {
    Q_OBJECT
public:
    // Tags the bar reports through didSelectItem.
    static constexpr int kAccountTag = 0;
    static constexpr int kSwapTag = 2;
    static constexpr int kStartTag = 5;
    static constexpr int kHistoryTag = 7;
    static constexpr int kSettingsTag = 8;
    static constexpr int kPinTag = 9;
    static constexpr int kShareTag = 10;

    explicit TranslateOptionView(const ui::Rect& frame = {});

    // The tag of a clicked control, after the bar's own handling.
    std::function<void(int)> didSelectItem;
    // The new pin state, before didSelectItem(kPinTag).
    std::function<void(bool)> didSelectItem1;

    ui::ImageView* headerImg() const { return headerImg_; }
    ui::TextField* timeLab() const { return timeLab_; }
    ui::TextField* equipmentLab() const { return equipmentLab_; }
    ui::PopUpButton* sourceBtn() const { return sourceBtn_; }
    ui::ImageView* changeImg() const { return changeImg_; }
    ui::PopUpButton* targetBtn() const { return targetBtn_; }
    ui::View* bgView() const { return bgView_; }
    ui::View* bgV1iew() const { return bgV1iew_; }
    ui::View* bgV2iew() const { return bgV2iew_; }
    ui::View* bgV3iew() const { return bgV3iew_; }
    ui::PopUpButton* typeBtn() const { return typeBtn_; }
    CustomButton* startBtn() const { return startBtn_; }
    ui::ImageView* historyImg() const { return historyImg_; }
    ui::ImageView* settingImg() const { return settingImg_; }
    ui::ImageView* topImg() const { return topImg_; }
    ui::ImageView* shareImg() const { return shareImg_; }
    ui::ImageView* typeImg() const { return typeImg_; }
    ui::ImageView* downImg() const { return downImg_; }
    ui::ImageView* down1Img() const { return down1Img_; }
    ui::ImageView* down2Img() const { return down2Img_; }
    bool isTop() const { return isTop_; }

    // A click on an icon (by its tag) and on the start button.
    void didTap(ui::GestureRecognizer* recognizer);
    void didTap1(ui::GestureRecognizer* recognizer);
    void tapIcon(int tag);
    void tapStart();

    // Presses on the bar neither move the window nor reach what lies behind.
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    ui::ImageView* makeIcon(const QString& image, int tag);
    ui::ImageView* makeDecoration(const QString& image);
    ui::View* makeCapsule();
    ui::TextField* makeLabel(const QString& text);
    ui::PopUpButton* makeLanguagePopUp(const ui::Color& tint);
    void layoutControls();

    ui::ImageView* headerImg_;
    ui::TextField* timeLab_;
    ui::TextField* equipmentLab_;
    ui::PopUpButton* sourceBtn_;
    ui::ImageView* changeImg_;
    ui::PopUpButton* targetBtn_;
    ui::View* bgView_;
    ui::View* bgV1iew_;
    ui::View* bgV2iew_;
    ui::View* bgV3iew_;
    ui::PopUpButton* typeBtn_;
    CustomButton* startBtn_;
    ui::ImageView* historyImg_;
    ui::ImageView* settingImg_;
    ui::ImageView* topImg_;
    ui::ImageView* shareImg_;
    ui::ImageView* typeImg_;
    ui::ImageView* downImg_;
    ui::ImageView* down1Img_;
    ui::ImageView* down2Img_;
    bool isTop_ = true;
};
