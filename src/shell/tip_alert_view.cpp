#include "shell/tip_alert_view.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "shell/custom_tip_view.h"
#include "shell/home_tip_views.h"

namespace {

ui::View* hostFor(ui::View* view) { return view->superview() ? view->superview() : view; }

}  // namespace

TipAlertView& TipAlertView::shared() {
    static TipAlertView* instance = new TipAlertView;
    return *instance;
}

HomeTipNoView* TipAlertView::tipView() {
    if (!tipView_) {
        tipView_ = new HomeTipNoView;
        tipView_->sureBtn()->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { sureTip(); }));
    }
    return tipView_;
}

CustomSuccessTipView* TipAlertView::suceessView() {
    if (!suceessView_) {
        suceessView_ = new CustomSuccessTipView;
        suceessView_->sureBtn()->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this](ui::GestureRecognizer*) { sureTip1(); }));
    }
    return suceessView_;
}

void TipAlertView::show(ui::View* view, const QString& message, const QString& buttonTitle) {
    if (!view) return;
    HomeTipNoView* popup = shared().tipView();
    ui::View* host = hostFor(view);
    popup->showIn(host);
    popup->tipLab()->setStringValue(message);
    popup->sureBtn()->titleLab()->setStringValue(buttonTitle);
}

void TipAlertView::showSuccess(ui::View* view, const QString& message, const QString& buttonTitle) {
    if (!view) return;
    CustomSuccessTipView* popup = shared().suceessView();
    ui::View* host = hostFor(view);
    popup->showIn(host);
    popup->tipLab()->setStringValue(message);
    popup->sureBtn()->titleLab()->setStringValue(buttonTitle);
}

void TipAlertView::sureTip() {
    if (tipView_) tipView_->removeFromSuperview();
}

void TipAlertView::sureTip1() {
    if (suceessView_) suceessView_->removeFromSuperview();
}
