#pragma once

#include <QUrl>
#include <array>
#include <functional>

#include "login/login_view_kit.h"

namespace ui {
class ImageView;
}

// The fixed white panel beside every sign-in form: logo, three feature
// headlines, the support lines and the link to the product's web site. The
// pages that fetch the contact list replace tip8Lab and tip9Lab and attach
// their contact action to tip11Lab.
class LoginLeftView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginLeftView(const ui::Rect& frame = {});

    ui::ImageView* logoImg() const { return logoImg_; }
    ui::TextField* tipLab() const { return tipLab_; }
    // tip1Lab … tip11Lab.
    ui::TextField* tip(int number) const { return tips_.at(static_cast<size_t>(number - 1)); }
    ui::TextField* tip8Lab() const { return tip(8); }
    ui::TextField* tip9Lab() const { return tip(9); }
    ui::TextField* tip11Lab() const { return tip(11); }
    ui::TextField* tip7Lab() const { return tip(7); }

    // Opens the product's web site in the user's browser (web addresses only).
    void didTap2();
    // The address didTap2 opens.
    static QUrl websiteURL();

private:
    ui::ImageView* logoImg_;
    ui::TextField* tipLab_;
    std::array<ui::TextField*, 11> tips_{};
};
