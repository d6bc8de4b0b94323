/*
 * Keeps one small progress box on screen for the whole process. HUD::show() picks a window,
 * removes the previous box, and records and centres a new one; HUD::hide() detaches the current
 * box and schedules its deletion. The two share a single guarded pointer, which current() also
 * reads.
 */
#include "shell/mac_progress_hud.h"

#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/window.h"
#include "shell/app_delegate.h"

namespace {

// A QPointer turns null by itself if the box is destroyed some other way, for instance along with
// its parent, so hide() never touches a dead box.
QPointer<MacProgressHUD>& slot() {
    static QPointer<MacProgressHUD> current;
    return current;
}

}  // namespace

MacProgressHUD::MacProgressHUD(const ui::Rect& frame) : ui::View(frame) {
    setWantsLayer(true);
    layer()->setBackgroundColor(ui::Color::black().withAlphaComponent(0.6));
    layer()->setCornerRadius(10);
    indicator_ = new ui::ProgressIndicator;
    indicator_->setStyle(ui::ProgressIndicatorStyle::spinning);
    messageLabel_ = ui::TextField::labelWithString(QString());
    messageLabel_->setTextColor(ui::Color::white());
    messageLabel_->setAlignment(ui::TextAlignment::center);
    messageLabel_->setFont(ui::Font::systemFont(14));
    addSubview(indicator_);
    addSubview(messageLabel_);
    indicator_->startAnimation();
    // The margins stack up in the height of 80: 12 above the spinner, 8 between it and the
    // message, 12 below.
    ui::snp(indicator_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(12);
        make.centerX().equalToSuperview();
    });
    ui::View* spinner = indicator_;
    ui::snp(messageLabel_).makeConstraints([spinner](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(spinner).bottom()).offset(8);
        make.centerX().equalToSuperview();
        make.bottom().equalToSuperview().offset(-12);
    });
}

void HUD::show(const QString& text, ui::Window* window) {
    if (!window && AppDelegate::current()) window = AppDelegate::current()->window();
    // Returns before hide(), so a call that finds no window leaves the current box standing.
    if (!window) return;
    hide();
    auto* hud = new MacProgressHUD(ui::Rect(0, 0, 120, 80));
    hud->messageLabel()->setStringValue(text);
    // Recorded before the content view is checked, so that a box without a parent is still found
    // and deleted by the next hide().
    slot() = hud;
    ui::View* content = window->contentView();
    if (!content) {
        // No content view: the box is current but shown nowhere.
        return;
    }
    content->addSubview(hud);
    ui::snp(hud).makeConstraints([](ui::ConstraintMaker& make) {
        make.center().equalToSuperview();
        make.width().equalTo(120);
        make.height().equalTo(80);
    });
}

// The completion runs synchronously, and also when there was no box. The slot is cleared by hand
// because deleteLater() destroys the box later; a completion that calls show() therefore starts
// from an empty slot.
void HUD::hide(std::function<void()> completion) {
    if (MacProgressHUD* hud = slot()) {
        hud->removeFromSuperview();
        hud->deleteLater();
    }
    slot() = nullptr;
    if (completion) completion();
}

MacProgressHUD* HUD::current() { return slot(); }
