#pragma once

#include <functional>

#include "login/login_view_kit.h"

class CounstomImgBtnView;
class LoginLeftView;
class LoginSecureFieldView;
class LoginSelectButtonView;
class LoginTextFieldView;
class NetChannelView;

namespace ui {
class Button;
class ImageView;
}  // namespace ui

// The password login form: account and password rows (the password with a
// show/hide switch), the auto-login box, the links and the server-line
// chooser. Clicks reach the page through LoginMianView::didSelectItem.
class LoginPwdView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginPwdView(const ui::Rect& frame = {});

    ui::View* bgView() const { return bgView_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::TextField* titltTipLab() const { return titltTipLab_; }
    ui::View* line2() const { return line2_; }
    ui::View* line3() const { return line3_; }
    ui::View* line4() const { return line4_; }
    NetChannelView* netChannelV() const { return netChannelV_; }
    ui::ImageView* codeImg() const { return codeImg_; }
    ui::ImageView* userImg() const { return userImg_; }
    ui::ImageView* pwdImg() const { return pwdImg_; }
    ui::ImageView* seeImg() const { return seeImg_; }
    LoginTextFieldView* phoneText() const { return phoneText_; }
    ui::TextField* phoneTipLab() const { return phoneTipLab_; }
    ui::TextField* pwdTipLab() const { return pwdTipLab_; }
    // The image code: made on first use and never shown.
    ui::ImageView* iconImg();
    ui::ImageView* reflshImg() const { return reflshImg_; }
    LoginSecureFieldView* pwdText() const { return pwdText_; }
    LoginTextFieldView* pwd1Text() const { return pwd1Text_; }
    LoginSelectButtonView* autoButton() const { return autoButton_; }
    ui::Button* loginBtn() const { return loginBtn_; }
    ui::TextField* forgetLab() const { return forgetLab_; }
    ui::TextField* ohterLab() const { return ohterLab_; }
    CounstomImgBtnView* emailLab() const { return emailLab_; }
    CounstomImgBtnView* phoneLab() const { return phoneLab_; }
    ui::TextField* tipLab() const { return tipLab_; }

    bool isPwdSee = false;
    // The eye: shows the password in clear or hides it.
    void didTap();

    // The account as typed, and the password from the row that shows.
    QString account() const;
    QString password() const;

private:
    ui::View* bgView_;
    ui::TextField* titleLab_;
    ui::TextField* titltTipLab_;
    ui::View* line2_;
    ui::View* line3_;
    ui::View* line4_;
    NetChannelView* netChannelV_;
    ui::ImageView* codeImg_;
    ui::ImageView* userImg_;
    ui::ImageView* pwdImg_;
    ui::ImageView* seeImg_;
    LoginTextFieldView* phoneText_;
    ui::TextField* phoneTipLab_;
    ui::TextField* pwdTipLab_;
    QPointer<ui::ImageView> iconImg_;
    ui::ImageView* reflshImg_;
    LoginSecureFieldView* pwdText_;
    LoginTextFieldView* pwd1Text_;
    LoginSelectButtonView* autoButton_;
    ui::Button* loginBtn_;
    ui::TextField* forgetLab_;
    ui::TextField* ohterLab_;
    CounstomImgBtnView* emailLab_;
    CounstomImgBtnView* phoneLab_;
    ui::TextField* tipLab_;
};

// The whole password login page: the left panel and the form. Item indexes:
// 0 SMS-code login, 1 e-mail code login, 2 forgotten password, 3 log in,
// 4 the auto-login box (after it flipped).
class LoginMianView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginMianView(const ui::Rect& frame = {});

    std::function<void(int)> didSelectItem;
    LoginLeftView* leftView() const { return leftView_; }
    LoginPwdView* pwdView() const { return pwdView_; }
    bool isAutoLogin = false;

    void didTap(ui::View* tapped);
    void didTapz();
    void didTapphone();
    void didTap1();

private:
    LoginLeftView* leftView_;
    LoginPwdView* pwdView_;
};

// A phone-and-code panel that no page shows; kept with the forms.
class LoginCodeView : public LoginSwallowingView {
    Q_OBJECT
public:
    explicit LoginCodeView(const ui::Rect& frame = {});
    ui::TextField* phoneText() const { return phoneText_; }
    ui::TextField* pwdText() const { return pwdText_; }
    ui::Button* codeBtn() const { return codeBtn_; }
    ui::Button* loginBtn() const { return loginBtn_; }
    ui::TextField* emailLab() const { return emailLab_; }

private:
    ui::TextField* phoneText_;
    ui::TextField* pwdText_;
    ui::Button* codeBtn_;
    ui::Button* loginBtn_;
    ui::TextField* emailLab_;
};
