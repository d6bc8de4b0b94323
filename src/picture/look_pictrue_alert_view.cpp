#include "picture/look_pictrue_alert_view.h"

#include "translation_kit/popup_kit.h"
#include "picture/picture_export.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "shell/tip_alert_view.h"

LookPictrueAlertView::LookPictrueAlertView(const ui::Rect& frame)
    : TipPopupView({700, 500, ui::Color::clear(), true, false}) {
    if (!frame.isEmpty()) setFrame(frame);
    // The picture itself is the card: white, rounded, clickable.
    bgView()->setHidden(true);
    iconImg_ = new ui::ImageView;
    iconImg_->setWantsLayer(true);
    iconImg_->layer()->setBackgroundColor(ui::Color::white());
    iconImg_->layer()->setCornerRadius(10);
    addSubview(iconImg_);
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(700);
        make.height().equalTo(500);
    });
    popupkit::onClick(iconImg_, this, [this] { didTap2(); });
    closeImg_ = new ui::ImageView;
    closeImg_->setImage(ui::Image::named(QStringLiteral("close_b")));
    iconImg_->addSubview(closeImg_);
    ui::snp(closeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(10);
        make.width().height().equalTo(20);
    });
    popupkit::onClick(closeImg_, this, [this] { didTap1(); });
}

void LookPictrueAlertView::didTap1() { removeFromSuperview(); }

void LookPictrueAlertView::exportPicture() {
    const ui::Image picture = iconImg_->image().value_or(ui::Image());
    ::exportPicture(picture, QString(), this, [this](PictureExport outcome, const QString&) {
        if (outcome == PictureExport::cancelled || outcome == PictureExport::nothing) return;
        ui::MainQueue::asyncAfter(this, 0.5, [this, outcome] {
            if (outcome == PictureExport::saved)
                TipAlertView::showSuccess(this, QStringLiteral("导出成功"), QStringLiteral("确定"));
            else
                TipAlertView::show(this, QStringLiteral("导出失败"), QStringLiteral("确定"));
        });
    });
}
