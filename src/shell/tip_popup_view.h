#pragma once

#include <QPointer>
#include <QString>

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/custom_button.h"

// Base of the in-window popups: a dimming cover over the whole popup and a
// card of fixed size centred on it. Presses anywhere over a popup never reach
// the views beneath; closing is removal from the superview, and owners show
// the same instance again later.
class TipPopupView : public ui::View {
    Q_OBJECT
public:
    ui::View* sharedView() const { return sharedView_; }
    ui::View* bgView() const { return bgView_; }

    // Covers `host`: added as its topmost subview with the four edges pinned.
    void showIn(ui::View* host);
    void close() { removeFromSuperview(); }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();
    // Escape does what the close icon does while it shows; without one, what
    // a click on the cover or the popup's one closing button does. A popup
    // with none of these (a toast) lets Escape go by.
    bool cancelOperation() override;

    static ui::Color textColor333();

    // Actions the recognisers call: didTap1 closes, didTap is the card's or
    // the button's own; the base does nothing.
    virtual void didTap1() {}
    virtual void didTap() {}

protected:
    struct Card {
        double width;
        double height;
        ui::Color background;
        bool coverCloses;  // a click on the cover runs didTap1
        bool cardTaps;     // a click on the card runs didTap
    };
    explicit TipPopupView(const Card& card);

    // Building blocks on the card.
    ui::ImageView* addBackgroundImage(const QString& name);
    ui::TextField* addTitle(const QString& text);
    ui::ImageView* addCloseIcon();
    ui::TextField* addMessage(const QString& text, const ui::Font& font, const ui::Color& color);
    // A black, rounded button with a white title and no icon.
    CustomButton* addFilledButton(const QString& title);
    void attachTap(ui::View* view, void (TipPopupView::*action)());

private:
    ui::View* sharedView_;
    ui::View* bgView_;
    QPointer<ui::View> closeIcon_;
    bool coverCloses_ = false;
    bool buttonCloses_ = false;
};
