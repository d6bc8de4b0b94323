#include "shell/version_alert_views.h"

#include "platform/appkit/application.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/pasteboard.h"
#include "shell/tip_alert_view.h"

namespace {

constexpr double kCardWidth = 397;
constexpr double kCardHeight = 255;

std::function<void()>& terminateHandler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

ui::Color accentColor() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0); }

UpdateAlertCard::UpdateAlertCard(const QString& title, const QString& buttonTitle)
    : TipPopupView({kCardWidth, kCardHeight, ui::Color::white(), false, false}) {
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(kCardWidth);
        make.height().equalTo(kCardHeight);
    });
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(title);
    iconImg_ = new ui::ImageView;
    iconImg_->setImage(ui::Image::named(QStringLiteral("tishi_l")));
    bgView()->addSubview(iconImg_);
    ui::View* titleView = tip1Lab_;
    ui::snp(iconImg_).makeConstraints([titleView](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(titleView).bottom()).offset(30);
        make.width().height().equalTo(40);
    });
    tipLab_ = addMessage(QStringLiteral("当前已是最新版本，暂无更新"), ui::Font::systemFont(17), accentColor());
    ui::View* iconView = iconImg_;
    ui::snp(tipLab_).makeConstraints([iconView](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(iconView).bottom()).offset(10);
        make.width().equalTo(272);
    });
    sureBtn_ = addFilledButton(buttonTitle);
    sureBtn_->layer()->setBackgroundColor(accentColor());
    ui::View* messageView = tipLab_;
    ui::snp(sureBtn_).makeConstraints([messageView](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(messageView).bottom()).offset(20);
        make.width().equalTo(200);
        make.height().equalTo(40);
    });
    attachTap(sureBtn_, &TipPopupView::didTap1);
}

VersionForceAlertView::VersionForceAlertView()
    : UpdateAlertCard(QStringLiteral("发现新版本"), QStringLiteral("复制下载链接")) {}

void VersionForceAlertView::setModel(const VersionModel& model) {
    model_ = model;
    tipLab()->setStringValue(model.content);
    iconImg()->setImage(ui::Image::named(QStringLiteral("tishi_r")));

    const bool newer = isNewerThanInstalled(model);
    closeImg()->setHidden(newer && model.isForce);
    // One cover recogniser at most, present exactly while this release asks
    // for it: a reused alert must not keep the arming of an earlier release.
    const bool armed = newer && !model.enable;
    if (armed && !backdropTap_) {
        backdropTap_ = new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { didTap1(); });
        sharedView()->addGestureRecognizer(backdropTap_);
    } else if (!armed && backdropTap_) {
        sharedView()->removeGestureRecognizer(backdropTap_);
        backdropTap_ = nullptr;
    }
}

void VersionForceAlertView::didTap1() {
    if (!model_) return;
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(model_->package);
    TipAlertView::showSuccess(this, QStringLiteral("复制成功"), QStringLiteral("确定"));
    const bool force = model_->isForce;
    ui::MainQueue::asyncAfter(this, 0.5, [this, force] {
        if (force) {
            if (terminateHandler())
                terminateHandler()();
            else
                ui::Application::shared().terminate();
        } else {
            close();
        }
    });
}

void VersionForceAlertView::setTerminateHandler(std::function<void()> handler) {
    terminateHandler() = std::move(handler);
}

VersionAlertView::VersionAlertView() : UpdateAlertCard(QStringLiteral("版本更新"), QStringLiteral("确定")) {
    attachTap(sharedView(), &TipPopupView::didTap1);
}

void showUpdateAlert(VersionForceAlertView* alert, ui::View* host, const VersionModel& model) {
    if (!alert || !host) return;
    alert->showIn(host);
    alert->setModel(model);
}
