#pragma once

#include "api/vt_global_option_manager.h"
#include "shell/base_view_controller.h"

// The home page of a signed-in user. For now only the page and its left-menu
// index; the menu and the feature tiles come with the home feature.
class HomeVC : public BaseViewController, public HomePageSelection {
    Q_OBJECT
public:
    HomeVC();

    // The page of that left-menu index; 1 is the Me page.
    int selectIndex() const { return selectIndex_; }
    void setSelectIndex(int index) override;

protected:
    void loadView() override;

private:
    int selectIndex_ = 0;
};
