/*
 * Builds a loading overlay once and then moves it from page to page. The constructor lays out the
 * dimming view, the card, the spinner and the text; showOver() attaches the overlay to a page and
 * starts the spinner, and dismiss() undoes both without deleting anything, so the same object can
 * be shown again. One flag, set on each showing, decides whether clicks stop at the overlay.
 */
#include "shell/loading_view.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

LoadingView::LoadingView(const ui::Rect& frame) : ui::View(frame) {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::clear());

    tipLab_ = ui::TextField::labelWithString(QStringLiteral("加载中。。。"));
    tipLab_->setEditable(false);
    tipLab_->setBordered(false);
    tipLab_->setBackgroundColor(ui::Color::clear());
    tipLab_->setTextColor(ui::Color::black());
    tipLab_->setFont(ui::Font::systemFont(15, ui::FontWeight::bold));
    progressLab_ = new ui::ProgressIndicator(ui::Rect(0, 0, 40, 40));
    progressLab_->setStyle(ui::ProgressIndicatorStyle::spinning);
    progressLab_->setIndeterminate(true);
    sharedView_ = new ui::View;
    sharedView_->setWantsLayer(true);
    sharedView_->layer()->setCornerRadius(5);
    sharedView_->layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.3));
    bgView_ = new ui::View;
    bgView_->setWantsLayer(true);
    bgView_->layer()->setCornerRadius(5);
    bgView_->layer()->setBackgroundColor(ui::Color::white());

    // The dimming view goes in first so that the card lies above it. Views join the hierarchy
    // before their constraints are made, since those refer to the superview.
    addSubview(sharedView_);
    addSubview(bgView_);
    bgView_->addSubview(progressLab_);
    bgView_->addSubview(tipLab_);
    ui::snp(sharedView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    ui::snp(bgView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(110);
        make.height().equalTo(100);
    });
    // In the card of height 100 the spinner's centre sits at 50 - 20 = 30, so it spans 10 to 50
    // and the text starts at 60.
    ui::snp(progressLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalToSuperview().offset(-20);
        make.width().height().equalTo(40);
    });
    ui::View* spinner = progressLab_;
    ui::View* self = this;
    ui::snp(tipLab_).makeConstraints([spinner, self](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(spinner).bottom()).offset(10);
        make.centerX().equalTo(ui::snp(self).centerX());
    });
}

void LoadingView::showOver(ui::View* page, const QString& text, Clicks clicks) {
    // Detaching first lets addSubview put the overlay on top again, even on a page that already
    // holds it.
    removeFromSuperview();
    passesClicks_ = clicks == Clicks::passedThrough;
    // Qt's own event delivery and hitTest() each decide who gets a click, so both must follow the
    // same flag.
    setAttribute(Qt::WA_TransparentForMouseEvents, passesClicks_);
    page->addSubview(this);
    // Remade on each showing, because constraints from an earlier one may tie the overlay to
    // another page.
    ui::snp(this).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    tipLab_->setStringValue(text);
    progressLab_->startAnimation();
}

void LoadingView::dismiss() {
    progressLab_->stopAnimation();
    removeFromSuperview();
}

// Created on first use and then reused. It is not added to any view here, so the caller has to
// place it.
ui::ImageView* LoadingView::codeImg() {
    if (!codeImg_) codeImg_ = new ui::ImageView;
    return codeImg_;
}

// Null takes the overlay and its subviews out of the search for a click target.
ui::View* LoadingView::hitTest(ui::Point pointInSuperview) {
    return passesClicks_ ? nullptr : ui::View::hitTest(pointInSuperview);
}

// The base handlers are not called, so a held click is printed and goes no further from here.
void LoadingView::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }
void LoadingView::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }
void LoadingView::bgTap() { plainPrint({"111"}); }
