#pragma once

#include <functional>

#include "login/login_view_kit.h"

class LoginButtonView;
class LoginLeftView;
class LoginTextFieldView;

namespace ui {
class Button;
class ImageView;
}  // namespace ui

// What the SMS-code and e-mail code forms share: the left panel, the white
// card with title and hint, the account and code rows, the code button and
// the two pill buttons. Action codes (the buttons' tags): 1 the code button,
// 2 "返回", 3 "登录".
class CodeLoginFormView : public LoginSwallowingView {
    Q_OBJECT
public:
    std::function<void(int)> didSelectItem;

    LoginLeftView* leftView() const { return leftView_; }
    ui::View* bgView() const { return bgView_; }
    ui::TextField* titleLab() const { return titleLab_; }
    ui::TextField* titltTipLab() const { return titltTipLab_; }
    ui::View* line2() const { return line2_; }
    ui::View* line3() const { return line3_; }
    ui::ImageView* userImg() const { return userImg_; }
    ui::ImageView* codeImg() const { return codeImg_; }
    LoginTextFieldView* phoneText() const { return phoneText_; }
    LoginTextFieldView* codeText() const { return codeText_; }
    ui::Button* cancleBtn() const { return cancleBtn_; }
    ui::Button* loginBtn() const { return loginBtn_; }
    ui::Button* codeBtn() const { return codeBtn_; }

    // Reports the clicked button's tag.
    void didTap1(ui::View* tapped);

protected:
    explicit CodeLoginFormView(const QString& title);
    // Lays out the rows below `above` (the hint, or the country row).
    void layoutRows(ui::View* above, double accountGap, double line2Gap, double line3Gap, double loginGap);

    LoginLeftView* leftView_;
    ui::View* bgView_;
    ui::TextField* titleLab_;
    ui::TextField* titltTipLab_;
    ui::View* line2_;
    ui::View* line3_;
    ui::ImageView* userImg_;
    ui::ImageView* codeImg_;
    LoginTextFieldView* phoneText_;
    LoginTextFieldView* codeText_;
    ui::Button* cancleBtn_;
    ui::Button* loginBtn_;
    ui::Button* codeBtn_;
};

// The SMS-code login form: country chooser, "+code" and number, code row.
class PhoneMainVeiw : public CodeLoginFormView {
    Q_OBJECT
public:
    PhoneMainVeiw();
    ui::ImageView* countryImg() const { return countryImg_; }
    ui::ImageView* downImg() const { return downImg_; }
    LoginButtonView* countryBtn() const { return countryBtn_; }
    ui::View* line1() const { return line1_; }
    ui::TextField* codeLab() const { return codeLab_; }

private:
    ui::ImageView* countryImg_;
    ui::ImageView* downImg_;
    LoginButtonView* countryBtn_;
    ui::View* line1_;
    ui::TextField* codeLab_;
};

// The e-mail code login form.
class EmailMainView : public CodeLoginFormView {
    Q_OBJECT
public:
    EmailMainView();
};
