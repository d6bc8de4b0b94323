#pragma once

#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// A text button: one title centred in the view, whatever size it is given.
// Owners set the title's text, colour and font, give the view a layer look
// and attach their own click recogniser. Presses never reach the views behind.
class HomeCustomView : public ui::View {
    Q_OBJECT
public:
    explicit HomeCustomView(const ui::Rect& frame = {});

    ui::TextField* titleLab() const { return titleLab_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    ui::TextField* titleLab_;
};

// The title label of the home window's text buttons and menu entries: not
// editable, empty, no border, clear background, system font 14.
ui::TextField* makeHomeTitleLabel();
