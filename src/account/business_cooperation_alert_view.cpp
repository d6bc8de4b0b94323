#include "account/business_cooperation_alert_view.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

const QString BusinessCooperationAlertView::placeholderHandle = QStringLiteral("tolkaro_service");

ui::Color BusinessCooperationItemView::accentColor() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0); }

BusinessCooperationItemView::BusinessCooperationItemView(const ui::Rect& frame) : ui::View(frame) {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::white());
    layer()->setCornerRadius(30);

    iconImg_ = new ui::ImageView;
    copyeImg_ = new ui::ImageView;
    copyeImg_->setImage(ui::Image::named(QStringLiteral("copy")));
    tipLab_ = makeAccountLabel(QStringLiteral("我的客服"), 15, TipPopupView::textColor333());
    tip1Lab_ = makeAccountLabel(BusinessCooperationAlertView::placeholderHandle, 14, accentColor());
    addSubview(iconImg_);
    addSubview(copyeImg_);
    addSubview(tipLab_);
    addSubview(tip1Lab_);
    ui::snp(iconImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.centerY().equalToSuperview();
        make.width().height().equalTo(40);
    });
    ui::snp(copyeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-20);
        make.centerY().equalToSuperview();
        make.width().height().equalTo(15);
    });
    ui::View* icon = iconImg_;
    ui::View* tip = tipLab_;
    ui::snp(tipLab_).makeConstraints([icon](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(icon).top()).offset(2);
        make.left().equalTo(ui::snp(icon).right()).offset(10);
    });
    ui::snp(tip1Lab_).makeConstraints([icon, tip](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(tip).bottom()).offset(5);
        make.left().equalTo(ui::snp(icon).right()).offset(10);
    });
}

void BusinessCooperationItemView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void BusinessCooperationItemView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }

BusinessCooperationAlertView::BusinessCooperationAlertView(const ui::Rect& frame)
    : AccountPopupView(397, QStringLiteral("商务合作")) {
    if (!frame.isEmpty()) setFrame(frame);
    struct Row {
        BusinessCooperationItemView** field;
        const char* icon;
        const char* label;
        void (BusinessCooperationAlertView::*action)();
    };
    const Row rows[] = {
        {&weixinView_, "hz_wx", "合作微信", &BusinessCooperationAlertView::didTap},
        {&qqView_, "hz_qq", "合作QQ", &BusinessCooperationAlertView::didTap2},
        {&phoneView_, "hz_dh", "合作电话", &BusinessCooperationAlertView::didTap4},
        {&urlView_, "hz_wz", "网站地址", &BusinessCooperationAlertView::didTap3},
    };
    ui::View* above = tip1Lab();
    for (const Row& row : rows) {
        auto* view = new BusinessCooperationItemView;
        view->iconImg()->setImage(ui::Image::named(QString::fromLatin1(row.icon)));
        view->tipLab()->setStringValue(QString::fromUtf8(row.label));
        bgView()->addSubview(view);
        ui::snp(view).makeConstraints([above](ui::ConstraintMaker& make) {
            make.centerX().equalToSuperview();
            make.top().equalTo(ui::snp(above).bottom()).offset(20);
            make.width().equalTo(350);
            make.height().equalTo(60);
        });
        onClick(view->copyeImg(), [this, action = row.action] { (this->*action)(); });
        *row.field = view;
        above = view;
    }
}

void BusinessCooperationAlertView::setTitlArr(std::vector<BusinessCooperationItemModel> list) {
    titlArr_ = std::move(list);
    const std::vector<BusinessCooperationItemView*> ordered = rows();
    for (size_t i = 0; i < ordered.size(); ++i)
        ordered[i]->tip1Lab()->setStringValue(i < titlArr_.size() ? titlArr_[i].value : QString());
}

void BusinessCooperationAlertView::didTap() { copyText(weixinView_->tip1Lab()->stringValue()); }
void BusinessCooperationAlertView::didTap2() { copyText(qqView_->tip1Lab()->stringValue()); }
void BusinessCooperationAlertView::didTap3() { copyText(urlView_->tip1Lab()->stringValue()); }
void BusinessCooperationAlertView::didTap4() { copyText(phoneView_->tip1Lab()->stringValue()); }

void BusinessCooperationAlertView::copyText(const QString& text) {
    // The alert covers the popup's superview, so it lies above the popup.
    copyTextForUser(this, text);
}
