#pragma once

#include <memory>

#include "shell/tip_popup_view.h"

// The toast box: a small black card with a white message. Nothing closes it
// but its owner.
class CustomTipView : public TipPopupView {
    Q_OBJECT
public:
    CustomTipView();
    ui::TextField* tipLab() const { return tipLab_; }

private:
    ui::TextField* tipLab_;
};

// The success popup with its "确定" button, which closes it.
class CustomSuccessTipView : public TipPopupView {
    Q_OBJECT
public:
    CustomSuccessTipView();
    ui::TextField* tipLab() const { return tipLab_; }
    // Not placed on the card; callers may set its text.
    ui::TextField* tip1Lab() const { return tip1Lab_.get(); }
    ui::ImageView* bgImg() const { return bgImg_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    void didTap1() override;

    static ui::Color successColor() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0); }

private:
    ui::TextField* tipLab_;
    // In no view, so the popup owns it itself.
    std::unique_ptr<ui::TextField> tip1Lab_;
    ui::ImageView* bgImg_;
    CustomButton* sureBtn_;
};
