#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "shell/tip_popup_view.h"

// The how-to popup: a titled white panel with one tall instruction picture in
// a scrolling area. The close icon and the dimmed backdrop close it.
class ScreenTranslateUsrView : public TipPopupView {
    Q_OBJECT
public:
    explicit ScreenTranslateUsrView(const ui::Rect& frame = {});

    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* useImg() const { return useImg_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::View* contentView() const { return contentView_; }
    ui::ImageView* closeImg() const { return closeImg_; }

    void didTap1() override;

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* useImg_;
    ui::ScrollView* scrollView_;
    ui::View* contentView_;
    ui::ImageView* closeImg_;
};
