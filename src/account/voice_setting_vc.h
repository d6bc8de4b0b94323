#pragma once

#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"
#include "shell/setting_select_btn_view.h"

// Page 0 of the translation settings window: whether the floating subtitle
// window translates the system audio (0) or the microphone (1). The choice
// lives in the live options (isMicRelay); this page shows and changes it,
// and follows it when another part of the client changes it.
class VoiceSettingVC : public ui::ViewController {
    Q_OBJECT
public:
    VoiceSettingVC() = default;

    int selectIndex() const { return selectIndex_; }
    // Restyles the two tiles.
    void setSelectIndex(int index);

    ui::TextField* tip1Lab() const { return tip1Lab_; }
    SettingSelectBtnView* systemBtn() const { return systemBtn_; }
    SettingSelectBtnView* micBtn() const { return micBtn_; }

    // Clicks on the tiles; ignored while a translation runs.
    void didTap();
    void didTap1();
    // Follows "changTranslateSettingMic".
    void toChangeMic();

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void choose(int index);

    int selectIndex_ = 0;
    ui::TextField* tip1Lab_ = nullptr;
    SettingSelectBtnView* systemBtn_ = nullptr;
    SettingSelectBtnView* micBtn_ = nullptr;
};
