#include "account/contact_customer_alert_view.h"

#include "api/service_endpoints.h"
#include "platform/appkit/constraint_maker.h"
#include "shell/image_download_cache.h"

ContactCustomerAlertView::ContactCustomerAlertView(const ui::Rect& frame)
    : AccountPopupView(300, QStringLiteral("联系客服")) {
    if (!frame.isEmpty()) setFrame(frame);
    iconImg_ = new ui::ImageView;
    bgView()->addSubview(iconImg_);
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(40);
        make.centerX().equalToSuperview();
        make.width().height().equalTo(200);
    });
    // Requested once per popup: reopening shows the picture already loaded.
    ImageDownloadCache::shared().setImage(iconImg_, qrCodeAddress());

    tipLab_ = makeAccountLabel(QStringLiteral("微信扫码联系Tolka客服"), 15,
                               ui::Color::rgb(0x66 / 255.0, 0x66 / 255.0, 0x66 / 255.0));
    bgView()->addSubview(tipLab_);
    ui::View* icon = iconImg_;
    ui::snp(tipLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(icon).bottom()).offset(10);
        make.centerX().equalToSuperview();
    });
}

QString ContactCustomerAlertView::qrCodeAddress() {
    return QStringLiteral("https://") + ServiceEndpoints::shared().storageHost + QStringLiteral("/clqrcode.jpg");
}
