#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/view.h"

// The language bar of the picture page and of the document popup: two
// language menus on white pills with an arrow each and a swap icon between
// them. It holds no languages: its host fills the menus, handles their choices
// and puts its own action on the swap icon.
class DocTranslateTopView : public ui::View {
    Q_OBJECT
public:
    explicit DocTranslateTopView(const ui::Rect& frame = {});

    ui::View* bgView() const { return bgView_; }
    ui::View* bg1View() const { return bg1View_; }
    ui::View* bg2View() const { return bg2View_; }
    ui::ImageView* downImg() const { return downImg_; }
    ui::ImageView* down1Img() const { return down1Img_; }
    ui::PopUpButton* sourceBtn() const { return sourceBtn_; }
    ui::ImageView* changeImg() const { return changeImg_; }
    ui::PopUpButton* targetBtn() const { return targetBtn_; }

    void bgTap();
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    ui::View* bgView_;
    ui::View* bg1View_;
    ui::View* bg2View_;
    ui::ImageView* downImg_;
    ui::ImageView* down1Img_;
    ui::PopUpButton* sourceBtn_;
    ui::ImageView* changeImg_;
    ui::PopUpButton* targetBtn_;
};
