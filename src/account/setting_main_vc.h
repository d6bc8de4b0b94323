#pragma once

#include "account/setting_main_left_view.h"
#include "account/subtitle_setting_vc.h"
#include "account/translate_setting_vc.h"
#include "account/voice_setting_vc.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"

#include <QPointer>

#include <functional>

// The content of the translation settings window: a title bar, the tab menu
// on the left and one page right of it: 0 voice, 1 subtitle look,
// 2 subtitle export, 3 server nodes (no tab leads there). The voice page is
// made with the view; the first page switch makes and loads the other three.
// Pages live as long as the controller, so each keeps its state.
class SettingMainVC : public ui::ViewController {
    Q_OBJECT
public:
    SettingMainVC();
    ~SettingMainVC() override;

    // Makes the floating subtitle options build the settings window with this page.
    static void install();

    // Maker of the subtitle-export page, which belongs to the history pages
    // (src/app sets it); until set, page 2 is an empty 600 x 500 page.
    using PageFactory = std::function<ui::ViewController*()>;
    static void setSubtitleExportFactory(PageFactory factory);

    int selectIndex() const { return selectIndex_; }
    // Shows page `index`; any index outside 0...3 shows none and lights no tab.
    // Runs also when the index does not change.
    void setSelectIndex(int index);

    ui::View* bgView() const { return bgView_; }
    ui::TextField* titleLab() const { return titleLab_; }
    SettingMainLeftView* leftView() const { return leftView_; }

    // The pages, made on first use.
    VoiceSettingVC* voiceVC();
    SubtitleSettingVC* subtitleVC();
    ui::ViewController* subtitleExportVC();
    TranslateSettingVC* translateSettingVC();

    // The pages made so far (none of them is made by these).
    bool hasVoiceVC() const { return voiceVC_; }
    bool hasSubtitleVC() const { return subtitleVC_; }
    bool hasSubtitleExportVC() const { return subtitleExportVC_; }
    bool hasTranslateSettingVC() const { return translateSettingVC_; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void showPage(ui::ViewController* page);

    ui::View* bgView_ = nullptr;
    ui::TextField* titleLab_ = nullptr;
    QPointer<VoiceSettingVC> voiceVC_;
    QPointer<SubtitleSettingVC> subtitleVC_;
    QPointer<ui::ViewController> subtitleExportVC_;
    QPointer<TranslateSettingVC> translateSettingVC_;
    int selectIndex_ = 0;
    SettingMainLeftView* leftView_ = nullptr;
};
