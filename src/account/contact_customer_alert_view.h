#pragma once

#include <QString>

#include "account/account_popup.h"

// The customer-service popup: the service's WeChat QR picture, loaded once
// per popup from the file storage, and one line of text.
class ContactCustomerAlertView : public AccountPopupView {
    Q_OBJECT
public:
    explicit ContactCustomerAlertView(const ui::Rect& frame = {});

    ui::ImageView* iconImg() const { return iconImg_; }
    ui::TextField* tipLab() const { return tipLab_; }

    // "https://" + the storage host + "/clqrcode.jpg".
    static QString qrCodeAddress();

private:
    ui::ImageView* iconImg_;
    ui::TextField* tipLab_;
};
