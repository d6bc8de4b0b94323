#pragma once

#include <QPointer>
#include <vector>

#include "account/business_cooperation_alert_view.h"
#include "account/business_cooperation_item_model.h"
#include "api/f_response_status.h"
#include <nlohmann/json.hpp>
#include <optional>
#include "shell/base_view_controller.h"

// Full-page forms of the business cooperation and customer-contact popups.
// Each loads the service's "CONTACT" list every time it appears.

class BusinessCooperationVC : public BaseViewController {
    Q_OBJECT
public:
    BusinessCooperationVC();

    const std::vector<BusinessCooperationItemModel>& titlArr() const { return titlArr_; }
    ui::View* headerView() const { return headerView_; }
    BusinessCooperationItemView* weixinView() const { return weixinView_; }
    BusinessCooperationItemView* phoneView() const { return phoneView_; }
    BusinessCooperationItemView* qqView() const { return qqView_; }
    BusinessCooperationItemView* urlView() const { return urlView_; }

    void viewDidLoad() override;
    void viewWillAppear() override;
    // Fills the tiles: entry 0 WeChat, 1 QQ, 2 telephone, 3 web address; a
    // tile without an entry shows "".
    void setTitlArr(std::vector<BusinessCooperationItemModel> list);

    void didTap();   // WeChat
    void didTap1();  // telephone
    void didTap2();  // QQ
    void didTap3();  // web address
    void copyText(const QString& text);

private:
    std::vector<BusinessCooperationItemModel> titlArr_;
    ui::View* headerView_ = nullptr;
    BusinessCooperationItemView* weixinView_ = nullptr;
    BusinessCooperationItemView* phoneView_ = nullptr;
    BusinessCooperationItemView* qqView_ = nullptr;
    BusinessCooperationItemView* urlView_ = nullptr;
};

class ContactCustomerVC : public BaseViewController {
    Q_OBJECT
public:
    ContactCustomerVC();

    ui::View* headerView() const { return headerView_; }
    ui::ImageView* codeImg() const { return codeImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::TextField* tip1Lab() const { return tip1Lab_; }

    void viewDidLoad() override;
    void viewWillAppear() override;
    // The last entry gives the title and the value; an empty list changes nothing.
    void showContacts(const std::vector<BusinessCooperationItemModel>& list);
    void didTap();
    void copyText(const QString& text);

private:
    ui::View* headerView_ = nullptr;
    ui::ImageView* codeImg_ = nullptr;
    ui::TextField* tipLab_ = nullptr;
    ui::TextField* tip1Lab_ = nullptr;
};

// GET "/api/sysconfig/getbycode" with "code" = `code`; `done` runs with the
// status and parsed reply unless `context` is gone by then.
void requestSysConfig(FNetworkTool& tool, const QString& code, QObject* context,
                      std::function<void(FResponseStatus, const std::optional<nlohmann::json>&)> done);
