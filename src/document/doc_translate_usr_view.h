#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "shell/tip_popup_view.h"

// The how-to popup of document translation: a card titled "使用教程" with the
// tall guide picture "wd_user" in a scrolling area. Closing only removes it;
// showing it again keeps where the user had scrolled.
class DocTranslateUsrView : public TipPopupView {
    Q_OBJECT
public:
    explicit DocTranslateUsrView(const ui::Rect& frame = {});

    ui::TextField* tip1Lab() const { return tip1Lab_; }
    ui::ImageView* useImg() const { return useImg_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::View* contentView() const { return contentView_; }
    ui::ImageView* closeImg() const { return closeImg_; }

    void didTap1() override;
    // Puts the guide picture into the scrolling area, opened on its upper part.
    void showGuideImage();

private:
    ui::TextField* tip1Lab_;
    ui::ImageView* useImg_;
    ui::ScrollView* scrollView_;
    ui::View* contentView_;
    ui::ImageView* closeImg_;
    bool shown_ = false;
};
