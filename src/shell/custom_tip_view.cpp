#include "shell/custom_tip_view.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

CustomTipView::CustomTipView() : TipPopupView({130, 40, ui::Color::black(), false, false}) {
    tipLab_ = addMessage(QStringLiteral("提示"), ui::Font::systemFont(15), ui::Color::white());
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.left().right().equalToSuperview();
    });
}

CustomSuccessTipView::CustomSuccessTipView() : TipPopupView({300, 200, ui::Color::white(), false, false}) {
    bgImg_ = addBackgroundImage(QStringLiteral("success"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(60);
        make.centerX().equalToSuperview();
        make.top().equalToSuperview().offset(40);
    });
    tipLab_ = addMessage(QStringLiteral("保存成功"), ui::Font::systemFont(15), successColor());
    ui::View* picture = bgImg_;
    ui::snp(tipLab_).makeConstraints([picture](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(picture).bottom()).offset(5);
    });
    tip1Lab_.reset(ui::TextField::labelWithString(QStringLiteral("路径:/Users/xxx/Desktop")));
    tip1Lab_->setFont(ui::Font::systemFont(15));
    tip1Lab_->setTextColor(ui::Color::black());
    tip1Lab_->setAlignment(ui::TextAlignment::center);

    sureBtn_ = new CustomButton;
    sureBtn_->setWantsLayer(true);
    sureBtn_->layer()->setCornerRadius(20);
    sureBtn_->layer()->setBackgroundColor(successColor());
    sureBtn_->titleLab()->setStringValue(QStringLiteral("确定"));
    sureBtn_->titleLab()->setFont(ui::Font::systemFont(15));
    sureBtn_->titleLab()->setTextColor(ui::Color::white());
    sureBtn_->iconImg()->setHidden(true);
    bgView()->addSubview(sureBtn_);
    ui::snp(sureBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(220);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-20);
    });
    attachTap(sureBtn_, &TipPopupView::didTap1);
}

void CustomSuccessTipView::didTap1() {
    plainPrint({"什么鬼"});
    close();
}
