#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "shell/custom_button.h"
#include "shell/custom_tip_view.h"
#include "shell/tip_popup_view.h"

#include <QPointer>
#include <QStringList>

// The sheet in which the user picks the screen-translation hot key (a
// modifier and a letter) or restores the default, Command-T. Saving stores
// "screen_key_one" and "screen_key_two", has the application delegate
// register the hot key again and posts "changScreenTranslateSetting".
class ScreenTranslateSettingView : public TipPopupView {
    Q_OBJECT
public:
    explicit ScreenTranslateSettingView(const ui::Rect& frame = {});
    ~ScreenTranslateSettingView() override;

    static const QString changedNotification;  // "changScreenTranslateSetting"
    // The toast when the combination cannot be grabbed (another program
    // holds it): the key stays stored and is tried again at the next launch
    // or sign-in.
    static const QString failedText;

    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::ImageView* down1Img() const { return down1Img_; }
    ui::ImageView* down2Img() const { return down2Img_; }
    CustomTipView* errorView();
    ui::TextField* tipLab() const { return tipLab_; }
    ui::TextField* tip2Lab() const { return tip2Lab_; }
    ui::PopUpButton* leftBtn() const { return leftBtn_; }
    ui::PopUpButton* rightBtn() const { return rightBtn_; }
    const QStringList& arr() const { return arr_; }
    const QStringList& arr1() const { return arr1_; }
    CustomButton* morenwBtn() const { return morenwBtn_; }
    CustomButton* savetBtn() const { return savetBtn_; }

    // Fills the pop-ups and selects the stored combination 0.25 s later.
    void reloadHotKey();
    void didTap1() override;
    void saveTap();
    void look1Tap();

private:
    void fillPopUps();
    void applyHotKey();
    // "设置成功" when the combination is grabbed, failedText otherwise.
    void showToast(bool grabbed);

    ui::TextField* tip1Lab_;
    ui::ImageView* closeImg_;
    ui::ImageView* down1Img_;
    ui::ImageView* down2Img_;
    QPointer<CustomTipView> errorView_;
    ui::TextField* tipLab_;
    ui::TextField* tip2Lab_;
    ui::PopUpButton* leftBtn_;
    ui::PopUpButton* rightBtn_;
    QStringList arr_;
    QStringList arr1_;
    CustomButton* morenwBtn_;
    CustomButton* savetBtn_;
    int toastShowing_ = 0;  // which showing of the toast is on screen
};
