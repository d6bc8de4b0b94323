#pragma once

#include "platform/appkit/button.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/switch_control.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// The bar across the top of the home window: logo, product name and slogan at
// the left; the AI chat switch with its caption "Ask Tolka" and the button
// "清空" at the right. It holds no logic: the home window wires the switch and
// the button, and asks it to re-read "aiChatFlag" for the button.
class HomeHeaderView : public ui::View {
    Q_OBJECT
public:
    explicit HomeHeaderView(const ui::Rect& frame = {});

    ui::ImageView* logoImg() const { return logoImg_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::Button* cleanButton() const { return cleanButton_; }
    // The round avatar; made on first use, never placed.
    ui::ImageView* headerImg();
    ui::TextField* aiTitleLab() const { return aiTitleLab_; }
    ui::Switch* aiSwitch() const { return aiSwitch_; }
    ui::TextField* subTitleLab() const { return subTitleLab_; }
    ui::View* bgView() const { return bgView_; }

    // Shows "清空" while "aiChatFlag" (true when absent) is true.
    void refreshCleanButton();

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    ui::ImageView* logoImg_;
    ui::TextField* titleLab_;
    ui::Button* cleanButton_;
    ui::ImageView* headerImg_ = nullptr;
    ui::TextField* aiTitleLab_;
    ui::Switch* aiSwitch_;
    ui::TextField* subTitleLab_;
    ui::View* bgView_;
};
