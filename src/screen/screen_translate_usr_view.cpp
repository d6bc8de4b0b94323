#include "screen/screen_translate_usr_view.h"

#include "platform/appkit/color.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"

ScreenTranslateUsrView::ScreenTranslateUsrView(const ui::Rect& frame)
    : TipPopupView(Card{600, 300, ui::Color::white(), true, false}) {
    setFrame(frame);
    sharedView()->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.2));
    bgView()->layer()->setCornerRadius(15);

    closeImg_ = new ui::ImageView;
    closeImg_->setImage(ui::Image::named(QStringLiteral("close")));

    tip1Lab_ = ui::TextField::wrappingLabelWithString(QStringLiteral("使用教程"));
    tip1Lab_->setEditable(false);
    tip1Lab_->setMaximumNumberOfLines(0);
    tip1Lab_->setFont(ui::Font::systemFont(15));
    tip1Lab_->setAlignment(ui::TextAlignment::center);
    tip1Lab_->setTextColor(textColor333());
    tip1Lab_->setBackgroundColor(ui::Color::clear());
    tip1Lab_->setDrawsBackground(false);
    tip1Lab_->setBordered(false);

    scrollView_ = new ui::ScrollView(ui::Rect(0, 0, 600, 360));
    scrollView_->setHasVerticalScroller(true);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDrawsBackground(false);
    contentView_ = new ui::View(ui::Rect(0, 0, 600, 360));
    useImg_ = new ui::ImageView(ui::Rect(0, 0, 600, 360));
    useImg_->setImage(ui::Image::named(QStringLiteral("use_img")));
    useImg_->setImageScaling(ui::ImageScaling::axesIndependently);
    contentView_->addSubview(useImg_);
    scrollView_->setDocumentView(contentView_);

    bgView()->addSubview(closeImg_);
    bgView()->addSubview(tip1Lab_);
    bgView()->addSubview(scrollView_);
    ui::snp(closeImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.top().equalToSuperview().offset(10);
        make.right().equalToSuperview().offset(-10);
    });
    ui::snp(tip1Lab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(10);
    });
    ui::snp(scrollView_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(tip1Lab_).bottom()).offset(20);
        make.left().equalToSuperview().offset(20);
        make.right().bottom().equalToSuperview().offset(-20);
    });
    attachTap(closeImg_, &TipPopupView::didTap1);
}

void ScreenTranslateUsrView::didTap1() { removeFromSuperview(); }
