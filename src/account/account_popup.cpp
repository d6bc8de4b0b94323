#include "account/account_popup.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/pasteboard.h"
#include "shell/plain_print.h"
#include "shell/tip_alert_view.h"

namespace {
constexpr double kCardWidth = 397;
}

AccountPopupView::AccountPopupView(double cardHeight, const QString& title)
    : TipPopupView(Card{kCardWidth, cardHeight, ui::Color::white(), true, false}) {
    bgImg_ = addBackgroundImage(QStringLiteral("tip_bg"));
    ui::snp(bgImg_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalToSuperview();
        make.width().equalTo(kCardWidth);
        make.height().equalTo(255);
    });
    closeImg_ = addCloseIcon();
    tip1Lab_ = addTitle(title);
    onClick(bgView(), [this] { cardTap(); });
    onClick(bgImg_, [this] { cardTap(); });
}

void AccountPopupView::cardTap() { plainPrint({"123"}); }

void AccountPopupView::onClick(ui::View* view, std::function<void()> action) {
    view->addGestureRecognizer(
        new ui::ClickGestureRecognizer(this, [action = std::move(action)](ui::GestureRecognizer*) { action(); }));
}

void copyTextForUser(ui::View* host, const QString& text) {
    ui::Pasteboard& pasteboard = ui::Pasteboard::general();
    pasteboard.clearContents();
    pasteboard.setString(text);
    TipAlertView::showSuccess(host, QStringLiteral("复制成功"), QStringLiteral("确定"));
}

ui::TextField* makeAccountLabel(const QString& text, double fontSize, const ui::Color& color) {
    auto* label = ui::TextField::labelWithString(text);
    label->setEditable(false);
    label->setBordered(false);
    label->setBackgroundColor(ui::Color::clear());
    label->setFont(ui::Font::systemFont(fontSize));
    label->setTextColor(color);
    return label;
}

ui::View* makeAccountPageHeader(const QString& title) {
    auto* header = new ui::View;
    header->setWantsLayer(true);
    header->layer()->setBackgroundColor(ui::Color::white());
    ui::TextField* label = makeAccountLabel(title, 15, TipPopupView::textColor333());
    header->addSubview(label);
    ui::snp(label).makeConstraints([](ui::ConstraintMaker& make) { make.center().equalToSuperview(); });
    return header;
}
