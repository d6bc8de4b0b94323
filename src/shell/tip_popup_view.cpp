#include "shell/tip_popup_view.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

ui::Color TipPopupView::textColor333() { return ui::Color::rgb(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0); }

TipPopupView::TipPopupView(const Card& card) : ui::View(ui::Rect()) {
    sharedView_ = new ui::View;
    sharedView_->setWantsLayer(true);
    sharedView_->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.2));
    sharedView_->layer()->setCornerRadius(10);
    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setCornerRadius(10);
    bgView_->layer()->setBackgroundColor(card.background);
    addSubview(sharedView_);
    addSubview(bgView_);
    ui::snp(sharedView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::snp(bgView_).makeConstraints([card](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(card.width);
        make.height().equalTo(card.height);
    });
    if (card.coverCloses) attachTap(sharedView_, &TipPopupView::didTap1);
    if (card.cardTaps) attachTap(bgView_, &TipPopupView::didTap);
}

void TipPopupView::attachTap(ui::View* view, void (TipPopupView::*action)()) {
    if (action == &TipPopupView::didTap1) {
        if (view == sharedView_)
            coverCloses_ = true;
        else if (view != closeIcon_)
            buttonCloses_ = true;
    }
    view->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [this, action](ui::GestureRecognizer*) { (this->*action)(); }));
}

void TipPopupView::showIn(ui::View* host) {
    host->addSubview(this);
    ui::snp(this).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    // Laid out in the turn that shows it: the next turn, which paints it,
    // stays short (a popup's first layout and paint together are the
    // longest turn of its first open).
    layoutSubtreeIfNeeded();
}

void TipPopupView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void TipPopupView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void TipPopupView::bgTap() { plainPrint({"111"}); }

bool TipPopupView::cancelOperation() {
    // A hidden close icon (an update the user must take) keeps the popup.
    const bool closes =
        (closeIcon_ && !closeIcon_->isHidden()) || coverCloses_ || (!closeIcon_ && buttonCloses_);
    if (!closes) return false;
    didTap1();
    return true;
}

ui::ImageView* TipPopupView::addBackgroundImage(const QString& name) {
    auto* image = new ui::ImageView;
    image->setImage(ui::Image::named(name));
    image->setImageScaling(ui::ImageScaling::axesIndependently);
    bgView_->addSubview(image);
    return image;
}

ui::TextField* TipPopupView::addTitle(const QString& text) {
    auto* title = ui::TextField::wrappingLabelWithString(text);
    title->setEditable(false);
    title->setMaximumNumberOfLines(0);
    title->setFont(ui::Font::systemFont(15));
    title->setAlignment(ui::TextAlignment::center);
    title->setTextColor(textColor333());
    title->setBackgroundColor(ui::Color::clear());
    title->setBordered(false);
    bgView_->addSubview(title);
    ui::snp(title).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(20);
    });
    return title;
}

ui::ImageView* TipPopupView::addCloseIcon() {
    auto* close = new ui::ImageView;
    close->setImage(ui::Image::named(QStringLiteral("close")));
    bgView_->addSubview(close);
    closeIcon_ = close;
    ui::snp(close).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(20);
    });
    attachTap(close, &TipPopupView::didTap1);
    return close;
}

ui::TextField* TipPopupView::addMessage(const QString& text, const ui::Font& font, const ui::Color& color) {
    auto* message = ui::TextField::wrappingLabelWithString(text);
    message->setEditable(false);
    message->setMaximumNumberOfLines(0);
    message->setFont(font);
    message->setTextColor(color);
    message->setAlignment(ui::TextAlignment::center);
    message->setBackgroundColor(ui::Color::clear());
    message->setBordered(false);
    bgView_->addSubview(message);
    return message;
}

CustomButton* TipPopupView::addFilledButton(const QString& title) {
    auto* button = new CustomButton;
    button->setWantsLayer(true);
    button->layer()->setCornerRadius(20);
    button->layer()->setBackgroundColor(ui::Color::black());
    button->titleLab()->setStringValue(title);
    button->titleLab()->setFont(ui::Font::systemFont(15));
    button->titleLab()->setTextColor(ui::Color::white());
    button->iconImg()->setHidden(true);
    bgView_->addSubview(button);
    return button;
}
