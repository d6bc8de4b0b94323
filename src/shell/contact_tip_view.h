#pragma once

#include "shell/tip_popup_view.h"

// The customer-service contact card: a title and a picture (the contact's QR
// code) that its owner loads into iconImg; "确定" closes it.
class ContactTipView : public TipPopupView {
    Q_OBJECT
public:
    ContactTipView();
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    void didTap1() override;
    void didTap() override { close(); }

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* iconImg_;
    ui::ImageView* closeImg_;
    CustomButton* sureBtn_;
};
