#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

#include <functional>

class CustomButton;

// The bar across the top of the meeting window: the clock, a white panel with
// both parties' language pairs (source pop-up, swap icon, target pop-up), the
// start/stop button and the share, settings and pin icons. It holds no meeting
// logic: every click goes to the owner as one index, the pin state through
// didChangeTop; the owner fills the pop-ups and switches the looks.
class MeetingOptionView : public ui::View {
    Q_OBJECT
public:
    // Indexes of the controls.
    static constexpr int mineSwapIndex = 2;
    static constexpr int otherSwapIndex = 3;
    static constexpr int startIndex = 5;
    static constexpr int settingIndex = 8;
    static constexpr int topIndex = 9;
    static constexpr int shareIndex = 10;

    explicit MeetingOptionView(const ui::Rect& frame = {});

    std::function<void(int)> didSelectItem;
    std::function<void(bool)> didChangeTop;

    ui::TextField* timeLab() const { return timeLab_; }
    ui::PopUpButton* sourceBtn() const { return sourceBtn_; }
    ui::ImageView* changeImg() const { return changeImg_; }
    ui::PopUpButton* targetBtn() const { return targetBtn_; }
    ui::PopUpButton* otherSourceBtn() const { return otherSourceBtn_; }
    ui::ImageView* otherChangeImg() const { return otherChangeImg_; }
    ui::PopUpButton* otherTargetBtn() const { return otherTargetBtn_; }
    ui::View* bgView() const { return bgView_; }
    ui::View* sourceBgView() const { return sourceBgView_; }
    ui::View* targetBgView() const { return targetBgView_; }
    ui::View* otherSourceBgView() const { return otherSourceBgView_; }
    ui::View* otherTargetBgView() const { return otherTargetBgView_; }
    ui::TextField* mineLanguageLab() const { return mineLanguageLab_; }
    ui::TextField* otherLanguageLab() const { return otherLanguageLab_; }
    ui::ImageView* down1Img() const { return down1Img_; }
    ui::ImageView* down2Img() const { return down2Img_; }
    ui::ImageView* otherDown1Img() const { return otherDown1Img_; }
    ui::ImageView* otherDown2Img() const { return otherDown2Img_; }
    CustomButton* startBtn() const { return startBtn_; }
    ui::ImageView* shareImg() const { return shareImg_; }
    ui::ImageView* settingImg() const { return settingImg_; }
    ui::ImageView* topImg() const { return topImg_; }

    bool isTop() const { return isTop_; }

    // The stopped (as created) or running look of the button, pop-ups and
    // swap icons.
    void setRunningLook(bool running);

    // Click actions of the icons and of the start button.
    void didTap(ui::GestureRecognizer* recognizer);
    void didTapButton(ui::GestureRecognizer* recognizer);

    // The clock text of a number of elapsed seconds: "HH:MM:SSs", hours not capped.
    static QString clockText(qint64 seconds);

private:
    ui::PopUpButton* makePopUp();
    ui::View* makePopUpBackground();
    ui::ImageView* makeArrow();
    ui::ImageView* makeIcon(const QString& image, int tag);
    ui::TextField* makeRowLabel(const QString& text);

    ui::TextField* timeLab_;
    ui::View* bgView_;
    ui::TextField* mineLanguageLab_;
    ui::TextField* otherLanguageLab_;
    ui::View* sourceBgView_;
    ui::View* targetBgView_;
    ui::View* otherSourceBgView_;
    ui::View* otherTargetBgView_;
    ui::PopUpButton* sourceBtn_;
    ui::PopUpButton* targetBtn_;
    ui::PopUpButton* otherSourceBtn_;
    ui::PopUpButton* otherTargetBtn_;
    ui::ImageView* down1Img_;
    ui::ImageView* down2Img_;
    ui::ImageView* otherDown1Img_;
    ui::ImageView* otherDown2Img_;
    ui::ImageView* changeImg_;
    ui::ImageView* otherChangeImg_;
    CustomButton* startBtn_;
    ui::ImageView* shareImg_;
    ui::ImageView* settingImg_;
    ui::ImageView* topImg_;
    bool isTop_ = false;
};
