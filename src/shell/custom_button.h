#pragma once

#include <QPointer>

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// The general-purpose button: a title label and a small icon at the right
// end. Owners style it and make it clickable with a click recogniser; presses
// never reach the views behind it.
class CustomButton : public ui::View {
    Q_OBJECT
public:
    explicit CustomButton(const ui::Rect& frame = {});

    // Read by owners' click handlers to tell buttons apart.
    int tagIndex = 0;

    ui::TextField* titleLab() const { return titleLab_; }
    ui::ImageView* iconImg() const { return iconImg_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    ui::TextField* titleLab_;
    ui::ImageView* iconImg_;
};

// The button a click recogniser fired on, or none.
CustomButton* customButtonOf(ui::GestureRecognizer* recognizer);
