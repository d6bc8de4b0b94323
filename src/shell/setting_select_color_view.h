#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/view.h"

// A colour swatch of the settings pages: a 32 x 20 colour patch in the middle
// and a check mark in the lower right corner. Owners colour the patch, show
// the check mark and keep the selection flag; presses never reach the views
// behind it. Also the base of swatches that carry more (their row position).
class SettingSelectColorView : public ui::View {
    Q_OBJECT
public:
    explicit SettingSelectColorView(const ui::Rect& frame = {});

    // A plain flag: assigning it changes nothing on screen.
    bool isSelect = false;

    ui::View* colorV() const { return colorV_; }
    ui::ImageView* iconImg() const { return iconImg_; }

    // Changes the patch's height (owners of larger swatches); it stays centred.
    void setColorHeight(double height);

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    ui::View* colorV_;
    ui::ImageView* iconImg_;
};
