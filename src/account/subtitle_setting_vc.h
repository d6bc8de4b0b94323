#pragma once

#include "account/subtitle_color_panels.h"
#include "account/subtitle_tile_panels.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"

// Page 1 of the translation settings window: the look of the floating
// window's subtitles, as six stacked style panels seeded from the live
// options. Loading the page writes the current text size, line count,
// background and both text colours back through those options.
class SubtitleSettingVC : public ui::ViewController {
    Q_OBJECT
public:
    SubtitleSettingVC() = default;

    ui::TextField* tipLab() const { return tipLab_; }
    SubtitleFontSettingView* fontView() const { return fontView_; }
    SubtitleShowSettingView* showView() const { return showView_; }
    SubtitleLineSettingView* lineView() const { return lineView_; }
    SubtitleBgSettingView* bgView() const { return bgView_; }
    SubtitleTextColorSettingView* oldView() const { return oldView_; }
    SubtitleTextColorSettingView* newView() const { return newView_; }

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    ui::TextField* tipLab_ = nullptr;
    SubtitleFontSettingView* fontView_ = nullptr;
    SubtitleShowSettingView* showView_ = nullptr;
    SubtitleLineSettingView* lineView_ = nullptr;
    SubtitleBgSettingView* bgView_ = nullptr;
    SubtitleTextColorSettingView* oldView_ = nullptr;
    SubtitleTextColorSettingView* newView_ = nullptr;
};
