#pragma once

#include <QPointer>

#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "shell/base_view_controller.h"

class NetChannelView;

// The general settings page of the home window: the interface language
// (only "简体中文", which changes nothing) and the server-line chooser, whose
// list is fetched again each time the page appears.
class SystemSettingVC : public BaseViewController {
    Q_OBJECT
public:
    SystemSettingVC();

    ui::TextField* tipLab();
    ui::View* lineView();
    ui::View* bgView();
    ui::TextField* tip1Lab();
    ui::PopUpButton* languageBtn();
    ui::ImageView* down1Img();
    ui::TextField* tip3Lab();
    NetChannelView* netChannelV();

    void viewDidLoad() override;
    // Requests "networkline.json" and hands the reply to the chooser.
    void viewWillAppear() override;

private:
    QPointer<ui::TextField> tipLab_;
    QPointer<ui::View> lineView_;
    QPointer<ui::View> bgView_;
    QPointer<ui::TextField> tip1Lab_;
    QPointer<ui::PopUpButton> languageBtn_;
    QPointer<ui::ImageView> down1Img_;
    QPointer<ui::TextField> tip3Lab_;
    QPointer<NetChannelView> netChannelV_;
};
