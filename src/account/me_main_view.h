#pragma once

#include <vector>

#include "api/home_item_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

class HomeMainItemView;

// The account page's view: a header card with the avatar and nickname on a
// background picture, and the six tool tiles "更多工具" below it.
class MeMainView : public ui::View {
    Q_OBJECT
public:
    explicit MeMainView(const ui::Rect& frame = {});

    const std::vector<HomeItemStyle>& dataArr() const { return dataArr_; }
    // Redraws the nickname and avatar from the stored profile; nothing when
    // no profile is stored.
    void updateUserInfo();

    ui::ImageView* bgView() const { return bgView_; }
    ui::View* containView() const { return containView_; }
    ui::ImageView* headerView() const { return headerView_; }
    ui::TextField* nameLab() const { return nameLab_; }
    HomeMainItemView* moreView() const { return moreView_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    std::vector<HomeItemStyle> dataArr_;
    ui::ImageView* bgView_;
    ui::View* containView_;
    ui::ImageView* headerView_;
    ui::TextField* nameLab_;
    HomeMainItemView* moreView_;
};

// Shows the picture at `address` in `view` when it is an http(s) address;
// any other address reads nothing and the view shows "userDufel".
void showAvatar(ui::ImageView* view, const QString& address);
