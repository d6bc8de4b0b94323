#pragma once

#include "api/current_channel_view.h"
#include "api/language_list_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "platform/appkit/view_controller.h"
#include "screen/custom_segmented_view.h"
#include "screen/screen_translate_setting_view.h"
#include "screen/screen_translate_usr_view.h"
#include "shell/custom_button.h"

#include <QPointer>

#include <optional>
#include <vector>

// The screen-translation page: the mode (0 on the device, 1 the server's image
// translation), the two languages of that mode, the hot-key hint, the how-to
// and hot-key panels, and the button that opens the region selector. It writes
// the mode and the languages into ScreenTool; it translates nothing itself.
class ScreenTranslateVC : public ui::ViewController {
    Q_OBJECT
public:
    ScreenTranslateVC();
    ~ScreenTranslateVC() override;

    // Built-in lists: 1 the source list, 2 the target list.
    static std::vector<LanguageListModel> serverModeLanguages(int which);
    static std::vector<LanguageListModel> localModeLanguages(int which);
    // The hint under the controls, naming the bound hot keys: the region
    // selector's and the stored real-time one.
    static QString hotKeyTip();

    std::vector<LanguageListModel> leftLanguages;
    std::vector<LanguageListModel> rightLanguages;
    std::optional<LanguageListModel> leftModel;
    std::optional<LanguageListModel> rightModel;

    ui::TextField* tipLab() const { return tipLab_; }
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    CustomSegmentedView* segmentView() const { return segmentView_; }
    ui::View* bgView() const { return bgView_; }
    ui::View* bg1View() const { return bg1View_; }
    ui::View* bg2View() const { return bg2View_; }
    ui::ImageView* downImg() const { return downImg_; }
    ui::ImageView* down1Img() const { return down1Img_; }
    ui::PopUpButton* sourceBtn() const { return sourceBtn_; }
    ui::ImageView* changeImg() const { return changeImg_; }
    ui::PopUpButton* targetBtn() const { return targetBtn_; }
    ui::ImageView* settingImg() const { return settingImg_; }
    ui::ImageView* lookImg() const { return lookImg_; }
    CustomButton* startBtn() const { return startBtn_; }
    ScreenTranslateUsrView* useView();
    ScreenTranslateSettingView* settingView();
    ui::TextField* tipHoverLab() const { return tipHoverLab_; }
    CurrentChannelView* currentChannelView() const { return currentChannelView_; }

    // The current mode: the segment's index.
    int mode() const;

    void reloadSourceLanguages();
    void reloadTargetLanguages();
    void applySourceLanguage();
    void applyTargetLanguage();
    void toSelct();
    void toSelct1();
    void didTap1();
    void didTap();
    void lookTap();
    void settingTap();
    void toSetTip();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void modeChanged(int index);
    void setLanguagesForMode();
    void showHoverHelp(ui::View* icon, const QString& text, bool entered);
    void addTap(ui::View* view, void (ScreenTranslateVC::*action)());

    ui::TextField* tipLab_ = nullptr;
    ui::TextField* tip1Lab_ = nullptr;
    CustomSegmentedView* segmentView_ = nullptr;
    ui::View* bgView_ = nullptr;
    ui::View* bg1View_ = nullptr;
    ui::View* bg2View_ = nullptr;
    ui::ImageView* downImg_ = nullptr;
    ui::ImageView* down1Img_ = nullptr;
    ui::PopUpButton* sourceBtn_ = nullptr;
    ui::ImageView* changeImg_ = nullptr;
    ui::PopUpButton* targetBtn_ = nullptr;
    ui::ImageView* settingImg_ = nullptr;
    ui::ImageView* lookImg_ = nullptr;
    CustomButton* startBtn_ = nullptr;
    QPointer<ScreenTranslateUsrView> useView_;
    QPointer<ScreenTranslateSettingView> settingView_;
    ui::TextField* tipHoverLab_ = nullptr;
    CurrentChannelView* currentChannelView_ = nullptr;
};
