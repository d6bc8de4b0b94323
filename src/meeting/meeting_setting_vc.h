#pragma once

#include "meeting/meeting_party_setting_panel.h"
#include "meeting/meeting_setting_view_model.h"
#include "platform/appkit/view_controller.h"

#include <QStringList>

#include <functional>
#include <vector>

// The meeting settings window's content: the layout of the two subtitle
// columns, the meeting window's background and both parties' panels. Every
// choice is stored at once; the controller then refreshes itself from the
// saved model and hands that model on through onSettingsChanged.
class MeetingSettingVC : public ui::ViewController {
    Q_OBJECT
public:
    MeetingSettingVC();

    std::function<void(const MeetingSettingsModel&)> onSettingsChanged;
    MeetingSettingViewModel viewModel;
    const QStringList bgColors{"#1D1E1F", "#E8E8E8", "#000000"};
    std::vector<MeetingIndexedColorView*> bgColorViews;

    ui::TextField* layoutTitleLab() const { return layoutTitleLab_; }
    ui::TextField* bgTitleLab() const { return bgTitleLab_; }
    ui::TextField* mineTitleLab() const { return mineTitleLab_; }
    ui::TextField* otherTitleLab() const { return otherTitleLab_; }
    SettingSelectBtnView* horizontalBtn() const { return horizontalBtn_; }
    SettingSelectBtnView* verticalBtn() const { return verticalBtn_; }
    MeetingPartySettingPanel* minePanel() const { return minePanel_; }
    MeetingPartySettingPanel* otherPanel() const { return otherPanel_; }

    void apply(const MeetingSettingsModel& model);
    void selectHorizontalLayout();
    void selectVerticalLayout();
    void selectBackgroundColor(ui::GestureRecognizer* recognizer);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void wirePanel(MeetingPartySettingPanel* panel, MeetingSide side);

    ui::TextField* layoutTitleLab_ = nullptr;
    ui::TextField* bgTitleLab_ = nullptr;
    ui::TextField* mineTitleLab_ = nullptr;
    ui::TextField* otherTitleLab_ = nullptr;
    SettingSelectBtnView* horizontalBtn_ = nullptr;
    SettingSelectBtnView* verticalBtn_ = nullptr;
    MeetingPartySettingPanel* minePanel_ = nullptr;
    MeetingPartySettingPanel* otherPanel_ = nullptr;
};
