#pragma once

#include "shell/tip_popup_view.h"

// The confirmation and message popups laid over pages. Owners attach their
// own click recognisers to the buttons and remove the popup themselves.

// Account-deletion confirmation: "确认注销" and "我在想想".
class HomeTipView : public TipPopupView {
    Q_OBJECT
public:
    HomeTipView();
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    CustomButton* noBtn() const { return noBtn_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    void didTap1() override;

    static const QString deletionWarning;

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* iconImg_;
    ui::ImageView* closeImg_;
    ui::TextField* tipLab_;
    CustomButton* sureBtn_;
    CustomButton* noBtn_;
};

// Sign-out confirmation: "确认退出当前账号？" with "确认退出".
class HomeTip1View : public TipPopupView {
    Q_OBJECT
public:
    HomeTip1View();
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    void didTap1() override { close(); }

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* closeImg_;
    ui::TextField* tipLab_;
    CustomButton* sureBtn_;
};

// One-button message popup; its owner sets the message and the button title.
class HomeTipNoView : public TipPopupView {
    Q_OBJECT
public:
    HomeTipNoView();
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    void didTap1() override { close(); }

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* iconImg_;
    ui::ImageView* closeImg_;
    ui::TextField* tipLab_;
    CustomButton* sureBtn_;
};

// Asks the user to get the mobile app; its button copies the download address.
class HomeTip2View : public TipPopupView {
    Q_OBJECT
public:
    HomeTip2View();
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    void didTap1() override;
    void didTap() override;
    // Puts the address on the pasteboard and shows "复制成功" over this popup.
    void copyLink(const QString& link);

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* iconImg_;
    ui::ImageView* closeImg_;
    ui::TextField* tipLab_;
    CustomButton* sureBtn_;
};
