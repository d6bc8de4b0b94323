#pragma once

#include <vector>

#include "account/account_popup.h"
#include "account/business_cooperation_item_model.h"

// One contact row: an icon, a fixed label, the value in the accent colour
// and a copy icon.
class BusinessCooperationItemView : public ui::View {
    Q_OBJECT
public:
    explicit BusinessCooperationItemView(const ui::Rect& frame = {});

    ui::ImageView* iconImg() const { return iconImg_; }
    ui::ImageView* copyeImg() const { return copyeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::TextField* tip1Lab() const { return tip1Lab_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

    static ui::Color accentColor();

private:
    ui::ImageView* iconImg_;
    ui::ImageView* copyeImg_;
    ui::TextField* tipLab_;
    ui::TextField* tip1Lab_;
};

// The business cooperation popup: the four contacts of the service's
// "CONTACT" list (WeChat, QQ, telephone, web address, in list order), each
// copied to the pasteboard by its copy icon. The owner places the popup, then
// assigns the list.
class BusinessCooperationAlertView : public AccountPopupView {
    Q_OBJECT
public:
    explicit BusinessCooperationAlertView(const ui::Rect& frame = {});

    const std::vector<BusinessCooperationItemModel>& titlArr() const { return titlArr_; }
    // Refills the rows: row n shows entry n - 1's value; a row without an
    // entry shows "" (entries after the fourth are ignored).
    void setTitlArr(std::vector<BusinessCooperationItemModel> list);

    BusinessCooperationItemView* weixinView() const { return weixinView_; }
    BusinessCooperationItemView* qqView() const { return qqView_; }
    BusinessCooperationItemView* phoneView() const { return phoneView_; }
    BusinessCooperationItemView* urlView() const { return urlView_; }
    // The rows in card order.
    std::vector<BusinessCooperationItemView*> rows() const { return {weixinView_, qqView_, phoneView_, urlView_}; }

    // Copy actions of the rows: WeChat, QQ, web address, telephone.
    void didTap();
    void didTap2();
    void didTap3();
    void didTap4();
    void copyText(const QString& text);

    static const QString placeholderHandle;

private:
    std::vector<BusinessCooperationItemModel> titlArr_;
    BusinessCooperationItemView* weixinView_;
    BusinessCooperationItemView* phoneView_;
    BusinessCooperationItemView* qqView_;
    BusinessCooperationItemView* urlView_;
};
