#include "shell/home_tip_views.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "shell/plain_print.h"
#include "shell/shell_links.h"
#include "shell/tip_alert_view.h"

namespace {

constexpr double kCardWidth = 397;
constexpr double kCardHeight = 255;

void pinBackground(ui::View* image) {
    ui::snp(image).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(kCardWidth);
        make.height().equalTo(kCardHeight);
    });
}

ui::ImageView* addIcon(ui::View* card, const QString& name) {
    auto* icon = new ui::ImageView;
    icon->setImage(ui::Image::named(name));
    card->addSubview(icon);
    return icon;
}

ui::Font boldish(double size) { return ui::Font::systemFont(size, ui::FontWeight::bold); }

}  // namespace

const QString HomeTipView::deletionWarning =
    QStringLiteral("注销账号后，您的身份信息和账号信息将被清空，且无法恢复，请谨慎操作");

HomeTipView::HomeTipView() : TipPopupView({kCardWidth, kCardHeight, ui::Color::white(), true, true}) {
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg1"));
    pinBackground(bgImg_);
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(QStringLiteral("注销账号"));
    iconImg_ = addIcon(bgView(), QStringLiteral("tishi_r"));
    ui::View* title = tip1Lab_;
    ui::snp(iconImg_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.width().height().equalTo(40);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(title).bottom()).offset(10);
    });
    tipLab_ = addMessage(deletionWarning, ui::Font::systemFont(12), textColor333());
    ui::View* icon = iconImg_;
    ui::snp(tipLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(icon).bottom()).offset(10);
        make.width().equalTo(272);
    });

    // "确认注销": a clear button with a red title.
    sureBtn_ = new CustomButton;
    sureBtn_->setWantsLayer(true);
    sureBtn_->layer()->setCornerRadius(20);
    sureBtn_->layer()->setBackgroundColor(ui::Color::clear());
    sureBtn_->titleLab()->setStringValue(QStringLiteral("确认注销"));
    sureBtn_->titleLab()->setFont(ui::Font::systemFont(15));
    sureBtn_->titleLab()->setTextColor(ui::Color::rgb(236 / 255.0, 39 / 255.0, 39 / 255.0));
    sureBtn_->iconImg()->setHidden(true);
    bgView()->addSubview(sureBtn_);
    ui::snp(sureBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-10);
    });
    noBtn_ = addFilledButton(QStringLiteral("我在想想"));
    ui::View* sure = sureBtn_;
    ui::snp(noBtn_).makeConstraints([sure](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalTo(ui::snp(sure).top()).offset(-10);
    });
}

void HomeTipView::didTap1() {
    plainPrint({"什么鬼"});
    close();
}

HomeTip1View::HomeTip1View() : TipPopupView({kCardWidth, kCardHeight, ui::Color::white(), true, true}) {
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    pinBackground(bgImg_);
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(QStringLiteral("退出账号"));
    tipLab_ = addMessage(QStringLiteral("确认退出当前账号？"), boldish(20), textColor333());
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(-20);
    });
    sureBtn_ = addFilledButton(QStringLiteral("确认退出"));
    ui::View* message = tipLab_;
    ui::snp(sureBtn_).makeConstraints([message](ui::ConstraintMaker& make) {
        make.width().equalTo(268);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(message).bottom()).offset(20);
    });
}

HomeTipNoView::HomeTipNoView() : TipPopupView({kCardWidth, kCardHeight, ui::Color::white(), true, true}) {
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg1"));
    pinBackground(bgImg_);
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(QStringLiteral("提示"));
    iconImg_ = addIcon(bgView(), QStringLiteral("tishi_r"));
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(40);
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(-40);
    });
    tipLab_ = addMessage(QString(), boldish(20), textColor333());
    ui::View* icon = iconImg_;
    ui::snp(tipLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(icon).bottom()).offset(20);
    });
    sureBtn_ = addFilledButton(QString());
    ui::View* message = tipLab_;
    ui::snp(sureBtn_).makeConstraints([message](ui::ConstraintMaker& make) {
        make.width().equalTo(268);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(message).bottom()).offset(40);
    });
}

HomeTip2View::HomeTip2View() : TipPopupView({kCardWidth, kCardHeight, ui::Color::white(), true, false}) {
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg1"));
    pinBackground(bgImg_);
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(QStringLiteral("提示"));
    iconImg_ = addIcon(bgView(), QStringLiteral("tishi_r_g"));
    ui::View* title = tip1Lab_;
    ui::snp(iconImg_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.width().height().equalTo(40);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
    });
    tipLab_ = addMessage(QStringLiteral("请下载移动App，下载官网 \n") + mobileAppDownloadAddress(),
                         ui::Font::systemFont(12), textColor333());
    ui::View* icon = iconImg_;
    ui::snp(tipLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(icon).bottom()).offset(20);
        make.width().equalTo(272);
    });
    sureBtn_ = addFilledButton(QStringLiteral("复制链接"));
    ui::snp(sureBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-30);
    });
    attachTap(sureBtn_, &TipPopupView::didTap);
}

void HomeTip2View::didTap1() {
    plainPrint({"什么鬼"});
    close();
}

void HomeTip2View::didTap() { copyLink(mobileAppDownloadAddress()); }

void HomeTip2View::copyLink(const QString& link) {
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(link);
    TipAlertView::showSuccess(this, QStringLiteral("复制成功"), QStringLiteral("确定"));
}
