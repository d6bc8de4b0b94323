#pragma once

#include "login/login_view_kit.h"

namespace ui {
class ImageView;
class PopUpButton;
class SecureTextField;
class TextField;
}  // namespace ui

// The rows every sign-in form is built from. They keep no data and report
// nothing: the owning form configures the inner controls, attaches its own
// click recognisers and reads the typed values from textFiled. A click on a
// row's own area stops at the row.

// A one-line text row on a white rounded background.
class LoginTextFieldView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginTextFieldView(const ui::Rect& frame = {});
    ui::View* bgView() const { return bgView_; }
    ui::TextField* textFiled() const { return textFiled_; }

private:
    ui::View* bgView_;
    ui::TextField* textFiled_;
};

// A password row whose text is hidden.
class LoginSecureFieldView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginSecureFieldView(const ui::Rect& frame = {});
    ui::View* bgView() const { return bgView_; }
    ui::SecureTextField* textFiled() const { return textFiled_; }

private:
    ui::View* bgView_;
    ui::SecureTextField* textFiled_;
};

// A row with a pop-up chooser (the country calling code).
class LoginButtonView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginButtonView(const ui::Rect& frame = {});
    ui::View* bgView() const { return bgView_; }
    ui::TextField* tipLab() const { return tipLab_; }
    ui::PopUpButton* selectBtn() const { return selectBtn_; }

private:
    ui::View* bgView_;
    ui::TextField* tipLab_;
    ui::PopUpButton* selectBtn_;
};

// A check box with its caption ("自动登录"); the owner keeps the state.
class LoginSelectButtonView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginSelectButtonView(const ui::Rect& frame = {});
    ui::TextField* textFiled() const { return textFiled_; }
    ui::ImageView* logoImg() const { return logoImg_; }

private:
    ui::TextField* textFiled_;
    ui::ImageView* logoImg_;
};

// An icon with a caption under it, used as a link.
class CounstomImgBtnView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit CounstomImgBtnView(const ui::Rect& frame = {});
    ui::TextField* textFiled() const { return textFiled_; }
    ui::ImageView* logoImg() const { return logoImg_; }

private:
    ui::TextField* textFiled_;
    ui::ImageView* logoImg_;
};

namespace loginkit {
// The dialling-code chooser of the phone forms: every code, China's chosen.
LoginButtonView* countryChooser();
// Lays a country chooser on its icon's line: 15 right of the icon, 20 from
// the form's right edge, 30 high.
void placeBesideIcon(LoginButtonView* chooser, ui::View* icon);
}  // namespace loginkit
