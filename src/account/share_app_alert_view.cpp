#include "account/share_app_alert_view.h"

#include <cmath>

#include "account/account_popup.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/custom_button.h"
#include "shell/plain_print.h"

ui::Image makeQRCodeImage(const QImage& image, double size) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || size <= 0) return {};
    const double scale = std::min(size / image.width(), size / image.height());
    const int width = int(std::trunc(image.width() * scale));
    const int height = int(std::trunc(image.height() * scale));
    if (width <= 0 || height <= 0) return {};
    // Nearest-neighbour scaling keeps every pixel either a module's black or
    // the background's white: a reader needs hard edges.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage scaled = grey.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    ui::Image result(scaled, 1.0);
    result.setSize(ui::Size{double(width), double(height)});
    return result;
}

ui::Color ShareAppAlertView::accentColor() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0); }

namespace {

ui::TextField* cardLabel(const QString& text, double size, const ui::Color& color) {
    ui::TextField* label = makeAccountLabel(text, size, color);
    label->setMaximumNumberOfLines(0);
    label->setAlignment(ui::TextAlignment::center);
    return label;
}

ui::ImageView* imageNamed(const char* name) {
    auto* view = new ui::ImageView;
    view->setImage(ui::Image::named(QString::fromLatin1(name)));
    return view;
}

}  // namespace

ShareAppAlertView::ShareAppAlertView(const ui::Rect& frame) : ui::View(frame) {
    auto tap = [this](ui::View* view, void (ShareAppAlertView::*action)()) {
        view->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this, action](ui::GestureRecognizer*) { (this->*action)(); }));
    };

    sharedView_ = new ui::View;
    sharedView_->setWantsLayer(true);
    sharedView_->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.2));
    sharedView_->layer()->setCornerRadius(10);
    addSubview(sharedView_);
    ui::snp(sharedView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    tap(sharedView_, &ShareAppAlertView::didTap1);

    bgImg_ = imageNamed("share_app_bg");
    bgImg_->setImageScaling(ui::ImageScaling::axesIndependently);
    addSubview(bgImg_);
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(300);
        make.height().equalTo(450);
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(-20);
    });
    tap(bgImg_, &ShareAppAlertView::bgTap);

    closeImg_ = imageNamed("share_colse");
    bgImg_->addSubview(closeImg_);
    ui::snp(closeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(10);
    });
    tap(closeImg_, &ShareAppAlertView::didTap1);

    logoImg_ = imageNamed("logo");
    bgImg_->addSubview(logoImg_);
    ui::snp(logoImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(30);
        make.top().equalToSuperview().offset(60);
        make.centerX().equalToSuperview().offset(-40);
    });
    ui::View* logo = logoImg_;

    appnameLab_ = cardLabel(QStringLiteral("Tolkaro"), 12, ui::Color::black());
    bgImg_->addSubview(appnameLab_);
    ui::snp(appnameLab_).makeConstraints([logo](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(logo).top()).offset(2);
        make.left().equalTo(ui::snp(logo).right()).offset(5);
    });
    ui::View* appname = appnameLab_;

    tip1Lab_ = cardLabel(QStringLiteral("你的随身翻译伴侣"), 9, ui::Color::black().withAlphaComponent(0.5));
    bgImg_->addSubview(tip1Lab_);
    ui::snp(tip1Lab_).makeConstraints([logo, appname](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(appname).bottom()).offset(2);
        make.left().equalTo(ui::snp(logo).right()).offset(5);
    });

    codeImg_ = imageNamed("code");
    bgImg_->addSubview(codeImg_);
    ui::snp(codeImg_).makeConstraints([logo](ui::ConstraintMaker& make) {
        make.width().height().equalTo(120);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(logo).bottom()).offset(10);
    });
    ui::View* code = codeImg_;

    tip2Lab_ = cardLabel(QStringLiteral("分享二维码"), 12, ui::Color::black().withAlphaComponent(0.9));
    bgImg_->addSubview(tip2Lab_);
    ui::snp(tip2Lab_).makeConstraints([code](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(code).bottom()).offset(5);
    });
    ui::View* tip2 = tip2Lab_;

    headerImg_ = imageNamed("userDufel");
    headerImg_->setImageScaling(ui::ImageScaling::axesIndependently);
    headerImg_->setWantsLayer(true);
    headerImg_->layer()->setCornerRadius(20);
    headerImg_->layer()->setMasksToBounds(true);
    bgImg_->addSubview(headerImg_);
    ui::snp(headerImg_).makeConstraints([tip2](ui::ConstraintMaker& make) {
        make.width().height().equalTo(40);
        make.left().equalToSuperview().offset(30);
        make.top().equalTo(ui::snp(tip2).bottom()).offset(40);
    });
    ui::View* header = headerImg_;

    titleLab_ = cardLabel(QStringLiteral("@"), 16, accentColor());
    bgImg_->addSubview(titleLab_);
    ui::snp(titleLab_).makeConstraints([tip2](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(tip2).bottom()).offset(40);
    });
    ui::View* title = titleLab_;

    tipLab_ = cardLabel(QStringLiteral("想邀请你一起加入"), 12, accentColor());
    bgImg_->addSubview(tipLab_);
    ui::snp(tipLab_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(title).bottom()).offset(5);
    });

    sureBtn_ = new CustomButton;
    sureBtn_->setWantsLayer(true);
    sureBtn_->layer()->setCornerRadius(20);
    sureBtn_->layer()->setBackgroundColor(ui::Color::rgb(15 / 255.0, 226 / 255.0, 189 / 255.0));
    sureBtn_->titleLab()->setStringValue(QStringLiteral("一键复制下载链接友"));
    sureBtn_->titleLab()->setTextColor(ui::Color::white());
    sureBtn_->titleLab()->setFont(ui::Font::systemFont(14));
    sureBtn_->iconImg()->setHidden(true);
    bgImg_->addSubview(sureBtn_);
    ui::snp(sureBtn_).makeConstraints([header](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview();
        make.top().equalTo(ui::snp(header).bottom()).offset(40);
    });
    tap(sureBtn_, &ShareAppAlertView::shareTap);
}

void ShareAppAlertView::shareTap() { copyLink(urlString); }

void ShareAppAlertView::copyLink(const QString& text) {
    // The alert covers the popup's superview, so the card stays open beneath it.
    copyTextForUser(this, text);
}

void ShareAppAlertView::didTap1() { removeFromSuperview(); }
void ShareAppAlertView::bgTap() { plainPrint({"111"}); }
void ShareAppAlertView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void ShareAppAlertView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
