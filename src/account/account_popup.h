#pragma once

#include <QString>

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "shell/tip_popup_view.h"

namespace ui {
class View;
}

// The common frame of the account page's popups: a dimmed cover that closes
// the popup when clicked, a white 397-point card (corner radius 10) whose
// clicks are swallowed, the "tip_bg" picture across the card's top, the close
// image at its top right and a 15-point title.
class AccountPopupView : public TipPopupView {
    Q_OBJECT
public:
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* bgImg() const { return bgImg_; }
    ui::ImageView* closeImg() const { return closeImg_; }

    // The cover and the close image: the popup leaves its superview.
    void didTap1() override { close(); }
    // The card and its picture: a click there goes no further.
    void cardTap();

protected:
    AccountPopupView(double cardHeight, const QString& title);
    // Runs `action` when `view` is clicked.
    void onClick(ui::View* view, std::function<void()> action);

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* bgImg_;
    ui::ImageView* closeImg_;
};

// Puts `text` alone on the general pasteboard and shows "复制成功" with "确定"
// over `host`'s superview (or over `host` when it has none).
void copyTextForUser(ui::View* host, const QString& text);
// A label: not editable, no border, clear background.
ui::TextField* makeAccountLabel(const QString& text, double fontSize, const ui::Color& color);
// The 40-point header of a full page: white, its title centred.
ui::View* makeAccountPageHeader(const QString& title);
