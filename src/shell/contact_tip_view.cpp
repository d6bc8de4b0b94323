#include "shell/contact_tip_view.h"

#include "platform/appkit/constraint_maker.h"
#include "shell/plain_print.h"

ContactTipView::ContactTipView() : TipPopupView({397, 397, ui::Color::white(), true, false}) {
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(397);
        make.height().equalTo(255);
        make.centerX().equalToSuperview();
        make.top().equalToSuperview();
    });
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(QStringLiteral("企业微信"));
    iconImg_ = new ui::ImageView;
    bgView()->addSubview(iconImg_);
    ui::View* title = tip1Lab_;
    ui::snp(iconImg_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.width().height().equalTo(240);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
    });
    sureBtn_ = addFilledButton(QStringLiteral("确定"));
    ui::snp(sureBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-30);
    });
    attachTap(sureBtn_, &TipPopupView::didTap);
}

void ContactTipView::didTap1() {
    plainPrint({"什么鬼"});
    close();
}
