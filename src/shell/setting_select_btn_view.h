#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// A selectable option tile of the settings pages: a centred title and a check
// mark in the lower right corner. Passive: owners give it text, image and
// click recognisers; presses never reach the views behind it.
class SettingSelectBtnView : public ui::View {
    Q_OBJECT
public:
    explicit SettingSelectBtnView(const ui::Rect& frame = {});

    bool isSelect() const { return isSelect_; }
    // Every assignment applies the selected or unselected look, also when the
    // value does not change. Background and border change only on a tile
    // that has a layer; the title colour and the check mark always do.
    void setIsSelect(bool select);

    ui::ImageView* iconImg() const { return iconImg_; }
    ui::TextField* titleLab() const { return titleLab_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

    // RGB 15, 227, 189: the selected tile's accent.
    static ui::Color selectedColor(double alpha = 1.0);

private:
    bool isSelect_ = false;
    ui::ImageView* iconImg_;
    ui::TextField* titleLab_;
};
